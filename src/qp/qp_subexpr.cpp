// Sub-expressions: arithmetic in 64 bits, text concatenation, parentheses,
// substrings and array elements; a result of constant operands is kept in
// the record for the rest of the query.
#include <cmath>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "qp/qp_eval.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_state.h"

namespace {

// Evaluates one sub-expression and, where its operands are constant, remembers the result.
// qp_eval_subexpr picks the routine by operator; that routine has qp_eval_operand evaluate the
// operands, then checks for NULL before it checks types, so a NULL operand makes the result NULL
// and not an error. New texts and doubles are placed in the caller's scratch and live until its
// release. A successful constant result is therefore copied by keep_result into longer-lived
// memory, and later calls return that copy without evaluating anything. Errors are recorded where
// they are found and come back as a nonzero return.
enum { ADD = 150, SUB = 151, MUL = 152, DIV = 153, MOD = 154, CAT = 155 };

void set_null(QPoperand* out) {
    out->kind = QP_NULL_VALUE;
    out->value.p = nullptr;
    out->oflags = 0;
}

int set_double(QPoperand* out, double v, int digits, QpScratch* s) {
    auto* d = static_cast<QpDoubleValue*>(qp_scratch_alloc(s, sizeof(QpDoubleValue)));
    if (!d) {
        qs_error("No memory for a double");
        return -1;
    }
    // The digit count is kept in one byte; QP_NO_DIGITS (255) is the largest value that fits and
    // passes through unchanged.
    d->digits = static_cast<uint8_t>(digits);
    d->rounding = 1;
    d->value = v;
    out->kind = QP_DOUBLE;
    out->value.d = d;
    out->oflags = 0;
    return 0;
}

bool numeric(const QPoperand& v) { return v.kind == QP_LONG || v.kind == QP_DOUBLE; }

// Two longs: 64-bit arithmetic; a result outside 32 bits becomes an exact
// double of long digits, so nothing wraps and nothing traps.
int long_arith(int oper, int64_t a, int64_t b, QPoperand* out, QpScratch* s) {
    // Both operands come from 32-bit longs, so even the largest product, 2^62, fits in r.
    int64_t r = 0;
    switch (oper) {
    case ADD: r = a + b; break;
    case SUB: r = a - b; break;
    case MUL: r = a * b; break;
    case MOD:
        // Tested first because % by zero is undefined in C++.
        if (b == 0) {
            qs_error("Modulo 0 in expression");
            return -1;
        }
        // The result takes the sign of the dividend: -7 modulo 3 gives -1.
        r = a % b;
        break;
    }
    // 2147483647 + 1 gives 2147483648, which leaves the long range and is returned as a QP_DOUBLE.
    if (r < INT32_MIN || r > INT32_MAX) return set_double(out, static_cast<double>(r), QP_LONG_DIGITS, s);
    out->kind = QP_LONG;
    out->value.l = static_cast<int32_t>(r);
    out->oflags = 0;
    return 0;
}

// Two longs stay in integer arithmetic except for DIV; every other numeric pair is computed in
// doubles.
int arith(QpSubexpr* sub, QPoperand* out, QpScratch* s) {
    QPoperand a{}, b{};
    if (!sub->op[0] || !sub->op[1]) {
        qs_error("Missing operand of '%s'", sub->oper == ADD ? "+" : "arithmetic");
        return -1;
    }
    if (qp_eval_operand(&a, sub->op[0], s) != 0 || qp_eval_operand(&b, sub->op[1], s) != 0) return -1;
    // This comes before the type and zero checks, so NULL / 0 is NULL and records no error.
    if (a.kind == QP_NULL_VALUE || b.kind == QP_NULL_VALUE) {
        set_null(out);
        return 0;
    }
    if (!numeric(a) || !numeric(b)) {
        qs_error("Expected numeric types in expression (%d, %d)", a.kind, b.kind);
        return -1;
    }
    // DIV is kept out so that a quotient keeps its fraction: 7 / 2 goes through doubles and gives
    // 3.5.
    if (a.kind == QP_LONG && b.kind == QP_LONG && sub->oper != DIV)
        return long_arith(sub->oper, a.value.l, b.value.l, out, s);
    int da = 0, db = 0;
    double x = get_dbl_value(&a, &da), y = get_dbl_value(&b, &db), r = 0;
    switch (sub->oper) {
    case ADD: r = x + y; break;
    case SUB: r = x - y; break;
    case MUL: r = x * y; break;
    case DIV:
        if (y == 0) {
            qs_error("Divide by 0 in expression");
            return -1;
        }
        r = x / y;
        break;
    case MOD:
        // The divisor is tested after truncation, as it is used below: 0.5 counts as 0 here, and
        // fmod by zero would give a NaN.
        if (std::trunc(y) == 0) {
            qs_error("Modulo 0 in expression");
            return -1;
        }
        // Both sides lose their fraction first: 7.9 modulo 3.2 is 7 modulo 3, which is 1.
        r = std::fmod(std::trunc(x), std::trunc(y));
        break;
    }
    // The less precise side decides: a long (6 digits) with a double of 2 digits gives 2.
    // QP_NO_DIGITS, being 255, survives only when both sides have it.
    return set_double(out, r, da < db ? da : db, s);
}

int concat(QpSubexpr* sub, QPoperand* out, QpScratch* s) {
    QPoperand a{}, b{};
    if (!sub->op[0] || !sub->op[1]) {
        qs_error("Missing operand of '&'");
        return -1;
    }
    if (qp_eval_operand(&a, sub->op[0], s) != 0 || qp_eval_operand(&b, sub->op[1], s) != 0) return -1;
    if (a.kind == QP_NULL_VALUE || b.kind == QP_NULL_VALUE) {
        set_null(out);
        return 0;
    }
    // Numbers are not converted to text; both sides must already be strings.
    if (a.kind != QP_STRING || b.kind != QP_STRING) {
        qs_error_output("Expected string type\n");
        return -1;
    }
    size_t m = strlen(a.value.s), n = strlen(b.value.s);
    auto* text = static_cast<char*>(qp_scratch_alloc(s, static_cast<int32_t>(m + n + 1)));
    if (!text) {
        qs_error("No memory for a text of %zu bytes", m + n);
        return -1;
    }
    memcpy(text, a.value.s, m);
    // n + 1 bytes take the terminating NUL of the second text along.
    memcpy(text + m, b.value.s, n + 1);
    out->kind = QP_STRING;
    out->value.s = text;
    out->oflags = 0;
    return 0;
}

// Bytes of the character at p (a Vmc character is 0x9B and three bytes).
int char_bytes(const char* p) {
    // The cast matters where char is signed: there the byte 0x9B would read as a negative number
    // and never match.
    if (static_cast<unsigned char>(*p) != 0x9B) return 1;
    // A character cut off by the end of the text counts only the bytes it has, so callers stepping
    // by this result stop on the NUL and not behind it.
    for (int i = 1; i < 4; ++i)
        if (!p[i]) return i;
    return 4;
}

// length characters of text from character start (counted from 1); a start
// at or below 0 counts as 1, a negative length as 0.
int substring(const char* text, int32_t start, int32_t length, QPoperand* out, QpScratch* s) {
    if (start < 1) start = 1;
    if (length < 0) length = 0;
    const char* p = text;
    // Stops at the end of the text, so a start past the last character yields an empty string. For
    // "abcdef" with start 3 and length 2, p stops at "c" and e at "e", giving "cd".
    for (int32_t i = 1; i < start && *p; ++i) p += char_bytes(p);
    const char* e = p;
    for (int32_t i = 0; i < length && *e; ++i) e += char_bytes(e);
    auto* copy = static_cast<char*>(qp_scratch_alloc(s, static_cast<int32_t>(e - p) + 1));
    if (!copy) {
        qs_error("No memory for a substring");
        return -1;
    }
    // No NUL is written here: the extra byte allocated above is already zero, because
    // qp_scratch_alloc returns zero-filled memory.
    memcpy(copy, p, static_cast<size_t>(e - p));
    out->kind = QP_STRING;
    out->value.s = copy;
    out->oflags = 0;
    return 0;
}

// Finds the column behind an operand, directly or as the first column of a QP_INDEX_COL. Null
// tells indexing to evaluate the operand as an ordinary value.
QpColRef* column_of(QPoperand* op) {
    if (!op) return nullptr;
    if (op->kind == QP_COLREF) return op->value.colref;
    if (op->kind == QP_INDEX_COL) {
        QPoperand** cols = qp_cost_record_cols(op);
        return cols && cols[0] && cols[0]->kind == QP_COLREF ? cols[0]->value.colref : nullptr;
    }
    return nullptr;
}

// A reference without a column record is not text, so its first index part is taken as an element
// number.
bool text_column(const QpColRef* ref) {
    if (!ref->column) return false;
    int type = dbs_column_value_type(ref->column);
    return type == DBS_T_STRING || type == DBS_T_TSTRING;
}

// The meaning of the parts depends on op[0]. For a text column they are start, array element and
// length; for another column the first is the array element and the others are refused; for a
// value that is not a column, start and length apply.
int indexing(QpSubexpr* sub, QPoperand* out, QpScratch* s) {
    int32_t part[4] = {0, 0, 0, 0};
    bool given[4] = {false, false, false, false};
    for (int i = 1; i < 4; ++i) {
        if (!sub->op[i]) continue;
        QPoperand v{};
        if (qp_eval_operand(&v, sub->op[i], s) != 0) return -1;
        // The first NULL part ends the evaluation, before later parts are evaluated or op[0] is
        // looked at.
        if (v.kind == QP_NULL_VALUE) {
            set_null(out);
            return 0;
        }
        if (!numeric(v)) {
            qs_error("Expected a number in '(,,)', found type %d", v.kind);
            return -1;
        }
        // Fractions are cut off, so an index of 2.9 means 2.
        part[i] = get_bs4_value(&v);
        given[i] = true;
    }
    if (!sub->op[1]) {
        qs_error("'(,,)' without start or index");
        return -1;
    }
    QpColRef* ref = column_of(sub->op[0]);
    if (ref && !text_column(ref)) {
        if (given[2] || given[3]) {
            qs_error("Too much indexing parts for %s", qp_colref_name(ref));
            return -1;
        }
        return qp_col_value(part[1], ref, s, out);
    }
    QPoperand v{};
    // A text column is read at the element given, or at 0 when there is none; the substring is
    // then taken from that element.
    int r = ref ? qp_col_value(given[2] ? part[2] : 0, ref, s, &v) : qp_eval_operand(&v, sub->op[0], s);
    if (r != 0) return r;
    if (v.kind == QP_NULL_VALUE) {
        set_null(out);
        return 0;
    }
    if (v.kind != QP_STRING) {
        qs_error("'(,,)' on a value of type %d", v.kind);
        return -1;
    }
    return substring(v.value.s, part[1], given[3] ? part[3] : 0, out, s);
}

// Declared ahead because const_operand and const_sub call each other.
bool const_sub(const QpSubexpr* sub);

bool const_operand(const QPoperand* op) {
    // An absent operand does not prevent keeping, since index parts may be left out.
    if (!op) return true;
    switch (op->kind) {
    case QP_STRING: case QP_LONG: case QP_DOUBLE: return true;
    case QP_BINDVAR: return (op->oflags & QO_LITERAL) != 0;
    // A nested sub-expression counts only as parentheses round a constant. So 1 + (2) qualifies as
    // a whole, while in (1 + 2) only the inner sum does.
    case QP_SUBEXPR: return op->value.sub->oper == QP_PAREN && const_sub(op->value.sub);
    default: return false;
    }
}

bool const_sub(const QpSubexpr* sub) {
    if (sub->oper == QP_RNG) return false;
    if (sub->oper == QP_PAREN) return const_operand(sub->op[0]);
    const int n = sub->oper == QP_INDEXING ? 4 : 2;
    for (int i = 0; i < n; ++i)
        if (!const_operand(sub->op[i])) return false;
    return true;
}

// Copies what value points to, since a text or double in the scratch is gone after its release. A
// long or NULL is complete with the plain structure copy.
void keep_result(QpSubexpr* sub, const QPoperand* value) {
    if (sub->cached) {
        qp_illegal("qp_subexpr", __LINE__);
        return;
    }
    auto* cache = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    if (!cache) return;  // not kept: computed again next time
    *cache = *value;
    if (value->kind == QP_STRING) {
        cache->value.s = qp_strdup(value->value.s);
        if (!cache->value.s) return;
    } else if (value->kind == QP_DOUBLE) {
        auto* d = static_cast<QpDoubleValue*>(qp_alloc(sizeof(QpDoubleValue)));
        if (!d) return;
        *d = *value->value.d;
        cache->value.d = d;
    }
    // Set only once the copy is complete. The returns above leave cached at 0, so running out of
    // memory merely means computing again.
    sub->cache = cache;
    sub->cached = 1;
}

}  // namespace

// A kept result is handed out as a shallow copy: its text or double still belongs to the cache and
// is shared by all callers, so it must not be modified.
int qp_eval_subexpr(QpSubexpr* sub, QPoperand* out, QpScratch* scratch) {
    if (sub->cached) {
        *out = *sub->cache;
        return 0;
    }
    int r;
    switch (sub->oper) {
    case ADD: case SUB: case MUL: case DIV: case MOD: r = arith(sub, out, scratch); break;
    case CAT: r = concat(sub, out, scratch); break;
    case QP_PAREN:
        if (!sub->op[0]) {
            qs_error("Empty parentheses");
            return -1;
        }
        r = qp_eval_operand(out, sub->op[0], scratch);
        break;
    case QP_INDEXING: r = indexing(sub, out, scratch); break;
    default:
        qp_trace(0, "Unimplemented operator type %d in subexpr\n", sub->oper);
        qs_set_errno(215);
        return -1;
    }
    // Failures are not kept and are evaluated anew each time. Without a current query there is
    // nothing to hold the copy.
    if (r == 0 && qps_current && const_sub(sub)) keep_result(sub, out);
    return r;
}
