// The programs' answer to --help: their usage text on standard output and
// exit status 0. A usage error prints the same text to the error stream.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

// True, after printing usage to standard output, when the only argument is
// --help.
inline bool tool_help(int argc, char** argv, const char* usage) {
    if (argc != 2 || std::strcmp(argv[1], "--help") != 0) return false;
    std::fputs(usage, stdout);
    return true;
}

// Prints usage to the error stream; the usage error's exit status, 2.
inline int tool_usage_error(const char* usage) {
    std::fputs(usage, stderr);
    return 2;
}

// The same, followed by what was wrong with the command line ("unknown
// option --bogus", "--zone needs a value") after the program's name.
inline int tool_usage_error(const char* usage, const char* program, const std::string& complaint) {
    std::fputs(usage, stderr);
    std::fprintf(stderr, "%s: %s\n", program, complaint.c_str());
    return 2;
}

// The complaint about an argument that a program without operands does not
// take: "unknown option --bogus", "unexpected argument x".
inline std::string tool_unexpected_argument(const char* arg) {
    return (arg[0] == '-' ? "unknown option " : "unexpected argument ") + std::string(arg);
}
