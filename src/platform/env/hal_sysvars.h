// Process variables that a process exports before it loads libraries or
// starts programs.
#pragma once

enum {
    SYSVARS_PREPEND = 1,  // put the path text in front of PATH, not after it
    SYSVARS_MAX = 4096,   // longest "NAME=value" text put into the environment
};

// Exports ZELKHOME again when it is found, and puts path (a directory or a
// ':'-separated list; NULL or empty for none) into PATH unless it is already
// one of PATH's elements.
void setSystemVars(const char* path, int flags);
