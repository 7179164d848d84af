// Group functions of a grouped RDS: the code of a column reference's
// aggregate bits, the dump names, and the update of a group row by one
// input row. Inputs that hold no value (NULL, CLEAR, UNREF) change no
// accumulator, and COUNT counts only set values; sums are taken in 64 bits
// (a 4-byte accumulator stops at the 32-bit bounds).
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/mem/mem.h"
#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_group_ops.h"
#include "rds/rds_internal.h"

namespace {

// A bitmap holds two bits per column, lowest bits first: column 5 is in byte 1, shifted by 2.
// Without a bitmap the descriptor state decides, and everything but a set value is reported as
// NULL.
int code_of(const RDS* rds, const char* bm, int col) {
    if (bm) return (static_cast<unsigned char>(bm[col / 4]) >> (2 * (col % 4))) & 3;
    return (rds->cols[col].state & RDS_STATE_MASK) == RDS_VALUE ? RDS_BM_VALUE : RDS_BM_NULL;
}

// Clearing both bits is what marks a value, so this depends on RDS_BM_VALUE being 0. For column 5
// it clears mask 0x0c in byte 1. A null bitmap is accepted and left alone.
void set_value_code(char* bm, int col) {
    if (bm) bm[col / 4] = static_cast<char>(bm[col / 4] & ~(3 << (2 * (col % 4))));
}

// Accumulator values in place: integers high byte first, doubles low byte
// first (the accessors of rds_value.cpp, without their calls per value).
inline int64_t int_at(const RDS_COL& c, const char* row) {
    const char* p = row + c.offset;
    switch (c.type) {
    // Read as unsigned, so byte f0 compares as 240 and not as a negative number.
    case RDS_CHR: return static_cast<unsigned char>(*p);
    case RDS_SHT: return rds_be_get(p, 2);
    // Widths other than 8 and 2 are handled as 4 bytes; put_int must follow the same rule or a
    // value would not read back.
    default:
        if (c.width == 8) return rds_be_get(p, 8);
        if (c.width == 2) return rds_be_get(p, 2);
        return rds_be_get(p, 4);
    }
}
inline void put_int(const RDS_COL& c, char* row, int64_t v) {
    char* p = row + c.offset;
    switch (c.type) {
    case RDS_CHR: *p = static_cast<char>(v & 0xff); break;
    case RDS_SHT: rds_be_put(p, 2, v); break;
    default:
        if (c.width == 8) rds_be_put(p, 8, v);
        else if (c.width == 2) rds_be_put(p, 2, v);
        else rds_be_put(p, 4, v);
        break;
    }
}
// On a little-endian machine a stored dbl already has the native byte order and can be copied
// directly. Flt columns and other machines go through the accessors.
constexpr bool host_le = std::endian::native == std::endian::little;
inline double dbl_at(const RDS_COL& c, const char* row) {
    if (host_le && c.type == RDS_DBL) {
        double d;
        // Copied rather than read through a double pointer, because a column offset need not be
        // aligned for a double.
        memcpy(&d, row + c.offset, 8);
        return d;
    }
    return rds_get_double(&c, row);
}
inline void put_dbl(const RDS_COL& c, char* row, double v) {
    if (host_le && c.type == RDS_DBL) memcpy(row + c.offset, &v, 8);
    else rds_put_double(&c, row, v);
}

}  // namespace

// Only bits 6 to 8 choose the function, so 0xc5 is masked to 0xc0 and means a sum. SUM and AVG
// also depend on the column type, since integers and floats are accumulated differently.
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

// The first entry for the column wins, with col counted from 0. The result is 0 both without a
// group and without a matching entry.
int rds_group_func_of(const RDS* rds, int col) {
    if (!rds->group) return 0;
    for (int32_t i = 0; i < rds->group->nr_funcs; ++i)
        if (rds->group->funcs[i].col == col) return rds->group->funcs[i].func;
    return 0;
}

// The code is the index into the table, so the order of the names must follow the numbering of the
// function codes; 4, for example, gives "SUM(long)".
const char* rds_func_name(int code) {
    static const char* const names[] = {"", "MIN", "MAX", "COUNT", "SUM(long)", "AVG(long)", "SUM(dbl)", "AVG(dbl)",
                                        "REFCNTD", "REFCNTU"};
    return code >= 0 && code <= 9 ? names[code] : "Unknown RDS function";
}

// Returns 1 when the group row changed, 0 when it did not and -1 for a function that strings do
// not support. in and grp share one row layout, so the same descriptor serves both.
int rds_upd_one(RDS* rds, int col, int fn, const char* in, const char* in_bm, char* grp, char* grp_bm) {
    if (col < 0 || col >= rds->nr_cols) {
        qs_error("RdsId out of range: %d (nr_cols %d)\n", col + 1, rds->nr_cols);
        return 0;
    }
    const RDS_COL c = rds->cols[col];
    if (fn == RDS_FN_NONE) return 0;
    if (code_of(rds, in_bm, col) != RDS_BM_VALUE) return 0;
    // While the group row has no value for this column, the input is stored instead of being
    // combined with whatever bytes are there. Without a group bitmap the accumulator counts as
    // already set.
    const bool first = grp_bm && code_of(rds, grp_bm, col) != RDS_BM_VALUE;
    if (fn == RDS_FN_COUNT) {
        if (c.type == RDS_LNG) put_int(c, grp, first ? 1 : int_at(c, grp) + 1);
        else rds_put_long(&c, grp, first ? 1 : rds_get_long(&c, grp) + 1);
        set_value_code(grp_bm, col);
        return 1;
    }
    switch (c.type) {
    case RDS_CHR: case RDS_SHT: case RDS_LNG: {
        if (fn != RDS_FN_MIN && fn != RDS_FN_MAX && fn != RDS_FN_SUM_LONG && fn != RDS_FN_AVG_LONG) {
            qs_error("Illegal function in upd_group (%d)", fn);
            return 0;
        }
        const int64_t v = int_at(c, in);
        if (first) {
            put_int(c, grp, v);
            set_value_code(grp_bm, col);
            return 1;
        }
        const int64_t s = int_at(c, grp);
        // Equal values change nothing and report 0, so a MIN of 5 that meets another 5 is not
        // rewritten.
        if ((fn == RDS_FN_MIN && v < s) || (fn == RDS_FN_MAX && v > s)) {
            put_int(c, grp, v);
            return 1;
        }
        // AVG gathers a plain sum exactly as SUM does; no division takes place here. Adding 0
        // would change nothing, so it counts as no change.
        if ((fn == RDS_FN_SUM_LONG || fn == RDS_FN_AVG_LONG) && v != 0) {
            // The addition saturates: in a 4-byte LNG, 2147483640 plus 10 stays at 2147483647
            // instead of wrapping to a negative sum.
            put_int(c, grp, rds_add_sat(s, v, c.type == RDS_LNG ? c.width : 4));
            return 1;
        }
        return 0;
    }
    case RDS_FLT: case RDS_DBL: {
        if (fn != RDS_FN_MIN && fn != RDS_FN_MAX && fn != RDS_FN_SUM_DBL && fn != RDS_FN_AVG_DBL) {
            qs_error("Illegal function in upd_group (%d)", fn);
            return 0;
        }
        const double v = dbl_at(c, in);
        if (first) {
            put_dbl(c, grp, v);
            set_value_code(grp_bm, col);
            return 1;
        }
        const double s = dbl_at(c, grp);
        // A NaN input fails both comparisons, so MIN and MAX keep the old value, whereas a sum
        // below takes it in.
        if ((fn == RDS_FN_MIN && v < s) || (fn == RDS_FN_MAX && v > s)) {
            put_dbl(c, grp, v);
            return 1;
        }
        if ((fn == RDS_FN_SUM_DBL || fn == RDS_FN_AVG_DBL) && v != 0) {
            put_dbl(c, grp, s + v);
            return 1;
        }
        return 0;
    }
    case RDS_STR: case RDS_VSTR: {
        if (fn != RDS_FN_MIN && fn != RDS_FN_MAX) {
            qp_trace(0, "Illegal function for strings\n");
            return -1;
        }
        // For a first value the group bytes mean nothing yet, so they are not compared.
        const int r = first ? 0 : rds_compare_values(&c, in + c.offset, grp + c.offset);
        if (first || (fn == RDS_FN_MIN && r < 0) || (fn == RDS_FN_MAX && r > 0)) {
            // The full column is copied, all elements included, so no tail of a longer earlier
            // string remains.
            memcpy(grp + c.offset, in + c.offset, static_cast<size_t>(c.width) * (c.dept > 0 ? c.dept : 1));
            set_value_code(grp_bm, col);
            return 1;
        }
        return 0;
    }
    default:
        qs_error("Illegal type in upd_group (%d)", c.type);
        return 0;
    }
}

// Works out offset, width and kind of each group function once, so that rds_group_apply need not
// do so for every row. The result describes the columns as they are now and must be rebuilt if
// they or the functions change. It is null without a group, with a negative count or when memory
// runs out.
RdsGroupOps* rds_group_ops_new(RDS* rds) {
    const RDS_GROUP* g = rds->group;
    if (!g || g->nr_funcs < 0) return nullptr;
    const int32_t n = g->nr_funcs;
    const size_t bytes = sizeof(RdsGroupOps) + sizeof(RdsGroupOp) * static_cast<size_t>(n);
    auto* o = static_cast<RdsGroupOps*>(mal_alloc(static_cast<int32_t>(bytes), MAL_BY_ID | MAL_TRACKED, rds->pool));
    if (!o) return nullptr;
    // The operations lie in the same block, directly behind the header, so they are released
    // together with it.
    o->ops = reinterpret_cast<RdsGroupOp*>(o + 1);
    o->nr_ops = 0;
    o->simple = true;
    for (int32_t i = 0; i < n; ++i) {
        const int col = g->funcs[i].col, fn = g->funcs[i].func;
        // An operation starts as OP_OTHER, and a column out of range stays so; rds_upd_one then
        // reports it when the operation is applied.
        RdsGroupOp op{col, 0, static_cast<int16_t>(fn), OP_OTHER, 0, 0, PL_OTHER};
        if (col >= 0 && col < rds->nr_cols) {
            // Entries without a function are dropped, so nr_ops can be smaller than nr_funcs.
            if (fn == RDS_FN_NONE) continue;
            const RDS_COL& c = rds->cols[col];
            const int w = c.type == RDS_SHT ? 2 : (c.width == 8 || c.width == 2 ? c.width : 4);
            op.offset = c.offset;
            op.width = static_cast<uint8_t>(w);
            op.sat = c.type == RDS_LNG ? c.width : 4;
            const bool long_fn = fn == RDS_FN_MIN || fn == RDS_FN_MAX || fn == RDS_FN_SUM_LONG || fn == RDS_FN_AVG_LONG;
            const bool dbl_fn = fn == RDS_FN_MIN || fn == RDS_FN_MAX || fn == RDS_FN_SUM_DBL || fn == RDS_FN_AVG_DBL;
            // Only pairs that can be worked on directly in the row bytes get a fast kind. CHR, FLT
            // and string columns, a COUNT outside LNG and a mismatch such as a dbl sum on a LNG
            // column stay with rds_upd_one and its checks.
            if (fn == RDS_FN_COUNT && c.type == RDS_LNG) op.kind = OP_COUNT;
            else if (fn != RDS_FN_COUNT && long_fn && (c.type == RDS_SHT || c.type == RDS_LNG)) op.kind = OP_INT;
            else if (fn != RDS_FN_COUNT && dbl_fn && c.type == RDS_DBL && host_le) op.kind = OP_DBL;
            // The plain kind serves rows without bitmaps. AVG shares PL_SUM_DBL with SUM because
            // both only add.
            if (op.kind == OP_COUNT) op.plain = op.width == 4 ? PL_COUNT4 : PL_INT;
            else if (op.kind == OP_INT) op.plain = PL_INT;
            else if (op.kind == OP_DBL)
                op.plain = fn == RDS_FN_MIN ? PL_MIN_DBL : (fn == RDS_FN_MAX ? PL_MAX_DBL : PL_SUM_DBL);
        }
        // One operation without a plain kind is enough to clear simple; an empty list leaves it
        // true.
        if (op.plain == PL_OTHER) o->simple = false;
        o->ops[o->nr_ops++] = op;
    }
    return o;
}

// Applies the prepared operations to one input row by the rules of rds_upd_one, and returns
// nonzero when the group row changed. With neither bitmap present the plain variant takes over.
int rds_group_apply(const RdsGroupOps* o, RDS* rds, const char* in, const char* in_bm, char* grp, char* grp_bm) {
    if (!in_bm && !grp_bm) return rds_group_apply_plain(o, rds, in, grp);
    int changed = 0;
    const RDS_COL* const cols = rds->cols;
    for (int32_t i = 0; i < o->nr_ops; ++i) {
        const RdsGroupOp& op = o->ops[i];
        if (op.kind == OP_OTHER) {
            const int r = rds_upd_one(rds, op.col, op.fn, in, in_bm, grp, grp_bm);
            if (r < 0) return 0;
            changed |= r;
            continue;
        }
        // As in code_of, the input's state comes from its bitmap or else from the descriptor.
        if (in_bm ? code_of(rds, in_bm, op.col) != RDS_BM_VALUE : (cols[op.col].state & RDS_STATE_MASK) != RDS_VALUE)
            continue;
        const bool first = grp_bm && code_of(rds, grp_bm, op.col) != RDS_BM_VALUE;
        char* g = grp + op.offset;
        const char* v = in + op.offset;
        switch (op.kind) {
        case OP_COUNT:
            rds_be_set(g, op.width, first ? 1 : rds_be_at(g, op.width) + 1);
            break;
        case OP_INT: {
            const int64_t x = rds_be_at(v, op.width);
            if (first) {
                rds_be_set(g, op.width, x);
                break;
            }
            const int64_t s = rds_be_at(g, op.width);
            // The continue in the last branch goes on to the next operation, skipping the bitmap
            // update and the changed mark after the switch.
            if ((op.fn == RDS_FN_MIN && x < s) || (op.fn == RDS_FN_MAX && x > s)) rds_be_set(g, op.width, x);
            else if ((op.fn == RDS_FN_SUM_LONG || op.fn == RDS_FN_AVG_LONG) && x != 0)
                rds_be_set(g, op.width, rds_add_sat(s, x, op.sat));
            else continue;
            break;
        }
        // OP_OTHER was handled above, so this case is the native dbl, copied in and out because
        // the row bytes may be unaligned.
        default: {
            double x, s;
            memcpy(&x, v, 8);
            if (first) {
                memcpy(g, &x, 8);
                break;
            }
            memcpy(&s, g, 8);
            if ((op.fn == RDS_FN_MIN && x < s) || (op.fn == RDS_FN_MAX && x > s)) memcpy(g, &x, 8);
            else if ((op.fn == RDS_FN_SUM_DBL || op.fn == RDS_FN_AVG_DBL) && x != 0) {
                s += x;
                memcpy(g, &s, 8);
            } else continue;
            break;
        }
        }
        // Reached only after an accumulator was written. A first value must be marked here, or the
        // next input row would overwrite it instead of adding to it.
        if (first || op.kind == OP_COUNT) set_value_code(grp_bm, op.col);
        changed = 1;
    }
    return changed;
}

// upd_group with the states of both rows: in_bm the input's bitmap (NULL:
// the column descriptors' states), grp_bm the group row's (NULL: all values;
// updated when an accumulator takes its first value).
int rds_upd_group_states(RDS* rds, const char* in, const char* in_bm, char* grp, char* grp_bm) {
    if (!rds->group) return 0;
    int changed = 0;
    for (int32_t i = 0; i < rds->group->nr_funcs; ++i) {
        const int r = rds_upd_one(rds, rds->group->funcs[i].col, rds->group->funcs[i].func, in, in_bm, grp, grp_bm);
        // A negative result ends the row with 0, and the functions after it are not run.
        if (r < 0) return 0;
        changed |= r;
    }
    return changed;
}

// Without a group bitmap no accumulator is seen as empty, so group_row must already hold starting
// values: a COUNT of 3 becomes 4, and a sum adds to what is there.
int upd_group(RDS* rds, const char* in, char* group_row) { return rds_upd_group_states(rds, in, nullptr, group_row, nullptr); }
