// Keys of a search operator: the open bounds by column type, one key part
// built from a value, the bound comparison, and the lower and upper keys
// worked out from the conditions of each key part.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "platform/data/floatrep.h"
#include "platform/log/log.h"
#include "platform/vmc/vmc.h"
#include "qp/qp_dump.h"
#include "qp/qp_eval.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_state.h"
#include "qp/search/qs_srch.h"
#include "qp/search/qs_srch_int.h"

namespace {

// The limits of the numeric types: [type][0 min, 1 max], as key bytes.
struct TypeLimits {
    // In each array index 0 is the minimum and 1 the maximum, held as the bytes a key carries, so
    // qs_type_limit copies them without conversion.
    char chr[2];
    char sht[2][2];
    char lng[2][4];
    char flt[2][4];
    char dbl[2][8];
};
TypeLimits limits;

// Low byte first whatever the host's own order: 0x749dc5ae becomes ae c5 9d 74.
void put_bits32(char* p, uint32_t bits) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}
void put_bits64(char* p, uint64_t bits) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}

// Runs before the casts in build_key, because converting a double outside the target integer's
// range is undefined in C++.
double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// DATE and TIME come out as LONG, matching the way build_key stores them.
const char* type_word(int type) {
    switch (type) {
    case DBS_T_CHAR: return "CHAR";
    case DBS_T_SHORT: return "SHORT";
    case DBS_T_FLOAT: return "FLOAT";
    case DBS_T_DOUBLE: return "DOUBLE";
    case DBS_T_STRING: case DBS_T_TSTRING: return "STRING";
    default: return "LONG";
    }
}

// A value of the wrong kind: logged, and the search fails (a part left as
// it was would search over a stale key).
int wrong_kind(const QPoperand* v, const dbs_column* column) {
    qp_trace(0, "Illegal condition at %s:%d\n", "build_key", __LINE__);
    log_mesg(__FILE__, __LINE__, "build_key", 0, "Wrong QPoperand type %d assigned to %s (column %s)", v->kind,
             type_word(column->type), column->name);
    qs_error("Wrong QPoperand type %d assigned to %s (column %s)", v->kind, type_word(column->type), column->name);
    return -1;
}

}  // namespace

// Has to run before limits is read; qs_type_limit sees to that itself. A repeated call writes the
// same bytes again.
void qs_init_type_limits(void) {
    limits.chr[0] = 0;
    limits.chr[1] = 127;
    dbs_row_put_short(limits.sht[0], -32768);
    dbs_row_put_short(limits.sht[1], 32767);
    dbs_row_put_long(limits.lng[0], INT32_MIN);
    dbs_row_put_long(limits.lng[1], INT32_MAX);
    put_bits32(limits.flt[0], 0xf49dc5aeu);
    put_bits32(limits.flt[1], 0x749dc5aeu);
    put_bits64(limits.dbl[0], 0xcfb61bcca71196a7ull);
    put_bits64(limits.dbl[1], 0x4fb61bcca71196a7ull);
}

// Fills the open side of a key part: with just a lower bound on a SHORT column, the upper key gets
// the bytes of 32767. Returns -1 for a type without limits, which part_bounds turns into an error.
int qs_type_limit(const dbs_column* column, int which, char* pos) {
    // The initialiser of a local static runs once, on the first call, even with several threads.
    static const bool ready = (qs_init_type_limits(), true);
    (void)ready;
    const int width = dbs_column_total_size(column);
    switch (column->type) {
    case DBS_T_CHAR: memset(pos, limits.chr[which], static_cast<size_t>(width)); return 0;
    case DBS_T_SHORT: memcpy(pos, limits.sht[which], 2); return 0;
    case DBS_T_LONG: case DBS_T_DATE: case DBS_T_TIME: memcpy(pos, limits.lng[which], 4); return 0;
    case DBS_T_FLOAT: memcpy(pos, limits.flt[which], 4); return 0;
    case DBS_T_DOUBLE: memcpy(pos, limits.dbl[which], 8); return 0;
    case DBS_T_STRING: VmcStringSetUltim(which ? VMC_ULTIM_SB_DB_MAX : VMC_ULTIM_SB_DB_MIN, pos, width); return 0;
    case DBS_T_TSTRING: VmcStringSetUltim(which ? VMC_ULTIM_MB_DB_MAX : VMC_ULTIM_MB_DB_MIN, pos, width); return 0;
    default: return -1;
    }
}

// Writes one value at *pos in the column's stored form. Returns 0 when written, 1 when the value
// is NULL or the evaluation gives a positive result, -1 on error. Numbers out of range are
// clamped, not refused: 70000 for a SHORT column is stored as 32767.
int build_key(QPoperand* value, const dbs_column* column, char** pos) {
    // Each way out below releases the scratch, and the normal one does so after the value's bytes
    // have been copied into the key.
    QpScratch scratch;
    qp_scratch_init(&scratch);
    QPoperand v{};
    int r = qp_eval_operand(&v, value, &scratch);
    if (r != 0) {
        qp_scratch_release(&scratch);
        return r < 0 ? -1 : 1;
    }
    if (v.kind == QP_NULL_VALUE) {
        qp_scratch_release(&scratch);
        return 1;
    }
    const int width = dbs_column_total_size(column);
    char* p = *pos;
    const bool lng = v.kind == QP_LONG, dbl = v.kind == QP_DOUBLE;
    // Stays 0 for other kinds; the numeric cases test lng and dbl before they use it.
    const double d = dbl ? v.value.d->value : lng ? v.value.l : 0;
    int result = 0;
    switch (column->type) {
    case DBS_T_CHAR:
        if (!lng && !dbl) result = wrong_kind(&v, column);
        else *p = static_cast<char>(static_cast<int>(clamp(d, 0, 127)));
        break;
    case DBS_T_SHORT:
        if (!lng && !dbl) result = wrong_kind(&v, column);
        else dbs_row_put_short(p, static_cast<int16_t>(clamp(d, -32768, 32767)));
        break;
    case DBS_T_LONG: case DBS_T_DATE: case DBS_T_TIME:
        // A LONG fits as it is; a double is clamped first and then loses its fraction, so 3.7
        // becomes 3.
        if (lng) dbs_row_put_long(p, v.value.l);
        else if (dbl) dbs_row_put_long(p, static_cast<int32_t>(clamp(d, -2147483648.0, 2147483647.0)));
        else result = wrong_kind(&v, column);
        break;
    case DBS_T_FLOAT:
        if (!lng && !dbl) result = wrong_kind(&v, column);
        else store_float_le(p, clamp(d, -9.999999999999e31, 9.999999999999e31));
        break;
    case DBS_T_DOUBLE:
        if (!lng && !dbl) result = wrong_kind(&v, column);
        else store_double_le(p, d);
        break;
    case DBS_T_STRING: case DBS_T_TSTRING: {
        if (v.kind != QP_STRING) {
            result = wrong_kind(&v, column);
            break;
        }
        // Cuts at the column width and pads with blanks: for width 5, "ab" becomes "ab" and three
        // blanks, "abcdefg" becomes "abcde".
        size_t n = strnlen(v.value.s, static_cast<size_t>(width));
        memcpy(p, v.value.s, n);
        memset(p + n, ' ', static_cast<size_t>(width) - n);
        break;
    }
    default:
        qp_trace(0, "Unimplemented type in build_key %d\n", column->type);
        qs_error("Unimplemented type in build_key %d", column->type);
        result = -1;
    }
    qp_scratch_release(&scratch);
    // The position moves past the part on success alone, by the full column width.
    if (result == 0) *pos = p + width;
    return result;
}

namespace {

// BC_LGT and BC_LGE bound from below, BC_ULT and BC_ULE from above; BC_LGT and BC_ULT leave the
// bound value itself out.
enum BoundClass { BC_EQ, BC_LGT, BC_LGE, BC_ULT, BC_ULE, BC_BAD };

// The REF operators count as equalities. BETWEEN has no class here because make_srch_oper_col
// splits it into a lower and an upper entry first.
BoundClass bound_class(int oper) {
    switch (oper) {
    case QP_EQ: case QP_REF_SKIP: case QP_REF_CLEAR: case QP_REF_SETUNREF: case QP_REF_CLRUNREF: return BC_EQ;
    case QP_GT: case QP_RGT: return BC_LGT;
    case QP_GE: case QP_RGE: return BC_LGE;
    case QP_LT: case QP_RLT: return BC_ULT;
    case QP_LE: case QP_RLE: return BC_ULE;
    default: return BC_BAD;
    }
}
bool is_lower(BoundClass c) { return c == BC_LGT || c == BC_LGE; }
bool is_exclusive(BoundClass c) { return c == BC_LGT || c == BC_ULT; }

// The evaluated values of a bound along its components.
struct BoundValues {
    // The first n entries are filled; null is set as soon as one component has no value.
    QPoperand v[DBS_DD_MAX_KEYPARTS];
    int n = 0;
    bool null = false;
};

// Sets null but does not reset it, so callers pass a fresh BoundValues.
int eval_bound(const SrchBound* b, BoundValues* out, QpScratch* s) {
    out->n = 0;
    for (; b && out->n < DBS_DD_MAX_KEYPARTS; b = b->next_comp) {
        QPoperand* v = &out->v[out->n];
        int r = qp_eval_operand(v, b->value, s);
        if (r < 0) return -1;
        if (r > 0 || v->kind == QP_NULL_VALUE) out->null = true;
        ++out->n;
    }
    return 0;
}

// a against b along components; a bound that runs out first is padded with
// the type maximum (> and <=) or minimum (>= and <).
int compare_values(const BoundValues& a, BoundClass ca, const BoundValues& b, BoundClass cb) {
    // The first differing component decides; the lengths matter only when the common components
    // are equal.
    int n = a.n < b.n ? a.n : b.n;
    for (int i = 0; i < n; ++i)
        if (int c = do_compare(&a.v[i], &b.v[i])) return c;
    if (a.n == b.n) return 0;
    auto pad_max = [](BoundClass c) { return c == BC_LGT || c == BC_ULE; };
    // Example: "> (5)" against ">= (5,3)" pads the short side to (5,max) and gives 1, while ">=
    // (5)" pads to (5,min) and gives -1. A short equality matches anything with its prefix.
    if (a.n < b.n) return ca == BC_EQ ? 0 : pad_max(ca) ? 1 : -1;
    return cb == BC_EQ ? 0 : pad_max(cb) ? -1 : 1;
}

// Does the new bound replace the current one: 1 replace, 0 keep, 2 they
// contradict. -1 for an operator that bounds nothing.
int compare_bounds(const SrchBound* nb, const SrchBound* cb, QpScratch* s, bool* null) {
    BoundClass cn = bound_class(nb->oper), cc = bound_class(cb->oper);
    if (cn == BC_BAD || cc == BC_BAD) {
        qs_error("Illegal bound operator %d", cn == BC_BAD ? nb->oper : cb->oper);
        return -1;
    }
    BoundValues a, b;
    if (eval_bound(nb, &a, s) < 0 || eval_bound(cb, &b, s) < 0) return -1;
    // Reported through the flag, with 0 as the result, so callers must look at null or have ruled
    // it out beforehand.
    if (a.null || b.null) {
        *null = true;
        return 0;
    }
    int c = compare_values(a, cn, b, cc);
    if (cn == BC_EQ && cc == BC_EQ) {
        // Two equalities contradict when a common component differs; otherwise the one with more
        // components wins.
        if (c) return 2;
        return a.n > b.n ? 1 : 0;  // the longer equality says more
    }
    if (cn == BC_EQ) {  // inside the current bound: replace; outside: contradiction
        // Against a current "> 5", a new "= 7" replaces it and "= 5" contradicts it; against ">=
        // 5", "= 5" replaces it.
        bool inside = is_lower(cc) ? (c > 0 || (c == 0 && !is_exclusive(cc))) : (c < 0 || (c == 0 && !is_exclusive(cc)));
        return inside ? 1 : 2;
    }
    if (cc == BC_EQ) {
        // The mirrored test: a new "> 5" leaves a current "= 7" in force, so the result is keep or
        // contradiction and not replace.
        bool inside = is_lower(cn) ? (c < 0 || (c == 0 && !is_exclusive(cn))) : (c > 0 || (c == 0 && !is_exclusive(cn)));
        return inside ? 0 : 2;
    }
    if (is_lower(cn) == is_lower(cc)) {
        // The sign is turned so that positive means narrower on both sides: "> 7" beats "> 5", and
        // "< 3" beats "< 5". At the same value the exclusive bound beats the inclusive one.
        int tighter = is_lower(cn) ? c : -c;
        if (tighter > 0) return 1;
        return tighter == 0 && is_exclusive(cn) && !is_exclusive(cc) ? 1 : 0;
    }
    // A lower bound against an upper one.
    int lower_vs_upper = is_lower(cn) ? c : -c;
    // ">= 5" with "<= 5" still leaves the value 5, but "> 5" with "<= 5" leaves nothing. Here 0
    // means the two can stand together.
    if (lower_vs_upper > 0 || (lower_vs_upper == 0 && (is_exclusive(cn) || is_exclusive(cc)))) return 2;
    return 0;
}

bool inclusive_lower(int oper) {
    return oper == QP_EQ || oper == QP_GE || oper == QP_RGE || oper == QP_BETWEEN || bound_class(oper) == BC_EQ;
}
bool inclusive_upper(int oper) {
    return oper == QP_EQ || oper == QP_LE || oper == QP_RLE || oper == QP_BETWEEN || bound_class(oper) == BC_EQ;
}

// PB_NULL and PB_CONFLICT are kept apart because a REF search goes on after a NULL, while a
// conflict ends any search without rows.
enum { PB_OK = 0, PB_NULL = 1, PB_CONFLICT = 2, PB_ERROR = -1 };

// Bounds of one part into the keys at lo and hi (hi NULL when shared).
int part_bounds(SrchPart* p, char* lo, char* hi, QpScratch* s) {
    // The choice is made afresh on every call, since the values may evaluate differently when the
    // same operator is keyed again.
    p->part_flags &= static_cast<uint8_t>(~(SP_LOWER_INCL | SP_UPPER_INCL));
    p->min = p->max = nullptr;
    bool null = false;
    // The first equality becomes minimum and maximum at once; later ones must agree with it or be
    // a longer form of it.
    for (SrchBound* e = p->equal; e; e = e->next) {
        if (!p->min) {
            BoundValues v;
            if (eval_bound(e, &v, s) < 0) return PB_ERROR;
            if (v.null) return PB_NULL;
            p->min = p->max = e;
            continue;
        }
        int r = compare_bounds(e, p->min, s, &null);
        if (r < 0) return PB_ERROR;
        if (null) return PB_NULL;
        if (r == 2) {
            qp_trace(0, "Conflict[%d] \n", 461);
            return PB_CONFLICT;
        }
        if (r == 1) p->min = p->max = e;
    }
    for (SrchBound* b = p->lower; b; b = b->next) {
        BoundValues v;
        if (eval_bound(b, &v, s) < 0) return PB_ERROR;
        if (v.null) return PB_NULL;
        // Upper bounds have not been looked at yet, so a maximum at this point comes from an
        // equality. The lower bound either fits it or contradicts it.
        if (p->max) {
            int r = compare_bounds(b, p->max, s, &null);
            if (r < 0) return PB_ERROR;
            if (r == 2) {
                qp_trace(0, "Conflict[%d] \n", 513);
                return PB_CONFLICT;
            }
        }
        if (!p->min) {
            p->min = b;
            continue;
        }
        int r = compare_bounds(b, p->min, s, &null);
        if (r < 0) return PB_ERROR;
        if (r == 2) return PB_CONFLICT;
        if (r == 1) p->min = b;
    }
    for (SrchBound* b = p->upper; b; b = b->next) {
        BoundValues v;
        if (eval_bound(b, &v, s) < 0) return PB_ERROR;
        if (v.null) return PB_NULL;
        // The minimum is now final, from an equality or the tightest lower bound. "> 7" followed
        // by "< 5" ends here as a conflict.
        if (p->min) {
            int r = compare_bounds(b, p->min, s, &null);
            if (r < 0) return PB_ERROR;
            if (r == 2) {
                qp_trace(0, "Conflict[%d] \n", 570);
                return PB_CONFLICT;
            }
        }
        if (!p->max) {
            p->max = b;
            continue;
        }
        int r = compare_bounds(b, p->max, s, &null);
        if (r < 0) return PB_ERROR;
        if (r == 2) return PB_CONFLICT;
        if (r == 1) p->max = b;
    }
    // A side without a bound keeps its flag clear.
    if (p->min && inclusive_lower(p->min->oper)) p->part_flags |= SP_LOWER_INCL;
    if (p->max && inclusive_upper(p->max->oper)) p->part_flags |= SP_UPPER_INCL;
    char* at = lo;
    // A side without a bound gets the type's limit. The position that build_key advances is a
    // local copy, as each part's place comes from qs_part_offset.
    int r = p->min ? build_key(p->min->value, p->column, &at) : qs_type_limit(p->column, 0, lo);
    if (r != 0) return r > 0 ? PB_NULL : PB_ERROR;
    if (hi) {
        at = hi;
        r = p->max ? build_key(p->max->value, p->column, &at) : qs_type_limit(p->column, 1, hi);
        if (r != 0) return r > 0 ? PB_NULL : PB_ERROR;
    }
    return PB_OK;
}

// When every part has an equality, the lower and upper keys would hold the same bytes, so one
// buffer can serve for both.
bool all_equal(const SrchOper* op) {
    for (int i = 0; i < op->nr_parts; ++i)
        if (!op->parts[i].equal) return false;
    return true;
}

}  // namespace

// Sums the widths of the parts in front: widths 4, 2 and 8 give offsets 0, 4 and 6, and part =
// nr_parts gives the whole length, 14.
int qs_part_offset(const SrchOper* op, int part) {
    int at = 0;
    for (int i = 0; i < part; ++i) at += dbs_column_total_size(op->parts[i].column);
    return at;
}

// May be called repeatedly on one operator: the buffer is allocated the first time, and the values
// are evaluated into it anew on each call.
int qs_srch_keys(SrchOper* op, QpView* view, uint32_t view_flags) {
    op->flags &= static_cast<uint16_t>(~SO_REF_NULL);
    if (op->mode == SM_SCAN) {
        // Without a chosen scan index, index 1 is taken. Once an index is set, later calls leave
        // it and the direction alone.
        if (!op->index) {
            int nr = op->table->scan_index > 0 ? op->table->scan_index : 1;
            op->index = op->table->dd ? dbs_dd_find_index(op->table->dd, nr) : nullptr;
            op->flags |= (view_flags & QV_DESCENDING) ? 0 : SO_ASCENDING;
        }
        op->flags |= SO_SCAN_START;
        return 0;
    }
    (void)view;
    if (!op->key_buf) {
        // With key_len 6 the buffer is 19 bytes: lower key at 6, upper key at 12. When shared it
        // is 13 bytes and both pointers stand at 6. The first key_len bytes are not filled here.
        op->key_len = qs_part_offset(op, op->nr_parts);
        const bool shared = all_equal(op);
        op->key_buf = static_cast<char*>(qp_alloc(op->key_len * (shared ? 2 : 3) + 1));
        if (!op->key_buf) return -1;
        op->lower_key = op->key_buf + op->key_len;
        op->upper_key = shared ? op->lower_key : op->lower_key + op->key_len;
    }
    const bool shared = op->upper_key == op->lower_key;
    // Equalities on all parts of an index without duplicates can match one row at most.
    if (op->mode >= SM_REF_SKIP || (shared && op->index && !op->index->dupl)) op->flags |= SO_ONE_ROW;
    op->flags &= static_cast<uint16_t>(~(SO_LOWER | SO_UPPER));
    QpScratch s;
    qp_scratch_init(&s);
    int result = 0;
    for (int i = 0; i < op->nr_parts; ++i) {
        SrchPart* p = &op->parts[i];
        const int at = qs_part_offset(op, i);
        int r = part_bounds(p, op->lower_key + at, shared ? nullptr : op->upper_key + at, &s);
        if (r == PB_ERROR) {
            result = -1;
            break;
        }
        if (r == PB_NULL) {
            // A REF search still counts as ready on NULL and carries SO_REF_NULL instead; any
            // other search cannot match a row with a NULL bound.
            if (op->mode >= SM_REF_SKIP) {
                op->flags |= SO_REF_NULL;
                for (int j = i; j < op->nr_parts; ++j) op->parts[j].part_state = SP_POSITION;
                break;
            }
            if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Srch: NULL value result\n");
            result = 1;
            break;
        }
        if (r == PB_CONFLICT) {
            if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Srch: No/Conflicting conditions\n");
            result = 1;
            break;
        }
        // Only parts without an equality mark the search as having a range side.
        if (!p->equal) {
            if (p->min) op->flags |= SO_LOWER;
            if (p->max) op->flags |= SO_UPPER;
        }
        p->part_state = SP_POSITION;
    }
    qp_scratch_release(&s);
    if (result != 0) return result;
    op->flags &= static_cast<uint16_t>(~SO_ASCENDING);
    const SrchPart& first = op->parts[0];
    // The view's direction comes first, then the index hint, then the default: ascending, unless
    // the first part has an upper bound only, as in "a < 10", which is read descending from its
    // bounded end.
    if (view_flags & (QV_ASCENDING | QV_DESCENDING)) {
        if (view_flags & QV_ASCENDING) op->flags |= SO_ASCENDING;
    } else if (op->flags & (SO_HINT_ASC | SO_HINT_DESC)) {
        if (op->flags & SO_HINT_ASC) op->flags |= SO_ASCENDING;
    } else if (!(first.max && !first.min)) {
        op->flags |= SO_ASCENDING;
    }
    if (qp_tracing(QPT_ERRORS)) {
        qp_trace(0, "Srch condition for %.8s:\n", op->table->name);
        qp_dump_srch_oper(op, 1);
    }
    return 0;
}
