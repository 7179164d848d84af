// The row read of a driver cursor by its id comes from the driver server.
#pragma once

#include "dbs/session/dbs_session_ops.h"
