// Evaluation, descriptors, printing and cloning of the arithmetic operators.
#include "sql/expr/sqlarith.h"

#include <cmath>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"

// Evaluates the binary arithmetic operators on integers, reals, dates, timestamps and intervals,
// and describes the type and nullability of their results. GetValueStore has to run before
// Evaluate, since it caches the operands' stores and the flags that Evaluate reads. Evaluate
// brings the operands up to date, and the operator's Compute picks its branch by the types found
// in the stores and writes the node's own result store, which the parent reads. Sums, differences
// and products of integer payloads wrap on overflow, while a real that does not fit an interval
// raises an error. SQLArithResultType and the descriptors state the same typing rules ahead of
// execution, so a change to one belongs in the others too.
#define ARITH_FILE "\\db\\lib\\sql\\rowsource\\sc\\sqlrsscarith"

namespace {

// Keeps the low 32 bits: 2147483648 becomes -2147483648.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Added as unsigned because signed overflow is undefined in C++; 2147483647 + 1 wraps to
// -2147483648.
int32_t Add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// The product of two 32-bit values fits into 64 bits, so bits are lost only in Wrap32: 65536 *
// 65536 gives 0.
int32_t Mul32(int32_t a, int32_t b) { return Wrap32(static_cast<int64_t>(a) * b); }
int64_t Add64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t Sub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t Mul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// A real truncated toward zero into 32 or 64 bits; outside the range (or
// NaN) the overflow error, never undefined behaviour.
int32_t Trunc32(double d) {
    // The lower bound lies one below the smallest integer because the fraction is cut off:
    // -2147483648.5 still becomes -2147483648. The test is negated so that NaN, which fails each
    // comparison, throws as well.
    if (!(d > -2147483649.0 && d < 2147483648.0)) throw SQLExDEDatetimeFieldOverflow();
    return static_cast<int32_t>(d);
}
int64_t Trunc64(double d) {
    // Here the lower bound is the smallest integer itself, as a double has no fractions at that
    // size. The upper bound is 2^63 and excluded, because the largest 64-bit integer has no exact
    // double.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) throw SQLExDEDatetimeFieldOverflow();
    return static_cast<int64_t>(d);
}

[[noreturn]] void Unexpected(int type) { sql_internal_error(ARITH_FILE, __LINE__, "Unexpected type %d", type); }

// The types whose payload the operators read as a 32-bit integer through GetInteger.
bool Is32(int t) { return t == ZSQL_INTEGER || t == ZSQL_DATE || t == ZSQL_INTERVAL_DAYS; }

}  // namespace

// Recognizes constant leaves alone. False therefore means "not known to be nonzero": an operator
// node for 2 + 3 gets false too.
bool SQLIsNonZeroConstant(SQLRSSCValueExpr* e) {
    if (e->IsIntegerConst()) return static_cast<SQLRSSCIntegerConst*>(e)->Value().GetInteger() != 0;
    if (auto* r = dynamic_cast<SQLRSSCRealConst*>(e)) return r->Value().GetReal() != 0;
    return false;
}

// The type of l op r, or 0 when the operator does not take the pair. A date minus a date is an
// interval of days, for example, while a date plus a date gives 0.
int SQLArithResultType(char op, int l, int r) {
    const int I = ZSQL_INTEGER, R = ZSQL_REAL, D = ZSQL_DATE, T = ZSQL_TIMESTAMP, ID = ZSQL_INTERVAL_DAYS,
              IS = ZSQL_INTERVAL_SECONDS;
    switch (op) {
    case '+':
        // The order of the operands counts: an integer plus a date is refused here, although a
        // date plus an integer is a date.
        if (l == I) return r == I ? I : r == R ? R : 0;
        if (l == R) return r == R || Is32(r) ? R : 0;
        if (l == D) return r == I || r == ID ? D : 0;
        if (l == T) return r == IS ? T : 0;
        if (l == ID) return r == D ? D : r == ID ? ID : 0;
        if (l == IS) return r == T ? T : r == IS ? IS : 0;
        return 0;
    case '-':
        if (l == I) return r == I ? I : r == R ? R : 0;
        if (l == R) return r == R || Is32(r) ? R : 0;
        // Unlike in '+', a plain integer is refused next to a date; it has to be an interval of
        // days. Compute of the subtraction rejects the same pair.
        if (l == D) return r == D ? ID : r == ID ? D : 0;
        if (l == T) return r == T ? IS : r == IS ? T : 0;
        if (l == ID) return Is32(r) ? ID : 0;
        if (l == IS) return r == IS || r == T ? IS : 0;
        return 0;
    case '*':
        if (l == I) return r == I ? I : r == R ? R : r == ID ? ID : r == IS ? IS : 0;
        if (l == R) return r == I || r == R ? R : r == ID ? ID : r == IS ? IS : 0;
        if (l == ID) return r == I || r == R ? ID : 0;
        if (l == IS) return r == I || r == R ? IS : 0;
        return 0;
    case '/':
        if (r != I && r != R) return 0;
        if (l == I || l == R) return R;
        if (l == ID) return ID;
        if (l == IS) return IS;
        return 0;
    // The divisor may also be a date or an interval of days, since Compute reads just its 32-bit
    // payload.
    case '%': return l == I && Is32(r) ? I : 0;
    default: return 0;
    }
}

// --- the shared body -------------------------------------------------------------

SQLRSSCBinaryOp::~SQLRSSCBinaryOp() {
    // The node owns both operands, so an expression must not hang below two operators at once.
    delete left;
    delete right;
}

void SQLRSSCBinaryOp::EstimateCost(double& a, double& b) {
    double la, lb, ra, rb;
    left->EstimateCost(la, lb);
    right->EstimateCost(ra, rb);
    a = la + ra;
    // The 1.0 is the operator's own share: over operands that report 0 for b, a + b + c comes to
    // 2.
    b = lb + rb + 1.0;
}

void SQLRSSCBinaryOp::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    left->CollectColumnRefs(level, mode, refs);
    right->CollectColumnRefs(level, mode, refs);
}

TruthValue SQLRSSCBinaryOp::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    TruthValue l = left->GetColumnDependence(level, ranges);
    // Once the left side is certain the right one is not asked, so ranges then lacks whatever the
    // right side would have added.
    if (l == TV_TRUE) return TV_TRUE;
    return TruthOr(l, right->GetColumnDependence(level, ranges));
}

void SQLRSSCBinaryOp::OptimizeSubqueries() {
    left->OptimizeSubqueries();
    right->OptimizeSubqueries();
}

// Prepares the operands first and keeps their store pointers, so Evaluate needs no lookups per
// row. The returned store is a member of this node and lives as long as the node does.
SQLValueStore* SQLRSSCBinaryOp::GetValueStore(SQLPrepareContext& context) {
    leftStore = left->GetValueStore(context);
    rightStore = right->GetValueStore(context);
    // Evaluate does not call a passive operand and just reads its store.
    leftPassive = SQLExprIsPassive(left);
    rightPassive = SQLExprIsPassive(right);
    // The operator's class is found out once here instead of for each row: 1 is add, 2 subtract, 3
    // multiply, and 0 stands for the others.
    integerOp = dynamic_cast<SQLRSSCAdd*>(this) ? 1 : dynamic_cast<SQLRSSCSubtract*>(this) ? 2
              : dynamic_cast<SQLRSSCMultiply*>(this) ? 3 : 0;
    arithmetic = integerOp || dynamic_cast<SQLRSSCDivide*>(this) || dynamic_cast<SQLRSSCModulo*>(this);
    return &result;
}

void SQLRSSCBinaryOp::Evaluate() {
    if (!leftPassive) left->Evaluate();
    // A NULL on the left settles the result before the right side is evaluated, so NULL / 0 is
    // NULL and not a division by zero. The right store may then still hold an earlier row's value.
    // A NULL on the right is not tested here but left to Combine.
    if (leftStore->IsNull()) {
        result.SetNull();
        return;
    }
    if (!rightPassive) right->Evaluate();
    Combine();
}

void SQLRSSCBinaryOp::Reset() {
    left->Reset();
    right->Reset();
}

// An operand may answer with a different node, so the returned pointers have to be stored. The
// cached stores are not renewed here; after a replacement GetValueStore must run again before
// Evaluate.
SQLRSSCValueExpr* SQLRSSCBinaryOp::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    left = left->Substitute(level, columns, parameters);
    right = right->Substitute(level, columns, parameters);
    return this;
}

void SQLRSSCBinaryOp::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags) log << String(PrintName()) << NewLine << Indent;
    left->Print();
    if (log.flags && NewLineBetween()) log << NewLine;
    right->Print();
    if (log.flags) log << Unindent << NewLine << String(")");
}

// Also fills l and r, whose types the callers read afterwards; it has to be called before they
// look at them. The result is nullable as soon as one operand is.
int SQLRSSCBinaryOp::NullableOf(ColumnDescriptor& l, ColumnDescriptor& r) {
    left->GetColumnDescriptor(l);
    right->GetColumnDescriptor(r);
    return TruthOr(l.nullable, r.nullable);
}

SQLRSSCValueExpr* SQLRSSCAdd::Clone(SQLCloneMap* map) { return CloneAs<SQLRSSCAdd>(map); }
SQLRSSCValueExpr* SQLRSSCSubtract::Clone(SQLCloneMap* map) { return CloneAs<SQLRSSCSubtract>(map); }
SQLRSSCValueExpr* SQLRSSCMultiply::Clone(SQLCloneMap* map) { return CloneAs<SQLRSSCMultiply>(map); }
SQLRSSCValueExpr* SQLRSSCDivide::Clone(SQLCloneMap* map) { return CloneAs<SQLRSSCDivide>(map); }
SQLRSSCValueExpr* SQLRSSCModulo::Clone(SQLCloneMap* map) { return CloneAs<SQLRSSCModulo>(map); }

// --- evaluation ---------------------------------------------------------------------

void SQLRSSCAdd::Compute(const SQLValueStore& l, const SQLValueStore& r) {
    int lt = l.GetType(), rt = r.GetType();
    switch (lt) {
    case ZSQL_INTEGER:
        if (rt == ZSQL_INTEGER) result.SetInteger(Add32(l.GetInteger(), r.GetInteger()));
        else if (rt == ZSQL_REAL) result.SetReal(l.GetInteger() + r.GetReal());
        else Unexpected(rt);
        break;
    case ZSQL_REAL: result.SetReal(l.GetReal() + r.GetReal()); break;  // r as a 32-bit integer unless REAL
    // An integer and an interval of days are both read as a 32-bit count of days: day 100 plus 5
    // is day 105.
    case ZSQL_DATE: result.SetDate(Add32(l.GetDate(), r.GetInteger())); break;
    case ZSQL_TIMESTAMP:
        // A 32-bit operand is read at its own width and then widened, as its store need not hold a
        // valid 64-bit payload.
        result.SetTimestamp(Add64(l.GetTimestamp(), Is32(rt) ? r.GetInteger() : r.GetIntervalSeconds()));
        break;
    case ZSQL_INTERVAL_DAYS:
        if (rt == ZSQL_DATE) result.SetDate(Add32(l.GetIntervalDays(), r.GetDate()));
        else if (rt == ZSQL_INTERVAL_DAYS) result.SetIntervalDays(Add32(l.GetIntervalDays(), r.GetIntervalDays()));
        else Unexpected(rt);
        break;
    case ZSQL_INTERVAL_SECONDS:
        if (rt == ZSQL_TIMESTAMP) result.SetTimestamp(Add64(l.GetIntervalSeconds(), r.GetTimestamp()));
        else if (rt == ZSQL_INTERVAL_SECONDS)
            result.SetIntervalSeconds(Add64(l.GetIntervalSeconds(), r.GetIntervalSeconds()));
        else Unexpected(rt);
        break;
    default: Unexpected(lt);
    }
}

void SQLRSSCSubtract::Compute(const SQLValueStore& l, const SQLValueStore& r) {
    int lt = l.GetType(), rt = r.GetType();
    switch (lt) {
    case ZSQL_INTEGER:
        if (rt == ZSQL_INTEGER) result.SetInteger(Sub32(l.GetInteger(), r.GetInteger()));
        else if (rt == ZSQL_REAL) result.SetReal(l.GetInteger() - r.GetReal());
        else Unexpected(rt);
        break;
    case ZSQL_REAL: result.SetReal(l.GetReal() - r.GetReal()); break;
    case ZSQL_DATE:
        // Two dates give the days between them, negative when the right one is later: day 3 minus
        // day 10 is -7.
        if (rt == ZSQL_DATE) result.SetIntervalDays(Sub32(l.GetDate(), r.GetDate()));
        else if (rt == ZSQL_INTERVAL_DAYS) result.SetDate(Sub32(l.GetDate(), r.GetIntervalDays()));
        else Unexpected(rt);
        break;
    case ZSQL_TIMESTAMP:
        if (rt == ZSQL_TIMESTAMP) result.SetIntervalSeconds(Sub64(l.GetTimestamp(), r.GetTimestamp()));
        else if (rt == ZSQL_INTERVAL_SECONDS) result.SetTimestamp(Sub64(l.GetTimestamp(), r.GetIntervalSeconds()));
        else Unexpected(rt);
        break;
    case ZSQL_INTERVAL_DAYS: result.SetIntervalDays(Sub32(l.GetIntervalDays(), r.GetInteger())); break;
    case ZSQL_INTERVAL_SECONDS:
        // Both 64-bit types are read through GetTimestamp, which relies on a timestamp and an
        // interval of seconds sharing one payload.
        result.SetIntervalSeconds(Sub64(l.GetIntervalSeconds(), Is32(rt) ? r.GetInteger() : r.GetTimestamp()));
        break;
    default: Unexpected(lt);
    }
}

void SQLRSSCMultiply::Compute(const SQLValueStore& l, const SQLValueStore& r) {
    int lt = l.GetType(), rt = r.GetType();
    switch (lt) {
    case ZSQL_INTEGER:
        if (rt == ZSQL_INTEGER) result.SetInteger(Mul32(l.GetInteger(), r.GetInteger()));
        else if (rt == ZSQL_REAL) result.SetReal(r.GetReal() * l.GetInteger());
        else if (rt == ZSQL_INTERVAL_DAYS) result.SetIntervalDays(Mul32(l.GetInteger(), r.GetIntervalDays()));
        else if (rt == ZSQL_INTERVAL_SECONDS) result.SetIntervalSeconds(Mul64(l.GetInteger(), r.GetIntervalSeconds()));
        else Unexpected(rt);
        break;
    // A real times an interval is cut toward zero, not rounded: 0.5 times 7 days is 3 days, and
    // 2.5 times -3 days is -7. Seconds pass through a double, so beyond 2^53 their lowest digits
    // can be lost.
    case ZSQL_REAL:
        if (rt == ZSQL_INTEGER || rt == ZSQL_REAL) result.SetReal(l.GetReal() * r.GetReal());
        else if (rt == ZSQL_INTERVAL_DAYS) result.SetIntervalDays(Trunc32(l.GetReal() * r.GetIntervalDays()));
        else if (rt == ZSQL_INTERVAL_SECONDS)
            result.SetIntervalSeconds(Trunc64(l.GetReal() * static_cast<double>(r.GetIntervalSeconds())));
        else Unexpected(rt);
        break;
    case ZSQL_INTERVAL_DAYS:
        if (rt == ZSQL_INTEGER) result.SetIntervalDays(Mul32(l.GetIntervalDays(), r.GetInteger()));
        else if (rt == ZSQL_REAL) result.SetIntervalDays(Trunc32(r.GetReal() * l.GetIntervalDays()));
        else Unexpected(rt);
        break;
    case ZSQL_INTERVAL_SECONDS:
        if (rt == ZSQL_INTEGER) result.SetIntervalSeconds(Mul64(l.GetIntervalSeconds(), r.GetInteger()));
        else if (rt == ZSQL_REAL)
            result.SetIntervalSeconds(Trunc64(r.GetReal() * static_cast<double>(l.GetIntervalSeconds())));
        else Unexpected(rt);
        break;
    default: Unexpected(lt);
    }
}

void SQLRSSCDivide::Compute(const SQLValueStore& l, const SQLValueStore& r) {
    int lt = l.GetType(), rt = r.GetType();
    // The types are checked before the zero test, which would otherwise read a payload that the
    // store does not hold.
    if (lt != ZSQL_INTEGER && lt != ZSQL_REAL && lt != ZSQL_INTERVAL_DAYS && lt != ZSQL_INTERVAL_SECONDS)
        Unexpected(lt);
    if (rt != ZSQL_INTEGER && rt != ZSQL_REAL) Unexpected(rt);
    // A real -0.0 compares equal to 0.0 and is refused as well.
    if (rt == ZSQL_INTEGER ? r.GetInteger() == 0 : r.GetReal() == 0.0) throw SQLExDEDivisionByZero();
    switch (lt) {
    case ZSQL_INTEGER:
    case ZSQL_REAL: result.SetReal(l.GetReal() / r.GetReal()); break;  // 7 / 2 is 3.5
    case ZSQL_INTERVAL_DAYS:
        if (rt == ZSQL_INTEGER) {
            // The one integer quotient that does not fit: -2147483648 / -1 would be 2147483648,
            // which is undefined behaviour in C++.
            if (l.GetIntervalDays() == INT32_MIN && r.GetInteger() == -1) throw SQLExDEDatetimeFieldOverflow();
            // Integer division cuts toward zero, as Trunc32 does in the other branch: 7 days
            // divided by 2 or by 2.0 are 3 days.
            result.SetIntervalDays(l.GetIntervalDays() / r.GetInteger());
        } else {
            result.SetIntervalDays(Trunc32(l.GetIntervalDays() / r.GetReal()));
        }
        break;
    default:  // ZSQL_INTERVAL_SECONDS
        if (rt == ZSQL_INTEGER) {
            // The 64-bit case of the same overflow.
            if (l.GetIntervalSeconds() == INT64_MIN && r.GetInteger() == -1) throw SQLExDEDatetimeFieldOverflow();
            result.SetIntervalSeconds(l.GetIntervalSeconds() / r.GetInteger());
        } else {
            result.SetIntervalSeconds(Trunc64(static_cast<double>(l.GetIntervalSeconds()) / r.GetReal()));
        }
        break;
    }
}

void SQLRSSCModulo::Compute(const SQLValueStore& l, const SQLValueStore& r) {
    if (l.GetType() != ZSQL_INTEGER) Unexpected(l.GetType());
    if (!Is32(r.GetType())) Unexpected(r.GetType());  // a 32-bit payload, never a stale one
    int32_t d = r.GetInteger();
    if (d == 0) throw SQLExDEDivisionByZero();
    // The remainder would be 0, but C++ leaves it undefined because the quotient overflows, so it
    // is reported as an overflow.
    if (l.GetInteger() == INT32_MIN && d == -1) throw SQLExDEDatetimeFieldOverflow();
    // The sign follows the left operand: -7 % 3 is -1, and 7 % -3 is 1.
    result.SetInteger(l.GetInteger() % d);
}

// --- descriptors ---------------------------------------------------------------------

namespace {
void Describe(ColumnDescriptor& out, int type, int nullable) { out.Init("", type, 0, 0, 1, nullable, 1); }
}  // namespace

void SQLRSSCAdd::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor l, r;
    int nullable = NullableOf(l, r);
    switch (l.type) {
    // For the pairs that SQLArithResultType accepts, the right type is the result's: integer +
    // real is a real, days + date a date, seconds + timestamp a timestamp. The pair itself is not
    // checked again here.
    case ZSQL_INTEGER: case ZSQL_INTERVAL_DAYS: case ZSQL_INTERVAL_SECONDS: Describe(out, r.type, nullable); break;
    case ZSQL_REAL: case ZSQL_DATE: case ZSQL_TIMESTAMP: Describe(out, l.type, nullable); break;
    default:
        sql_internal_error(ARITH_FILE, __LINE__, "Unexpected type '%s' in SQLRSSCAdd::GetColumnDescriptor",
                           SQLValueTypeIdent(l.type) ? SQLValueTypeIdent(l.type) : "?");
    }
}

void SQLRSSCSubtract::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor l, r;
    int nullable = NullableOf(l, r);
    switch (l.type) {
    case ZSQL_INTEGER: Describe(out, r.type, nullable); break;
    case ZSQL_REAL: Describe(out, ZSQL_REAL, nullable); break;
    // A date stays a date only when an interval of days is taken from it; otherwise the result is
    // the distance in days.
    case ZSQL_DATE: Describe(out, r.type == ZSQL_INTERVAL_DAYS ? ZSQL_DATE : ZSQL_INTERVAL_DAYS, nullable); break;
    case ZSQL_TIMESTAMP:
        Describe(out, r.type == ZSQL_INTERVAL_SECONDS ? ZSQL_TIMESTAMP : ZSQL_INTERVAL_SECONDS, nullable);
        break;
    case ZSQL_INTERVAL_DAYS: case ZSQL_INTERVAL_SECONDS: Describe(out, l.type, nullable); break;
    default: Unexpected(l.type);
    }
}

void SQLRSSCMultiply::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor l, r;
    int nullable = NullableOf(l, r);
    switch (l.type) {
    // An integer factor leaves the other side's type as it is: 3 times an interval of days is an
    // interval of days.
    case ZSQL_INTEGER: Describe(out, r.type, nullable); break;
    // A real times an interval is an interval, as its value is.
    case ZSQL_REAL: Describe(out, r.type == ZSQL_INTERVAL_DAYS || r.type == ZSQL_INTERVAL_SECONDS ? r.type : ZSQL_REAL, nullable); break;
    case ZSQL_INTERVAL_DAYS: case ZSQL_INTERVAL_SECONDS: Describe(out, l.type, nullable); break;
    default: Unexpected(l.type);
    }
}

void SQLRSSCDivide::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor l, r;
    int nullable = NullableOf(l, r);
    // An interval divided stays an interval, as its value does.
    Describe(out, l.type == ZSQL_INTERVAL_DAYS || l.type == ZSQL_INTERVAL_SECONDS ? l.type : ZSQL_REAL, nullable);
}

void SQLRSSCModulo::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor l, r;
    // The operand types play no part; the descriptors are fetched for their nullability.
    Describe(out, ZSQL_INTEGER, NullableOf(l, r));
}
