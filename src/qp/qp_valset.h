// Value sets as evaluation reads them: one column of fixed rows (a set from
// the wire, or a company-number set built here). Every read of a set's
// rows goes through these functions, so the store behind them can change
// without touching the evaluator.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

// Rows that the set holds (0 when its bytes do not cover them).
int32_t qp_set_count(const QpSetImage* set);
void qp_set_rewind(QpSetImage* set);
// The next row's bytes (width bytes), or NULL at the end.
const char* qp_set_fetch(QpSetImage* set);
// Rows left behind the cursor.
int qp_set_has_more(const QpSetImage* set);
// A row's value: chr unsigned, sht and lng signed, flt and dbl truncated.
int32_t qp_set_row_long(const QpSetImage* set, const char* row);
double qp_set_row_double(const QpSetImage* set, const char* row);
// A new set of one 4-byte lng column in the current query's pool; kept
// sets are only rewound by a refill. NULL when memory runs out.
QpSetImage* qp_set_open_lng(int kept);
// Adds the number unless present, keeping the rows ascending. 0 or -1.
int qp_set_add_distinct_long(QpSetImage* set, int32_t value);
// Appends the number as a row. 0 or -1.
int qp_set_append_long(QpSetImage* set, int32_t value);
// Empties the set (a kept one only when forced).
void qp_set_clear(QpSetImage* set, int force);

// 1 when value is in the set, 0 when not (an unexpected kind: the error
// output and 0). The set is rewound first.
int CmpLongSet(QpSetImage* set, const QPoperand* value);
