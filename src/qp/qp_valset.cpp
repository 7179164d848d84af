// Value sets read by the evaluator, the company-number sets it builds, and
// the membership test of IN.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_row.h"
#include "platform/data/floatrep.h"
#include "qp/qp_func.h"
#include "qp/qp_trace.h"
#include "qp/qp_types.h"
#include "qp/qp_valset.h"
#include "qp/qs_state.h"

namespace {
enum { T_CHR = 1, T_SHT = 2, T_LNG = 3, T_FLT = 4, T_DBL = 5 };

bool lng_like(const QpSetImage* set) { return set->type >= T_CHR && set->type <= T_LNG; }
}  // namespace

int32_t qp_set_count(const QpSetImage* set) {
    if (!set || set->width <= 0 || set->rows <= 0) return 0;
    int64_t need = int64_t(set->rows) * set->width;
    return need <= set->length ? set->rows : set->length / set->width;
}

void qp_set_rewind(QpSetImage* set) {
    if (set) set->cur_entry = 0;
}

int qp_set_has_more(const QpSetImage* set) { return set && set->cur_entry < qp_set_count(set); }

const char* qp_set_fetch(QpSetImage* set) {
    if (!qp_set_has_more(set)) return nullptr;
    return set->bytes + int64_t(set->cur_entry++) * set->width;
}

int32_t qp_set_row_long(const QpSetImage* set, const char* row) {
    switch (set->type) {
    case T_CHR: return static_cast<uint8_t>(row[0]);
    case T_SHT: return dbs_row_get_short(row);
    case T_LNG: return dbs_row_get_long(row);
    case T_FLT: case T_DBL: {
        QPoperand op{};
        QpDoubleValue d{QP_NO_DIGITS, 1, qp_set_row_double(set, row)};
        op.kind = QP_DOUBLE;
        op.value.d = &d;
        return get_bs4_value(&op);
    }
    default: qp_illegal("qp_valset", __LINE__); return 0;
    }
}

double qp_set_row_double(const QpSetImage* set, const char* row) {
    if (set->type == T_FLT) return load_float_le(row);
    if (set->type == T_DBL) return load_double_le(row);
    return qp_set_row_long(set, row);
}

QpSetImage* qp_set_open_lng(int kept) {
    auto* set = static_cast<QpSetImage*>(qp_alloc(sizeof(QpSetImage)));
    if (!set) return nullptr;
    set->type = T_LNG;
    set->width = 4;
    if (kept) set->sflags |= QS_KEPT;
    return set;
}

namespace {

// Room for one more row.
bool grow(QpSetImage* set) {
    if (set->length + set->width <= set->capacity) return true;
    int32_t capacity = set->capacity ? set->capacity * 2 : 64;
    auto* bytes = static_cast<char*>(qp_alloc(capacity));
    if (!bytes) return false;
    if (set->length) memcpy(bytes, set->bytes, static_cast<size_t>(set->length));
    set->bytes = bytes;
    set->capacity = capacity;
    return true;
}

}  // namespace

int qp_set_append_long(QpSetImage* set, int32_t value) {
    assert(set->width == 4 && set->type == T_LNG);
    if (!grow(set)) return -1;
    dbs_row_put_long(set->bytes + set->length, value);
    set->length += 4;
    set->rows += 1;
    return 0;
}

int qp_set_add_distinct_long(QpSetImage* set, int32_t value) {
    assert(set->width == 4 && set->type == T_LNG);
    int32_t lo = 0, hi = qp_set_count(set);
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        int32_t v = dbs_row_get_long(set->bytes + mid * 4);
        if (v == value) return 0;
        if (v < value) lo = mid + 1;
        else hi = mid;
    }
    if (!grow(set)) return -1;
    char* at = set->bytes + lo * 4;
    memmove(at + 4, at, static_cast<size_t>(set->length - lo * 4));
    dbs_row_put_long(at, value);
    set->length += 4;
    set->rows += 1;
    return 0;
}

void qp_set_clear(QpSetImage* set, int force) {
    if (!set || ((set->sflags & QS_KEPT) && !force)) return;
    set->rows = 0;
    set->length = 0;
    set->cur_entry = 0;
}

namespace {

bool text_matches(const char* row, int width, const char* text, int n) {
    if (memcmp(row, text, static_cast<size_t>(n)) != 0) return false;
    for (int i = n; i < width && row[i]; ++i)
        if (row[i] != ' ') return false;
    return true;
}

}  // namespace

int CmpLongSet(QpSetImage* set, const QPoperand* value) {
    qp_set_rewind(set);
    if (value->kind == QP_STRING) {
        const int n = static_cast<int>(strlen(value->value.s));
        if (set->width < n) return 0;
        while (const char* row = qp_set_fetch(set))
            if (text_matches(row, set->width, value->value.s, n)) return 1;
        return 0;
    }
    if ((value->kind == QP_LONG || value->kind == QP_DOUBLE) && lng_like(set)) {
        const int32_t v = get_bs4_value(value);
        while (const char* row = qp_set_fetch(set)) {
            int found = qp_set_row_long(set, row) == v;
            if (qp_tracing(QPT_ERRORS))
                qp_trace(0, "CmpLongSet: %d %d ret %d\n", set->width >= 4 ? dbs_row_get_long(row) : 0, v, found);
            if (found) return 1;
        }
        return 0;
    }
    if (value->kind == QP_DOUBLE || value->kind == QP_LONG) {
        int digits = 0;
        const double v = get_dbl_value(value, &digits);
        while (const char* row = qp_set_fetch(set))
            if (cmp_dbl_digits(digits, qp_set_row_double(set, row), v) == 0) return 1;
        return 0;
    }
    qs_error_output("Unexpected type %d in SET\n", value->kind);
    return 0;
}
