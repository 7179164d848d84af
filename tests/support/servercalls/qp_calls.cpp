// Linked into a test program, sets the driver server's calls into the query
// processor when the program starts, as the server program's start-up does.
#include "loop/dbs_loop.h"

namespace {
const bool registered = (dbs_loop_serve_queries(), true);
}
