// An installation root holding the files that the multibyte set-up reads,
// and a child process that runs a body there with its vmc errors shown on
// standard output as "[severity] text".
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"

namespace vmct {

inline void show(const std::string& text) { fputs(text.c_str(), stdout); }

// The error callback of the tests: the report on standard output, without
// the locale prefix "(name) " of the character layer.
inline int show_error(int severity, const char* text) {
    if (text[0] == '(')
        if (const char* end = strstr(text, ") ")) text = end + 2;
    printf("[%d] %s", severity, text);
    return 0;
}

struct Root {
    zt::TempDir dir;
    // lib/<name>
    void lib(const std::string& name, const std::string& text) const { dir.write("lib/" + name, text); }
    zt::ChildResult run(const std::function<void()>& body, std::vector<std::string> env = {}) const {
        env.push_back("QHV=" + dir.path());
        return zt::run_in_child(body, env);
    }
};

}  // namespace vmct
