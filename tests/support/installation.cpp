// Temporary installation roots for the driver framework's programs.
#include "support/installation.h"

#include <sys/mman.h>

#include <stdexcept>

#include <cstdlib>

#include "platform/cipher/cipher.h"
#include "platform/host/shm_posix.h"
#include "platform/vmc/vmc_init.h"
#include "support/child.h"

namespace zt {

std::string Installation::locale_file() {
    char name[VMC_FILE_NAME_SIZE];
    VMClocale_file(name);
    return name;
}

std::string Installation::cipher_keys() {
    // Kept for the whole process: the keys are read once per process.
    static TempDir* dir = new TempDir;
    static std::string path = dir->file("cipher_keys");
    // Runs on every call, not just the first, so a test that changed the variable gets this path
    // back the next time keys are asked for.
    setenv("ZELK_CIPHER_KEYS", path.c_str(), 1);
    return path;
}

std::string Installation::encipher(const std::string& plain) {
    // Called for its side effect: the variable must name the key file before pw_encrypt first
    // reads the keys, because they are read once per process.
    cipher_keys();
    char out[600];
    return pw_encrypt(1, plain.c_str(), out, sizeof out, 0) > 0 ? std::string(out) : std::string();
}

Installation::Installation(unsigned flags) {
    // The root as mkroot lays it out; the users' passwords go on its
    // standard input, enciphered with this process's keys.
    std::vector<std::string> argv = {std::string(ZELK_BIN_DIR) + "/mkroot"};
    std::string passwords;
    if (flags & NO_LOCALES) argv.push_back("--no-locales");
    if (flags & USERS) {
        argv.insert(argv.end(), {"--user", "tester:dbtester", "--user", "zelk:dbtester", "--group", "grp1",
                                 "--passwords", "-"});
        passwords = std::string(kUserPassword) + "\n" + kGroupPassword + "\n";
        // Must be set before the env() call below, which then passes mkroot this process's key
        // file; programs started later get the same one.
        users_ = true;
    } else {
        argv.push_back("--no-users");
    }
    argv.push_back(path());
    ChildResult made = run_program(argv, env(), {}, passwords);
    // Throwing here skips the destructor, but dir_ is already built and is still destroyed.
    if (made.exit_code != 0) throw std::runtime_error("mkroot failed: " + made.out + made.err);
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
    // dir_ is destroyed only after this body, so the root still exists while shmadm runs. Its
    // result is ignored, since the loop below unlinks both named objects by itself; for a name
    // already gone, shm_unlink just fails.
    run_program({std::string(ZELK_BIN_DIR) + "/shmadm", "remove"}, env());
    char name[256];
    for (const char* suffix : {"", ".perf"})
        if (host_shm_name(path().c_str(), suffix, name, sizeof name) == 0) shm_unlink(name);
}

std::vector<std::string> Installation::env(std::vector<std::string> more) const {
    std::vector<std::string> all = {"QHV=" + path(), "QHV_TMP=" + path(), "QHV_LOG=" + file("log"), "USE_LOGFILE=1"};
    if (users_) {
        all.push_back("QHV_USER=tester");
        // With USERS, building this list also sets ZELK_CIPHER_KEYS in the calling process.
        all.push_back("ZELK_CIPHER_KEYS=" + cipher_keys());
    }
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

}  // namespace zt
