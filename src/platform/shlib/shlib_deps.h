// Services of other layers that the loader calls. Each has a weak stand-in
// in shlib_deps.cpp that the owning layer's definition replaces when it is
// linked into the library.
#pragma once

// Silences logging until the matching log_suppress_end (nestable). The
// stand-ins do nothing.
void log_suppress_begin(void);
void log_suppress_end(void);
