// What the resource code takes from the process start-up: the program name
// that is the class of the running program.
#pragma once

// The process's program name (al_progname), or null while it has none.
const char* res_progname(void);
