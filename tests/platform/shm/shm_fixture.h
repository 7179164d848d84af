// An installation root for shared-memory tests: lib/shm_config with a short
// lock bound, children that run with QHV set to it, and removal of the
// root's named objects when the test ends, whatever the children left.
#pragma once

#include <sys/mman.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/shm_posix.h"
#include "support/child.h"
#include "support/fresh.h"
#include "support/tempdir.h"

namespace shmt {

inline void show(const std::string& text) { fputs(text.c_str(), stdout); }

inline std::string hex(const void* p) {
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

struct Root {
    zt::TempDir dir;
    explicit Root(const std::string& settings = "lock_timeout = 3000\n") { dir.write("lib/shm_config", settings); }
    ~Root() {
        for (const char* suffix : {"", ".perf"}) {
            char name[256];
            if (host_shm_name(dir.path().c_str(), suffix, name, sizeof name) == 0) shm_unlink(name);
        }
    }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        more.push_back("QHV=" + dir.path());
        return more;
    }
    zt::ChildResult run(const std::function<void()>& body, std::vector<std::string> more = {}) const {
        return zt::run_in_child(body, env(std::move(more)));
    }
    // A fresh copy of the test program running one helper test in this root.
    zt::ChildResult fresh(const std::string& test, std::vector<std::string> more = {}) const {
        return zt::run_fresh(test, env(std::move(more)));
    }
    zt::ChildResult shmadm(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{std::string(ZELK_BIN_DIR) + "/shmadm"};
        argv.insert(argv.end(), args.begin(), args.end());
        return zt::run_program(argv, env());
    }
};

}  // namespace shmt
