// Value sets read by the evaluator, the company-number sets it builds, and
// the membership test of IN, over one-column RDSs.
#include <cassert>
#include <climits>
#include <cstring>

#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_types.h"
#include "qp/qp_valset.h"
#include "qp/qs_rds.h"
#include "qp/qs_state.h"

namespace {

// Reads and fills one-column value sets and tests whether an operand is in one. Reading moves a
// cursor held in the set itself: qp_set_rewind puts it at the start and each qp_set_fetch copies
// the next row into the caller's buffer, so two loops over one set disturb each other. CmpLongSet
// rewinds, then compares row by row as text, as 32-bit numbers or as doubles, depending on the
// operand's kind and the set's type. Most functions accept a null set and treat it as empty.
bool lng_like(const RDS* set) {
    int t = qp_set_type(set);
    return t >= RDS_CHR && t <= RDS_LNG;
}

// Describes a single long column on the spot, so that rds_put_long writes the value in the form
// the set's rows use.
void put_lng(char* row, int32_t value) {
    RDS_COL col{};
    col.type = RDS_LNG;
    col.width = 4;
    col.dept = 1;
    rds_put_long(&col, row, value);
}

}  // namespace

int32_t qp_set_count(const RDS* set) { return set ? set->tot_entry : 0; }

void qp_set_rewind(RDS* set) {
    if (set) rds_rewind(set);
}

int qp_set_type(const RDS* set) { return set && set->nr_cols > 0 ? set->cols[0].type : 0; }

const char* qp_set_fetch(RDS* set, char* row) {
    if (!set || rds_at_end(set)) return nullptr;
    return rds_fetch(set, row) == 0 ? row : nullptr;
}

int32_t qp_set_row_long(const RDS* set, const char* row) {
    switch (qp_set_type(set)) {
    case RDS_CHR: case RDS_SHT: case RDS_LNG: {
        int64_t v = rds_first_col_long(row, set);
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    }
    case RDS_FLT: case RDS_DBL: {
        QPoperand op{};
        // Wraps the value in a temporary operand to reuse the truncation and clamping of
        // get_bs4_value: 2.9 gives 2, and 1e12 gives INT32_MAX.
        QpDoubleValue d{QP_NO_DIGITS, 1, qp_set_row_double(set, row)};
        op.kind = QP_DOUBLE;
        op.value.d = &d;
        return get_bs4_value(&op);
    }
    default: qp_illegal("qp_valset", __LINE__); return 0;
    }
}

double qp_set_row_double(const RDS* set, const char* row) {
    int t = qp_set_type(set);
    if (t == RDS_FLT || t == RDS_DBL) return rds_first_col_double(row, set);
    // The two row readers call each other, but for disjoint types, so the calls cannot go round in
    // circles.
    return qp_set_row_long(set, row);
}

RDS* qp_set_open_lng(int kept) {
    // The type as given (lng), sorted; kept unless mode bit 2.
    RDS* set = rds_open_set(kept ? 5 : 7, 4, RDS_LNG);
    // Put at the head of the query's list. With no current query the set is on no list and only
    // the caller holds it.
    if (set && qps_current) {
        set->next = qps_current->rds_list;
        qps_current->rds_list = set;
    }
    return set;
}

int qp_set_is_kept(const RDS* set) { return set && (set->flags & RDS_KEPT) ? 1 : 0; }

int qp_set_add_distinct_long(RDS* set, int32_t value) {
    assert(qp_set_type(set) == RDS_LNG && set->len == 4);
    char row[4];
    put_lng(row, value);
    // Only a negative result is a failure; a number already present also returns 0.
    return rds_add_distinct(set, row) < 0 ? -1 : 0;
}

int qp_set_append_long(RDS* set, int32_t value) { return qp_set_add_distinct_long(set, value); }

void qp_set_clear(RDS* set, int force) { rds_clear(set, force); }

namespace {

// Needs n no larger than width. After the text only blanks may follow, up to a NUL or the column's
// end: "AB" matches "AB  " but not "ABC".
bool text_matches(const char* row, int width, const char* text, int n) {
    if (memcmp(row, text, static_cast<size_t>(n)) != 0) return false;
    for (int i = n; i < width && row[i]; ++i)
        if (row[i] != ' ') return false;
    return true;
}

}  // namespace

int CmpLongSet(RDS* set, const QPoperand* value) {
    qp_set_rewind(set);
    QpSetRow buffer(set);
    const int width = set && set->nr_cols > 0 ? set->cols[0].width : 0;
    if (value->kind == QP_STRING) {
        const int n = static_cast<int>(strlen(value->value.s));
        // A text longer than the column cannot match, and this keeps the memcmp in text_matches
        // within the row.
        if (width < n) return 0;
        while (const char* row = qp_set_fetch(set, buffer.data()))
            if (text_matches(row, width, value->value.s, n)) return 1;
        return 0;
    }
    if ((value->kind == QP_LONG || value->kind == QP_DOUBLE) && lng_like(set)) {
        const int32_t v = get_bs4_value(value);
        while (const char* row = qp_set_fetch(set, buffer.data())) {
            int32_t n = qp_set_row_long(set, row);
            int found = n == v;
            if (qp_tracing(QPT_ERRORS)) qp_trace(0, "CmpLongSet: %d %d ret %d\n", n, v, found);
            if (found) return 1;
        }
        return 0;
    }
    // Reached for sets whose type is not an integer one. Both sides are rounded to the operand's
    // digits before comparing, 6 for a long.
    if (value->kind == QP_DOUBLE || value->kind == QP_LONG) {
        int digits = 0;
        const double v = get_dbl_value(value, &digits);
        while (const char* row = qp_set_fetch(set, buffer.data()))
            if (cmp_dbl_digits(digits, qp_set_row_double(set, row), v) == 0) return 1;
        return 0;
    }
    qs_error_output("Unexpected type %d in SET\n", value->kind);
    return 0;
}
