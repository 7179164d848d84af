// Temporary installation roots for the driver framework's programs.
#include "support/installation.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <stdexcept>

#include "platform/host/shm_posix.h"
#include "platform/vmc/vmc_init.h"
#include "support/child.h"

namespace zt {

const char* const Installation::kLocales = "de_DE: ISO88591, C\nen_US: ISO88591, C\n";

std::string Installation::locale_file() {
    char name[VMC_FILE_NAME_SIZE];
    VMClocale_file(name);
    return name;
}

Installation::Installation(unsigned flags) {
    mkdir(file("log").c_str(), 0700);
    mkdir(file("lib").c_str(), 0700);
    if (!(flags & NO_LOCALES)) write(locale_file(), kLocales);
    if (flags & SHARED_SEGMENT) {
        write("lib/shm_config", "lock_timeout = 3000\n");
        ChildResult r = run_program({std::string(ZELK_BIN_DIR) + "/shmadm", "create", std::to_string(SEGMENT_SIZE)},
                                    env());
        if (r.exit_code != 0) throw std::runtime_error("shmadm create failed: " + r.out + r.err);
        segment_ = true;
    }
}

Installation::~Installation() {
    if (!segment_) return;
    run_program({std::string(ZELK_BIN_DIR) + "/shmadm", "remove"}, env());
    char name[256];
    for (const char* suffix : {"", ".perf"})
        if (host_shm_name(path().c_str(), suffix, name, sizeof name) == 0) shm_unlink(name);
}

std::vector<std::string> Installation::env(std::vector<std::string> more) const {
    std::vector<std::string> all = {"QHV=" + path(), "QHV_TMP=" + path(), "QHV_LOG=" + file("log"), "USE_LOGFILE=1"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

}  // namespace zt
