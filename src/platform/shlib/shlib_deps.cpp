// Weak stand-ins for the log suppression of the logging layer.
#include "platform/shlib/shlib_deps.h"

__attribute__((weak)) void log_suppress_begin(void) {}
__attribute__((weak)) void log_suppress_end(void) {}
