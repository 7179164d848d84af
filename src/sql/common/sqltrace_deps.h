// What the exceptions need of the SQL logger, which is built later: its
// trace flags and a line written through it. The stand-ins (weak
// definitions in sqltrace_deps.cpp: flags 0, nothing written) give way to
// the logger's own definitions; once the logger is in this library, it
// defines the two and sqltrace_deps.cpp goes (in a static library a weak
// member found first would otherwise win).
#pragma once

#include "sql/common/sqlstring.h"

// The process-wide logger's flags (the SQL trace mask).
int SQLTraceFlags(void);
// Writes text and a new line through the process-wide logger.
void SQLTraceLine(const String& text);
