// The programs' command lines answer alike: --help (or -h) prints the usage
// on standard output with exit status 0; a usage error names what was wrong
// first, then the usage's synopsis, on the error stream, with exit status 2.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

// Whether the word asks for the usage.
inline bool tool_asks_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// True, after printing usage to standard output, when the only argument is
// --help or -h.
inline bool tool_help(int argc, char** argv, const char* usage) {
    if (argc != 2 || !tool_asks_help(argv[1])) return false;
    std::fputs(usage, stdout);
    return true;
}

// The leading lines of usage that begin with "usage:" or a blank: the
// synopsis of the command line.
inline std::string tool_synopsis(const char* usage) {
    std::string text = usage, out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 6, "usage:") != 0 && text[at] != ' ') break;
        out.append(text, at, end - at);
        at = end;
    }
    return out;
}

// Prints what was wrong with the command line after the program's name
// ("mkroot: unknown option --bogus", "mkroot: --zone needs a value"), then
// the synopsis and, when the usage says more, where to read it; the usage
// error's exit status, 2.
inline int tool_usage_error(const char* usage, const char* program, const std::string& complaint) {
    std::fprintf(stderr, "%s: %s\n", program, complaint.c_str());
    const std::string synopsis = tool_synopsis(usage);
    std::fputs(synopsis.c_str(), stderr);
    if (synopsis.size() < std::strlen(usage)) std::fprintf(stderr, "(%s --help prints the whole usage)\n", program);
    return 2;
}

// The complaint about an argument that a program without operands does not
// take: "unknown option --bogus", "unexpected argument x".
inline std::string tool_unexpected_argument(const char* arg) {
    return (arg[0] == '-' ? "unknown option " : "unexpected argument ") + std::string(arg);
}

// The value of the option name at argv[*i], given as "NAME VALUE" or
// "NAME=VALUE": 1 with *value (*i moved past a separate value), -1 when the
// option ends the line without one, 0 when argv[*i] is not that option.
inline int tool_option_value(int argc, char** argv, int* i, const char* name, std::string* value) {
    const char* arg = argv[*i];
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return 0;
    if (arg[n] == '=') {
        *value = arg + n + 1;
        return 1;
    }
    if (arg[n] != '\0') return 0;
    if (*i + 1 >= argc) return -1;
    *value = argv[++*i];
    return 1;
}
