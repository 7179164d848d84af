// Typed addition (the SUM aggregate): sums wrap in two's complement, never
// trap. A date or timestamp takes the right operand's payload of its own
// width: 32-bit operands are sign-extended for a timestamp, so no stale high
// word of an integer store is ever added.
#include "sql/common/sqlinternalerror.h"
#include "sql/value/sqlvaluecheck.h"
#include "sql/value/sqlvaluestore.h"

// Adds two typed values into a result store, taking the result type from the left operand first
// and the right one second. Add settles two plain integers at once, then NULLs, and lets
// SQLValueCanAdd refuse the remaining pairs outside its table before the switch runs. Operand
// payloads are read before a setter touches the result, so a running total may be both the left
// operand and the result.
#define VS_ADD_FILE "\\db\\lib\\sql\\valuestore\\sqlvaluestoreadd"

namespace {

bool Is32(int t) { return t == ZSQL_INTEGER || t == ZSQL_DATE || t == ZSQL_INTERVAL_DAYS; }
bool Is64(int t) { return t == ZSQL_TIMESTAMP || t == ZSQL_INTERVAL_SECONDS; }

// The sum is formed unsigned because signed overflow is undefined in C++: 2147483647 plus 1 comes
// out as -2147483648.
int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int64_t Add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

// The table depends on order: DATE plus INTEGER is accepted, INTEGER plus DATE is not. A new left
// type needs its own case in Add, whose default branch treats whatever remains as
// INTERVAL_SECONDS.
bool SQLValueCanAdd(int left, int right) {
    switch (left) {
    case ZSQL_INTEGER: return right == ZSQL_INTEGER || right == ZSQL_REAL;
    case ZSQL_REAL: return right == ZSQL_INTEGER || right == ZSQL_REAL;
    case ZSQL_DATE: return Is32(right);
    case ZSQL_TIMESTAMP: return Is32(right) || Is64(right);
    case ZSQL_INTERVAL_DAYS: return right == ZSQL_DATE || right == ZSQL_INTERVAL_DAYS;
    case ZSQL_INTERVAL_SECONDS: return right == ZSQL_TIMESTAMP || right == ZSQL_INTERVAL_SECONDS;
    default: return false;
    }
}

void SQLValueStore::Add(const SQLValueStore& left, const SQLValueStore& right, SQLValueStore& result) {
    if (left.type == ZSQL_INTEGER && right.type == ZSQL_INTEGER && !left.isNull && !right.isNull) {
        result.SetInteger(Add32(left.value.i, right.value.i));  // the common pair, before the table's checks
        return;
    }
    // NULL is tested before the type table, so a NULL operand gives NULL whatever the other type
    // is. Only the flag changes: the result keeps its old type and payload.
    if (left.IsNull() || right.IsNull()) {
        result.isNull = 1;
        return;
    }
    int l = left.type, r = right.type;
    if (!SQLValueCanAdd(l, r))
        sql_internal_error(VS_ADD_FILE, __LINE__, "Unexpected type %d", SQLValueCanAdd(l, ZSQL_INTEGER) ||
                                                                                  SQLValueCanAdd(l, ZSQL_DATE)
                                                                              ? r
                                                                              : l);
    switch (l) {
    case ZSQL_INTEGER:
        if (r == ZSQL_INTEGER) result.SetInteger(Add32(left.value.i, right.value.i));
        else result.SetReal(left.GetReal() + right.GetReal());
        break;
    case ZSQL_REAL: result.SetReal(left.GetReal() + right.GetReal()); break;
    case ZSQL_DATE: result.SetDate(Add32(left.value.i, right.value.i)); break;
    case ZSQL_TIMESTAMP:
        // Timestamp 1000 plus INTEGER -1 gives 999, because the narrow operand is widened with its
        // sign.
        result.SetTimestamp(Add64(left.value.l, Is64(r) ? right.value.l : static_cast<int64_t>(right.value.i)));
        break;
    case ZSQL_INTERVAL_DAYS:
        if (r == ZSQL_DATE) result.SetDate(Add32(left.value.i, right.value.i));
        else result.SetIntervalDays(Add32(left.value.i, right.value.i));
        break;
    default:  // ZSQL_INTERVAL_SECONDS
        if (r == ZSQL_TIMESTAMP) result.SetTimestamp(Add64(left.value.l, right.value.l));
        else result.SetIntervalSeconds(Add64(left.value.l, right.value.l));
        break;
    }
}
