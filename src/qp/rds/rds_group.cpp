// Group functions of a grouped RDS: the code of a column reference's
// aggregate bits, the dump names, and the update of a group row by one
// input row. Inputs that hold no value (NULL, CLEAR, UNREF) change no
// accumulator, and COUNT counts only set values; sums are taken in 64 bits
// (a 4-byte accumulator stops at the 32-bit bounds).
#include <cstdint>
#include <cstring>

#include "qp/qp_trace.h"
#include "qp/qs_state.h"
#include "qp/rds/rds_internal.h"

namespace {

// The bitmap packs four columns into a byte, two bits apiece, lowest bits first: column 5 sits in
// byte 1 at shift 2. Without a bitmap the descriptor's state decides, and a state other than
// RDS_VALUE reads as RDS_BM_NULL. The index is not checked here, so callers must pass a valid
// column.
int code_of(const RDS* rds, const char* bm, int col) {
    if (bm) return (static_cast<unsigned char>(bm[col / 4]) >> (2 * (col % 4))) & 3;
    return (rds->cols[col].state & RDS_STATE_MASK) == RDS_VALUE ? RDS_BM_VALUE : RDS_BM_NULL;
}

// Clearing the two bits gives code 0, the code of a set value, and leaves the three neighbours in
// the byte alone. For column 5 the mask removes 0x0c from byte 1. A null bitmap makes this a
// no-op.
void set_value_code(char* bm, int col) {
    if (bm) bm[col / 4] = static_cast<char>(bm[col / 4] & ~(3 << (2 * (col % 4))));
}

// A 64-bit overflow needs both operands to have the same sign, so the sign of b tells which bound
// to take. Widths under 8 are then clamped to 32 bits: 2147483647 + 1 with width 4 stays
// 2147483647.
int64_t add_sat(int64_t a, int64_t b, int width) {
    int64_t s;
    if (__builtin_add_overflow(a, b, &s)) s = b > 0 ? INT64_MAX : INT64_MIN;
    if (width < 8) {
        if (s > INT32_MAX) s = INT32_MAX;
        if (s < INT32_MIN) s = INT32_MIN;
    }
    return s;
}

}  // namespace

// Bits 6 to 8 select the function and other bits are ignored. SUM and AVG split by column type, so
// 0xc0 gives RDS_FN_SUM_DBL for RDS_DBL and RDS_FN_SUM_LONG for RDS_LNG.
int group_func_of_bits(uint32_t bits, int type) {
    const bool floating = type == RDS_FLT || type == RDS_DBL;
    switch (bits & 0x1c0) {
    case 0: return RDS_FN_NONE;
    case 0x40: return RDS_FN_MIN;
    case 0x80: return RDS_FN_MAX;
    case 0xc0: return floating ? RDS_FN_SUM_DBL : RDS_FN_SUM_LONG;
    case 0x100: return floating ? RDS_FN_AVG_DBL : RDS_FN_AVG_LONG;
    case 0x140: return RDS_FN_COUNT;
    case 0x180: return RDS_FN_EXISTS;
    default:
        qp_illegal("rds_group", 58);
        return RDS_FN_NONE;
    }
}

// The first entry for the column wins; 0 means that the RDS is not grouped or the column has no
// function.
int rds_group_func_of(const RDS* rds, int col) {
    if (!rds->group) return 0;
    for (int32_t i = 0; i < rds->group->nr_funcs; ++i)
        if (rds->group->funcs[i].col == col) return rds->group->funcs[i].func;
    return 0;
}

const char* rds_func_name(int code) {
    static const char* const names[] = {"", "MIN", "MAX", "COUNT", "SUM(long)", "AVG(long)", "SUM(dbl)", "AVG(dbl)",
                                        "REFCNTD", "REFCNTU"};
    return code >= 0 && code <= 9 ? names[code] : "Unknown RDS function";
}

// upd_group with the states of both rows: in_bm the input's bitmap (NULL:
// the column descriptors' states), grp_bm the group row's (NULL: all values;
// updated when an accumulator takes its first value).
int rds_upd_group_states(RDS* rds, const char* in, const char* in_bm, char* grp, char* grp_bm) {
    if (!rds->group) return 0;
    int changed = 0;
    for (int32_t i = 0; i < rds->group->nr_funcs; ++i) {
        const int col = rds->group->funcs[i].col;
        const int fn = rds->group->funcs[i].func;
        // The range check must come before the column indexes the descriptors or a bitmap. The
        // message shows the number counted from 1, and the remaining functions are still
        // processed.
        if (col < 0 || col >= rds->nr_cols) {
            qs_error("RdsId out of range: %d (nr_cols %d)\n", col + 1, rds->nr_cols);
            continue;
        }
        const RDS_COL& c = rds->cols[col];
        if (fn == RDS_FN_NONE) continue;
        if (code_of(rds, in_bm, col) != RDS_BM_VALUE) continue;
        // With a group bitmap, a column without a value takes the input as its start, and its old
        // bytes are not used. Without one this is never true, so the accumulator must already hold
        // a usable value.
        const bool first = grp_bm && code_of(rds, grp_bm, col) != RDS_BM_VALUE;
        // COUNT is handled before the type switch because it needs the input's state but not its
        // value. The first set value stores 1, the next one makes it 2.
        if (fn == RDS_FN_COUNT) {
            rds_put_long(&c, grp, first ? 1 : rds_get_long(&c, grp) + 1);
            set_value_code(grp_bm, col);
            changed = 1;
            continue;
        }
        switch (c.type) {
        case RDS_CHR: case RDS_SHT: case RDS_LNG: {
            if (fn != RDS_FN_MIN && fn != RDS_FN_MAX && fn != RDS_FN_SUM_LONG && fn != RDS_FN_AVG_LONG) {
                qs_error("Illegal function in upd_group (%d)", fn);
                break;
            }
            const int64_t v = rds_get_long(&c, in);
            // For MIN, MAX, SUM and AVG alike, the first value is the whole result so far.
            if (first) {
                rds_put_long(&c, grp, v);
                set_value_code(grp_bm, col);
                changed = 1;
                break;
            }
            const int64_t s = rds_get_long(&c, grp);
            if ((fn == RDS_FN_MIN && v < s) || (fn == RDS_FN_MAX && v > s)) {
                rds_put_long(&c, grp, v);
                changed = 1;
            } else if ((fn == RDS_FN_SUM_LONG || fn == RDS_FN_AVG_LONG) && v != 0) {
                // AVG keeps a running sum just as SUM does; nothing here divides or counts rows. A
                // zero input is skipped, so it does not report a change.
                rds_put_long(&c, grp, add_sat(s, v, c.type == RDS_LNG ? c.width : 4));
                changed = 1;
            }
            break;
        }
        case RDS_FLT: case RDS_DBL: {
            if (fn != RDS_FN_MIN && fn != RDS_FN_MAX && fn != RDS_FN_SUM_DBL && fn != RDS_FN_AVG_DBL) {
                qs_error("Illegal function in upd_group (%d)", fn);
                break;
            }
            const double v = rds_get_double(&c, in);
            if (first) {
                rds_put_double(&c, grp, v);
                set_value_code(grp_bm, col);
                changed = 1;
                break;
            }
            const double s = rds_get_double(&c, grp);
            // Comparisons with NaN are false, so a NaN input does not replace a MIN or MAX that
            // already holds a value.
            if ((fn == RDS_FN_MIN && v < s) || (fn == RDS_FN_MAX && v > s)) {
                rds_put_double(&c, grp, v);
                changed = 1;
            } else if ((fn == RDS_FN_SUM_DBL || fn == RDS_FN_AVG_DBL) && v != 0) {
                rds_put_double(&c, grp, s + v);
                changed = 1;
            }
            break;
        }
        case RDS_STR: case RDS_VSTR: {
            if (fn != RDS_FN_MIN && fn != RDS_FN_MAX) {
                qp_trace(0, "Illegal function for strings\n");
                return 0;
            }
            // A first value skips the comparison, since the group row's bytes mean nothing until
            // the column is marked as set.
            const int r = first ? 0 : rds_compare_values(&c, in + c.offset, grp + c.offset);
            if (first || (fn == RDS_FN_MIN && r < 0) || (fn == RDS_FN_MAX && r > 0)) {
                // The full width of all elements is copied, so no tail of a longer earlier text
                // remains. A dept of 0 counts as one element.
                memcpy(grp + c.offset, in + c.offset, static_cast<size_t>(c.width) * (c.dept > 0 ? c.dept : 1));
                set_value_code(grp_bm, col);
                changed = 1;
            }
            break;
        }
        default:
            qs_error("Illegal type in upd_group (%d)", c.type);
            break;
        }
    }
    return changed;
}

// Without bitmaps the group row counts as fully set, so its accumulators must be initialised
// before the first call: COUNT, for one, adds 1 to whatever is stored there.
int upd_group(RDS* rds, const char* in, char* group_row) { return rds_upd_group_states(rds, in, nullptr, group_row, nullptr); }
