// Collects the XML library's trace-hook lines, for tests of both the tree
// and the reader and writer.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace xt {

// The lines collected while collect_trace is the trace hook.
inline std::string& traced() {
    static std::string lines;
    return lines;
}

inline int collect_trace(int, const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    traced() += line;
    return 0;
}

}  // namespace xt
