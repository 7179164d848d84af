// A temporary installation root for the user-environment tests, and a child
// runner that names the process "prog" (its default resource file is
// lib/defaults/prog) and sends messages to the error stream (the user data
// is filled once per process).
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/log.h"
#include "platform/os/init.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace ut {

inline void show(const std::string& text) { fputs(text.c_str(), stdout); }

// The account the tests run as.
inline std::string os_user(void) {
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

struct Install {
    zt::TempDir root;

    void write(const std::string& rel, const std::string& text) const { root.write(rel, text); }
    std::string path(const std::string& rel) const { return root.file(rel); }

    // Runs body in a child named prog (null: left unnamed, which needs a
    // process that has no name yet) with QHV set to the root and the given
    // environment changes.
    zt::ChildResult run_as(const char* prog, const std::function<void()>& body,
                           std::vector<std::string> env = {}) const {
        env.push_back("QHV=" + root.path());
        return zt::run_in_child([&] {
            log_set_output_mask(LOG_TO_STDERR);
            if (prog) al_init(prog);
            body();
        }, env);
    }
    zt::ChildResult run(const std::function<void()>& body, std::vector<std::string> env = {}) const {
        return run_as("prog", body, std::move(env));
    }
};

// A POSIX zone rule ("ABC-05:30") under which the local time of day now is
// about hhmm.
inline std::string zone_at(int hhmm) {
    time_t now = time(nullptr);
    struct tm u;
    gmtime_r(&now, &u);
    int east = ((hhmm / 100 * 60 + hhmm % 100) - (u.tm_hour * 60 + u.tm_min)) % 1440;
    if (east < 0) east += 1440;
    if (east > 720) east -= 1440;
    int west = -east;
    char text[32];
    snprintf(text, sizeof text, "ABC%c%02d:%02d", west < 0 ? '-' : '+', (west < 0 ? -west : west) / 60,
             (west < 0 ? -west : west) % 60);
    return text;
}

}  // namespace ut
