// Runs a test body or a program in a child process and reports how it ended
// and what it wrote. For behaviour that depends on once-per-process state or
// that ends the process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zt {

struct ChildResult {
    int exit_code = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;      // the signal that ended the child, or 0
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
};

// Forks; the child runs body with stdout and stderr captured and exits 0 when
// body returns. env holds "NAME=value" (set) or "NAME" (unset) entries applied
// in the child before body runs.
ChildResult run_in_child(const std::function<void()>& body,
                         const std::vector<std::string>& env = {});

// Starts argv[0] (a path) with the given environment changes, working
// directory (empty: inherited) and standard input text.
ChildResult run_program(const std::vector<std::string>& argv,
                        const std::vector<std::string>& env = {},
                        const std::string& cwd = {},
                        const std::string& input = {});

}  // namespace zt
