// Linked into a test program, sets the driver server's calls into the SQL
// network agent when the program starts, as the server program's start-up
// does.
#include "sql/network/sqlnetagentserver.h"

namespace {
const bool registered = (SQLNetAgentRegisterWithServer(), true);
}
