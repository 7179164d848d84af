// Linked into a test program, sets the driver server's calls into the query
// processor when the program starts, as the server program's start-up does.
#include "qp/qs_register.h"

namespace {
const bool registered = (qp_register_with_server(), true);
}
