// Temporary installation roots for the driver framework's programs.
#include "support/installation.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <stdexcept>

#include <cstdlib>

#include "platform/cipher/cipher.h"
#include "platform/host/shm_posix.h"
#include "platform/vmc/vmc_init.h"
#include "support/child.h"

namespace zt {

const char* const Installation::kLocales = "de_DE: ISO88591, C\nen_US: ISO88591, C\n";

std::string Installation::case_table() {
    std::string text;
    for (char c = 'a'; c <= 'z'; ++c) text += std::string(1, c) + " " + std::string(1, char(c - 'a' + 'A')) + "\n";
    return text;
}

std::string Installation::locale_file() {
    char name[VMC_FILE_NAME_SIZE];
    VMClocale_file(name);
    return name;
}

std::string Installation::cipher_keys() {
    // Kept for the whole process: the keys are read once per process.
    static TempDir* dir = new TempDir;
    static std::string path = dir->file("cipher_keys");
    setenv("ZELK_CIPHER_KEYS", path.c_str(), 1);
    return path;
}

std::string Installation::encipher(const std::string& plain) {
    cipher_keys();
    char out[600];
    return pw_encrypt(1, plain.c_str(), out, sizeof out, 0) > 0 ? std::string(out) : std::string();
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
    if (flags & USERS) {
        std::string user = encipher(kUserPassword), group = encipher(kGroupPassword);
        if (user.empty() || group.empty()) throw std::runtime_error("enciphering the passwords failed");
        mkdir(file("lib/informix").c_str(), 0700);
        write("lib/informix/inf_users", "tester:dbtester:" + user + ":grp1\nzelk:dbtester:" + user + ":grp1\n");
        write("lib/informix/inf_groups", "grp1:" + group + "\n");
        users_ = true;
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
    if (users_) {
        all.push_back("QHV_USER=tester");
        all.push_back("ZELK_CIPHER_KEYS=" + cipher_keys());
    }
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

}  // namespace zt
