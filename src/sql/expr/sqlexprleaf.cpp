// The leaf value expressions.
#include "sql/expr/sqlexprleaf.h"

#include <cstring>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlrsfetch.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/expr/sqlpreparecontext.h"

// The source name given to sql_internal_error below, together with the line number in this file.
#define LEAF_FILE "\\db\\lib\\sql\\rowsource\\sc\\sqlrsscvalueexpr"

// --- constants ----------------------------------------------------------------

void SQLRSSCConstant::GetColumnDescriptor(ColumnDescriptor& result) {
    int type = resultValue.GetType();
    // Only strings and raw values report a length; the other types give 0.
    bool bytes = type == ZSQL_STRING || type == ZSQL_RAW;
    // A single byte of 155 anywhere in a string sets the multi-byte flag. Raw values are not
    // searched, and the length bounds the search, so an embedded zero byte does not end it.
    bool mb = type == ZSQL_STRING && memchr(resultValue.GetString(), 155, resultValue.GetLength()) != nullptr;
    result.Init("", type, bytes ? resultValue.GetLength() : 0, mb ? 1 : 0, 1, TV_FALSE, 1);
}

void SQLRSSCConstant::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String(PrintName());
    resultValue.Print();
    log << String(")");
}

SQLRSSCStringConst::SQLRSSCStringConst(uint32_t length, const char* bytes) { resultValue.SetString(length, bytes); }
SQLRSSCRawConst::SQLRSSCRawConst(uint32_t length, const void* bytes) { resultValue.SetRaw(length, bytes); }

bool SQLRSSCStringConst::EqualsStringConst(SQLRSSCStringConst* o) {
    // The lengths are compared first, which keeps memcmp inside both buffers. The match is byte
    // for byte, without blank padding or case folding: 'a' and 'a ' differ.
    return o->resultValue.GetLength() == resultValue.GetLength() &&
           memcmp(o->resultValue.GetString(), resultValue.GetString(), resultValue.GetLength()) == 0;
}
bool SQLRSSCRawConst::EqualsRawConst(SQLRSSCRawConst* o) { return o->resultValue.Compare(resultValue, EQUAL) == TV_TRUE; }
bool SQLRSSCIntegerConst::EqualsIntegerConst(SQLRSSCIntegerConst* o) {
    return o->resultValue.GetInteger() == resultValue.GetInteger();
}
// Plain floating-point equality: 0.0 equals -0.0, and two NaN constants are never equal.
bool SQLRSSCRealConst::EqualsRealConst(SQLRSSCRealConst* o) { return o->resultValue.GetReal() == resultValue.GetReal(); }
bool SQLRSSCDateConst::EqualsDateConst(SQLRSSCDateConst* o) { return o->resultValue.GetDate() == resultValue.GetDate(); }
bool SQLRSSCTimestampConst::EqualsTimestampConst(SQLRSSCTimestampConst* o) {
    return o->resultValue.GetTimestamp() == resultValue.GetTimestamp();
}

// Constants refer to no other node, so cloning them makes no use of the map; the copy is built
// from the value alone.
SQLRSSCValueExpr* SQLRSSCStringConst::Clone(SQLCloneMap*) {
    return new SQLRSSCStringConst(resultValue.GetLength(), resultValue.GetString());
}
SQLRSSCValueExpr* SQLRSSCRawConst::Clone(SQLCloneMap*) {
    return new SQLRSSCRawConst(resultValue.GetLength(), resultValue.GetBytes());
}
SQLRSSCValueExpr* SQLRSSCIntegerConst::Clone(SQLCloneMap*) { return new SQLRSSCIntegerConst(resultValue.GetInteger()); }
SQLRSSCValueExpr* SQLRSSCRealConst::Clone(SQLCloneMap*) { return new SQLRSSCRealConst(resultValue.GetReal()); }
SQLRSSCValueExpr* SQLRSSCDateConst::Clone(SQLCloneMap*) { return new SQLRSSCDateConst(resultValue.GetDate()); }
SQLRSSCValueExpr* SQLRSSCTimestampConst::Clone(SQLCloneMap*) {
    return new SQLRSSCTimestampConst(resultValue.GetTimestamp());
}

// --- reinterpretation -----------------------------------------------------------

SQLRSSCReinterpretCast::SQLRSSCReinterpretCast(SQLRSSCValueExpr* op, int type) : operand(op), castType(type) {}

void SQLRSSCReinterpretCast::EstimateCost(double& a, double& b) {
    operand->EstimateCost(a, b);
    b += 1;
}

void SQLRSSCReinterpretCast::Accept(SQLVisitor& v) {
    operand->Accept(v);
    v.Visit(this);
}

void SQLRSSCReinterpretCast::GetColumnDescriptor(ColumnDescriptor& result) {
    ColumnDescriptor o;
    operand->GetColumnDescriptor(o);
    // Only the nullability comes from the operand. The result is always a scalar of castType,
    // whatever length or depth the operand has.
    result.Init("", castType, 0, 0, 1, o.nullable, 1);
}

SQLValueStore* SQLRSSCReinterpretCast::GetValueStore(SQLPrepareContext& context) {
    // Evaluate reads the operand through this pointer, so the node must be bound before it is
    // evaluated.
    operandValue = operand->GetValueStore(context);
    return &resultValue;
}

// Takes a number as the raw count behind a date, timestamp or interval, without converting units:
// integer 10 cast to ZSQL_INTERVAL_DAYS is ten days. NULL stays NULL, and a count that the target
// cannot hold raises the overflow error.
void SQLRSSCReinterpretCast::Evaluate() {
    operand->Evaluate();
    if (operandValue->IsNull()) {
        resultValue.SetNull();
        return;
    }
    int64_t v;
    if (operandValue->GetType() == ZSQL_INTEGER) v = operandValue->GetInteger();
    else if (operandValue->GetType() == ZSQL_REAL) {
        double d = operandValue->GetReal();
        // Beyond the 64-bit range (or NaN) no limit below can hold it.
        if (!(d > -9.2e18 && d < 9.2e18)) throw SQLExDEDatetimeFieldOverflow();
        // Cuts the fraction off toward zero, so 2.9 gives 2 and -2.9 gives -2. The test above has
        // to come first, because converting a double outside the 64-bit range is undefined in C++.
        v = static_cast<int64_t>(d);
    } else
        sql_internal_error(LEAF_FILE, __LINE__, "Unexpected type %d", operandValue->GetType());
    switch (castType) {
    case ZSQL_DATE:
        // No lower bound, but the day number is 32 bits: a value below its
        // range is refused rather than wrapped.
        if (v > 3652059 || v < INT32_MIN) throw SQLExDEDatetimeFieldOverflow();
        // The cast loses nothing, since the test leaves only INT32_MIN to 3652059, both ends
        // included.
        resultValue.SetDate(static_cast<int32_t>(v));
        break;
    // Timestamps, like the interval in seconds below, take v in its full width, so no narrowing
    // test is needed.
    case ZSQL_TIMESTAMP: resultValue.SetTimestamp(v); break;
    case ZSQL_INTERVAL_DAYS:
        // The day count is 32 bits wide: 2147483647 is accepted and 2147483648 is refused.
        if (v > INT32_MAX || v < INT32_MIN) throw SQLExDEDatetimeFieldOverflow();
        resultValue.SetIntervalDays(static_cast<int32_t>(v));
        break;
    case ZSQL_INTERVAL_SECONDS: resultValue.SetIntervalSeconds(v); break;
    default: sql_internal_error(LEAF_FILE, __LINE__, "Unexpected type %d", castType);
    }
}

bool SQLRSSCReinterpretCast::EqualsReinterpretCast(SQLRSSCReinterpretCast* o) {
    // The target type is part of the identity: the same operand cast to a date and to an interval
    // makes two different expressions.
    return o->castType == castType && o->operand->Equals(operand);
}

SQLRSSCValueExpr* SQLRSSCReinterpretCast::Substitute(int32_t level, List<int>& columns,
                                                     List<SQLParameter*>& parameters) {
    // A column reference deletes itself when it is replaced, so the old operand pointer must not
    // be used after this call.
    operand = operand->Substitute(level, columns, parameters);
    return this;
}

void SQLRSSCReinterpretCast::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags) log << String("ReinterpretCast(");
    operand->Print();
    if (log.flags == 0) return;
    log << String(", castType=");
    SQLValueStore::TypeName(log, castType);
    log << String(")");
}

SQLRSSCValueExpr* SQLRSSCReinterpretCast::Clone(SQLCloneMap* map) {
    SQLRSSCValueExpr* op = operand->Clone(map);
    try {
        return new SQLRSSCReinterpretCast(op, castType);
    } catch (...) {
        // The new node would have owned the cloned operand; when it cannot be made, the operand is
        // released here.
        delete op;
        throw;
    }
}

// --- column reference -------------------------------------------------------------

SQLRSSCColumnRef::SQLRSSCColumnRef(const ColumnDescriptor& d, int32_t index, int32_t outer)
    : columnIndex(index), outerLevel(outer), descriptor(d) {}

void SQLRSSCColumnRef::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    // The sum places the reference relative to the level the caller asks about: 0 is that level,
    // below 0 is further out. Mode 0 gathers the outer references and mode 1 those of the level
    // itself. With outerLevel -1, level 0 gives -1 (mode 0) and level 1 gives 0 (mode 1).
    int32_t at = outerLevel + level;
    // The list receives the node itself and not a copy; it stays owned by its tree, and a later
    // Substitute may delete it.
    if ((mode == 0 && at < 0) || (mode == 1 && at == 0)) refs.Append(this);
}

TruthValue SQLRSSCColumnRef::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    // ranges describes the columns of one level only, so nothing can be said about a reference to
    // another level.
    if (level + outerLevel != 0) return TV_UNKNOWN;
    // An array column is answered before ranges is looked at: it does not count as NULL even when
    // its index lies in a range.
    if (descriptor.depth != 1) return TV_FALSE;
    for (int more = ranges.First(); more; more = ranges.Next()) {
        const Interval<int>& r = *ranges.Current();
        // Both ends belong to the range: 2 to 4 covers columns 2, 3 and 4.
        if (columnIndex >= r.low && columnIndex <= r.high) return TV_TRUE;
    }
    return TV_UNKNOWN;
}

SQLValueStore* SQLRSSCColumnRef::GetValueStore(SQLPrepareContext& context) {
    // outerLevel is zero or negative in a valid tree and counts outward from the innermost level:
    // with a top level of 2, -1 reads level 1.
    int32_t level = context.TopLevel() + outerLevel;
    SQLValueStore** stores = context.LevelStores(level);
    if (!stores || columnIndex < 0 || columnIndex >= context.LevelCount(level))
        throw SQLExInvalidExecTree(String("column reference outside its row"));
    // Hands out the row's own store and not a copy, so a new value written there is seen by the
    // expressions bound to it. The store has to outlive this binding.
    currentValue = stores[columnIndex];
    return currentValue;
}

// Turns a reference to a listed column into a parameter reference. The two lists run in parallel:
// with columns 3, 5 and parameters p, q, column 5 becomes a reference to q. The first match
// counts, and the walk ends with the shorter list.
SQLRSSCValueExpr* SQLRSSCColumnRef::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    if (level + outerLevel != 0) return this;
    int more = columns.First();
    int morep = parameters.First();
    for (; more && morep; more = columns.Next(), morep = parameters.Next()) {
        if (*columns.Current() == columnIndex) {
            // Built before the old node is deleted, so a failed allocation leaves the tree as it
            // was.
            SQLRSSCValueExpr* replacement = new SQLRSSCParameterRef(*parameters.Current());
            // After this the caller's pointer is dead, which is why each parent stores what
            // Substitute returns.
            delete this;
            return replacement;
        }
    }
    return this;
}

void SQLRSSCColumnRef::PrintAs(const char* name) {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String(name) << outerLevel << String(",") << columnIndex;
    if (log.flags & SQL_TRACE_COLUMNS) {
        log << String(",");
        descriptor.Dump();
    }
    log << String(")");
}

SQLRSSCValueExpr* SQLRSSCColumnRef::Clone(SQLCloneMap*) {
    return new SQLRSSCColumnRef(descriptor, columnIndex, outerLevel);
}

void SQLRSSCColumnRef::RefreshDescriptor(SQLVisitor& visitor) {
    // The row source outerLevel levels below the top of the visitor's stack;
    // a reference outside the stack or the row is an invalid tree.
    if (outerLevel > 0 || -outerLevel >= visitor.StackCount())
        throw SQLExInvalidExecTree(String("column reference outside its levels"));
    // Entry 0 is the top of the stack. With three entries, outerLevel -2 reads entry 2, the last
    // one allowed, and -3 has been refused above.
    SQLRowSource* source = visitor.StackEntry(-outerLevel);
    if (columnIndex < 0 || columnIndex >= source->GetNumCols())
        throw SQLExInvalidExecTree(String("column reference outside its row"));
    // Replaces the copy kept in this node. A type that an enclosing CASE has already worked out
    // from the old descriptor is not computed again.
    descriptor = *source->GetColumnDescriptor(columnIndex);
}

// --- parameter reference ------------------------------------------------------------

void SQLRSSCParameterRef::GetColumnDescriptor(ColumnDescriptor& result) {
    int type = parameter->GetType();
    // Always described as nullable, and strings as multi-byte, whatever value the parameter holds
    // at the moment.
    result.Init("", type, static_cast<uint32_t>(parameter->GetLength()), type == ZSQL_STRING ? 1 : 0, 2, TV_TRUE,
                parameter->GetDepth());
}

void SQLRSSCParameterRef::PrintAs(const char* prefix) {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String(prefix) << String("ParameterRef(") << Indent << NewLine;
    parameter->Print();
    log << Unindent << NewLine << String(")");
}

// --- the two visitors ------------------------------------------------------------------

void SQLIsVariableVisitor::Visit(SQLRSSCColumnRef* ref) {
    // Depth() tells how deep inside the expression the walk is, so a sum of 0 or less means a row
    // from outside it. In a subquery at depth 1, outerLevel 0 gives 1 and is local, while -1 gives
    // 0 and makes the expression variable.
    if (ref->GetOuterLevel() + Depth() <= 0) result = true;
}

void SQLIsConstantVisitor::Visit(SQLRSSCColumnRef* ref) {
    // The same test as above with the opposite outcome: one reference to an outside row is enough
    // to clear the result, and no later visit sets it again.
    if (ref->GetOuterLevel() + Depth() <= 0) result = false;
}

void SQLIsVariableVisitor::Visit(SQLRSFetch* fetch) {
    // The fetch answers for itself; it is given the depth so that it can judge its own references
    // against the same origin.
    if (fetch->IsVariable(Depth())) result = true;
}

void SQLIsVariableVisitor::Visit(SQLRSCloner* cloner) {
    cloner->Template()->Accept(*this);
    // Takes off the stack entry that walking the template leaves behind, so Depth() is right again
    // for what is visited next.
    Pop();
}

void SQLIsConstantVisitor::Visit(SQLRSFetch* fetch) {
    if (!fetch->IsConstant(Depth())) result = false;
}

bool IsVariable(SQLRSSCValueExpr* expression) {
    SQLIsVariableVisitor v;
    expression->Accept(v);
    return v.result;
}

// Not simply the negation of IsVariable: a fetch is asked a separate question for each of the two,
// so neither result should be derived from the other.
bool IsConstant(SQLRSSCValueExpr* expression) {
    SQLIsConstantVisitor v;
    expression->Accept(v);
    return v.result;
}
