// Inside the search operators: key computation, the key layout and the dump.
#pragma once

#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"

// Works out the keys: 0 ready, 1 no rows possible, -1 error.
int qs_srch_keys(SrchOper* op, QpView* view, uint32_t view_flags);
// The byte offset of key part `part` in the lower and upper keys.
int qs_part_offset(const SrchOper* op, int part);
