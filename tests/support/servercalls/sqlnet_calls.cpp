// Linked into a test program, sets the driver server's calls into the SQL
// network agent when the program starts, as the server program's start-up
// does.
#include "loop/dbs_loop.h"

namespace {
const bool registered = (dbs_loop_serve_sql(), true);
}
