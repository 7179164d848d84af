// The SQL logger as the exceptions see it, for this test program: flags the
// tests set and the lines written.
#include "trace_capture.h"

#include "sql/common/sqltrace_deps.h"

int trace_flags = 0;
std::vector<std::string> trace_lines;

int SQLTraceFlags(void) { return trace_flags; }

void SQLTraceLine(const String& text) { trace_lines.push_back(text.c_str()); }
