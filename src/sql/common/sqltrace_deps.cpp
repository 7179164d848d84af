// Stand-ins for the SQL logger until it is linked: no trace is on.
#include "sql/common/sqltrace_deps.h"

__attribute__((weak)) int SQLTraceFlags(void) { return 0; }

__attribute__((weak)) void SQLTraceLine(const String&) {}
