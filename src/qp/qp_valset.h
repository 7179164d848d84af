// Value sets as evaluation reads them: one-column RDSs (a set from the
// wire, or a company-number set built here). Every read of a set's rows
// goes through these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qp/qp_records.h"
#include "rds/rds.h"

// Rows that the set holds.
int32_t qp_set_count(const RDS* set);
void qp_set_rewind(RDS* set);
// The element type of the set's column (RDS_CHR ..).
int qp_set_type(const RDS* set);
// The next row into row (rds_row_len bytes), or NULL at the end.
const char* qp_set_fetch(RDS* set, char* row);
// A row buffer of the set's row length.
struct QpSetRow {
    std::vector<char> bytes;
    explicit QpSetRow(const RDS* set) : bytes(static_cast<size_t>(set && set->len > 0 ? set->len : 1)) {}
    char* data() { return bytes.data(); }
};
// A row's value: chr unsigned, sht and lng signed, flt and dbl truncated.
int32_t qp_set_row_long(const RDS* set, const char* row);
double qp_set_row_double(const RDS* set, const char* row);
// A new sorted set of one 4-byte lng column on the current query's list;
// kept sets are only rewound by a refill. NULL when memory runs out.
RDS* qp_set_open_lng(int kept);
// 1 when a refill leaves the set alone.
int qp_set_is_kept(const RDS* set);
// Adds the number unless present; the rows stay ascending. 0 or -1.
int qp_set_add_distinct_long(RDS* set, int32_t value);
// Adds the number as a row of the set (a number present is kept once). 0 or -1.
int qp_set_append_long(RDS* set, int32_t value);
// Empties the set (a kept one only when forced).
void qp_set_clear(RDS* set, int force);

// 1 when value is in the set, 0 when not (an unexpected kind: the error
// output and 0). The set is rewound first.
int CmpLongSet(RDS* set, const QPoperand* value);
