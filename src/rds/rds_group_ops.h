// The group functions of a grouped RDS worked out for its columns, and
// their update of a group row by an input row without state bitmaps, in
// line where the group row is found (rds_group.cpp builds them).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "rds/rds_internal.h"

// How a function is applied by rds_group_apply: on a big-endian integer
// of `width` bytes, on a double, or through rds_upd_one.
enum : uint8_t { OP_COUNT, OP_INT, OP_DBL, OP_OTHER };
// The same for rows without bitmaps, the function taken into the kind.
enum : uint8_t { PL_COUNT4, PL_INT, PL_SUM_DBL, PL_MIN_DBL, PL_MAX_DBL, PL_OTHER };

// One group function worked out for its column.
struct RdsGroupOp {
    int32_t col;
    int32_t offset;
    int16_t fn;
    uint8_t kind;
    uint8_t width;     // bytes of an OP_COUNT or OP_INT value
    int32_t sat;       // the width rds_add_sat bounds a sum by
    uint8_t plain;     // the kind for rows without bitmaps
};
// The functions of a group, worked out.
struct RdsGroupOps {
    RdsGroupOp* ops;
    int32_t nr_ops;
    bool simple;       // no op is PL_OTHER (none goes through rds_upd_one)
};

// One group function on its accumulator column: 1 when the accumulator
// changed, 0 when not, -1 when the update ends at once (reporting nothing
// changed). A COUNT, and an accumulator's first value, turn its state in
// grp_bm into a value.
int rds_upd_one(RDS* rds, int col, int fn, const char* in, const char* in_bm, char* grp, char* grp_bm);

// A sum in 64 bits that stops at the bounds (of 32 bits below width 8).
inline int64_t rds_add_sat(int64_t a, int64_t b, int width) {
    int64_t s;
    if (__builtin_add_overflow(a, b, &s)) s = b > 0 ? INT64_MAX : INT64_MIN;
    if (width < 8) {
        if (s > INT32_MAX) s = INT32_MAX;
        if (s < INT32_MIN) s = INT32_MIN;
    }
    return s;
}

// Big-endian integers of 2, 4 or 8 bytes.
inline int64_t rds_be_at(const char* p, int w) {
    if (w == 4) return rds_be_get(p, 4);
    if (w == 8) return rds_be_get(p, 8);
    return rds_be_get(p, 2);
}
inline void rds_be_set(char* p, int w, int64_t v) {
    if (w == 4) rds_be_put(p, 4, v);
    else if (w == 8) rds_be_put(p, 8, v);
    else rds_be_put(p, 2, v);
}

// A 4-byte count, high byte first, one up (wrapping as rds_be_put does).
[[gnu::always_inline]] inline void rds_count4_step(char* g) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t c;
        memcpy(&c, g, 4);
        c = __builtin_bswap32(__builtin_bswap32(c) + 1u);
        memcpy(g, &c, 4);
    } else {
        rds_be_put(g, 4, rds_be_get(g, 4) + 1);
    }
}
// One PL_INT function on a group row's accumulator g by the input's v: 1
// when it changed.
[[gnu::always_inline]] inline int rds_int_step(const RdsGroupOp& op, char* g, const char* v) {
    if (op.kind == OP_COUNT) {
        rds_be_set(g, op.width, rds_be_at(g, op.width) + 1);
        return 1;
    }
    const int64_t x = rds_be_at(v, op.width), y = rds_be_at(g, op.width);
    if ((op.fn == RDS_FN_MIN && x < y) || (op.fn == RDS_FN_MAX && x > y)) rds_be_set(g, op.width, x);
    else if ((op.fn == RDS_FN_SUM_LONG || op.fn == RDS_FN_AVG_LONG) && x != 0)
        rds_be_set(g, op.width, rds_add_sat(y, x, op.sat));
    else return 0;
    return 1;
}
// The same for PL_SUM_DBL, PL_MIN_DBL and PL_MAX_DBL (a sum by 0 changes nothing).
[[gnu::always_inline]] inline int rds_dbl_step(const RdsGroupOp& op, char* g, const char* v) {
    double x, y;
    memcpy(&x, v, 8);
    if (op.plain == PL_SUM_DBL) {
        if (x == 0) return 0;
        memcpy(&y, g, 8);
        y += x;
        memcpy(g, &y, 8);
        return 1;
    }
    memcpy(&y, g, 8);
    if (!(op.plain == PL_MIN_DBL ? x < y : x > y)) return 0;
    memcpy(g, &x, 8);
    return 1;
}

// The accumulator's first value, taken when the group row's state of its
// column in grp_bm is none (it becomes a value; COUNT starts at 1): true
// when taken.
[[gnu::always_inline]] inline bool rds_first_value(const RdsGroupOp& op, char* g, const char* v, char* grp_bm) {
    const auto c = static_cast<unsigned>(op.col);
    char& b = grp_bm[c / 4];
    const unsigned shift = 2 * (c % 4);
    if (!((static_cast<unsigned char>(b) >> shift) & 3)) return false;
    if (op.kind == OP_COUNT) rds_be_set(g, op.width, 1);
    else if (op.kind == OP_INT) rds_be_set(g, op.width, rds_be_at(v, op.width));
    else memcpy(g, v, 8);
    b = static_cast<char>(b & ~(3 << shift));
    return true;
}

// rds_group_apply with the input's states in the column descriptors: the
// group row's in grp_bm when kStates (an accumulator without a value takes
// the input's as its first, COUNT starts at 1), else all values. kSimple:
// the ops are simple (no call for any of them).
template <bool kStates, bool kSimple = false>
[[gnu::always_inline]] inline int rds_group_apply_desc(const RdsGroupOps* o, RDS* rds, const char* in, char* grp,
                                                       char* grp_bm) {
    int changed = 0;
    const RDS_COL* const cols = rds->cols;
    const RdsGroupOp* const ops = o->ops;
    const int32_t n = o->nr_ops;
    for (int32_t i = 0; i < n; ++i) {
        const RdsGroupOp& op = ops[i];
        if (!kSimple && op.plain == PL_OTHER) {
            const int r = rds_upd_one(rds, op.col, op.fn, in, nullptr, grp, kStates ? grp_bm : nullptr);
            if (r < 0) return 0;
            changed |= r;
            continue;
        }
        if ((cols[op.col].state & RDS_STATE_MASK) != RDS_VALUE) continue;
        char* g = grp + op.offset;
        const char* v = in + op.offset;
        if (kStates && rds_first_value(op, g, v, grp_bm)) {
            changed = 1;
            continue;
        }
        switch (op.plain) {
        case PL_COUNT4: rds_count4_step(g); changed = 1; break;
        case PL_INT: changed |= rds_int_step(op, g, v); break;
        default: changed |= rds_dbl_step(op, g, v); break;
        }
    }
    return changed;
}

// rds_group_apply without states in bitmaps: the input's are the column
// descriptors', the group row's all values.
[[gnu::always_inline]] inline int rds_group_apply_plain(const RdsGroupOps* o, RDS* rds, const char* in, char* grp) {
    return rds_group_apply_desc<false>(o, rds, in, grp, nullptr);
}
