// A temporary installation root with definition files, and helpers that run
// the path functions in a child process (the tables, the installation root
// and the hooks are once-per-process state).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/path/path.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace pt {

struct Install {
    zt::TempDir dir;
    std::string root() const { return dir.file("root"); }
    // Writes lib/<name> below the root.
    void lib(const std::string& name, const std::string& content) const {
        dir.write("root/lib/" + name, content);
    }
    // The fd table of a package, "lib/fd<version>.<package>".
    void fd(const std::string& package, const std::string& content) const {
        lib(std::string("fd") + al_version_text() + "." + package, content);
    }
    void def(const std::string& which, const std::string& content) const {
        lib(which + al_version_text(), content);
    }
    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        more.push_back("QHV=" + root());
        more.push_back("QHV_REM");
        return more;
    }
};

// Runs body in a child; its text on the output stream, the messages it
// logged (one "LOG[text]" each) and its traces on the error stream.
inline zt::ChildResult run(const std::function<std::string()>& body, const std::vector<std::string>& env) {
    return zt::run_in_child([&] {
        log_set_output_mask(0);
        log_set_callback([](const char* text) { fprintf(stderr, "LOG[%s]", text); });
        fputs(body().c_str(), stdout);
    }, env);
}

// Every candidate of name, each followed by '|'.
inline std::string explode_all(const char* name, const char* context = "test") {
    explode_state st = {};
    char out[EXPLODE_PATH_SIZE];
    std::string all;
    while (_explode_fname(out, name, &st, context, 0)) all += std::string(out) + "|";
    return all;
}

}  // namespace pt
