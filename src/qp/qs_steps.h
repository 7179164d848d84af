// The steps that the fetch and the execute of a query share (qs_state.cpp).
#pragma once

#include "qp/qp_records.h"

// Steps 1 to 3: a failed query answers 304, a missing dictionary is asked
// for, dictionaries sent since are found (512 and status 22 when not).
// False when the request stops there.
bool resolve_steps(QPS* q);
