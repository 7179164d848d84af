// Trace flags and captured trace lines of this test program's SQL logger.
#pragma once

#include <string>
#include <vector>

extern int trace_flags;
extern std::vector<std::string> trace_lines;
