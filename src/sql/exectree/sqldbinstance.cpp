// SQLDatabaseInstance, the value-type set and the ten-entry stack.
#include "sql/exectree/sqldbinstance.h"

#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqlsettings.h"
#include "sql/value/sqlvaluetype.h"

SQLDatabaseInstance* SQLDatabaseInstance::Clone() {
    SQLDatabaseInstance* c = new SQLDatabaseInstance(identity);
    c->property1 = property1;
    c->property2 = property2;
    c->property3 = property3;
    return c;
}

int32_t SQLDatabaseInstance::GetMaxTablesJoined() { return SQLSettings::Instance()->MaxTablesJoined(); }

bool SQLDatabaseInstance::IsSame(SQLDatabaseInstance* a, SQLDatabaseInstance* b) {
    // Two identities that differ still count as the same when b's class keeps the default
    // IsCompatible, which returns 1: 3 and 7 give true. The call goes to b, so swapping the
    // arguments can change the answer.
    if (b->GetIdentity() == 0) return a->GetIdentity() == 0;
    if (a->GetIdentity() == 0) return false;
    return b->IsCompatible(b->GetIdentity(), a->GetIdentity()) != 0;
}

bool SQLValueTypeSet::Accepts(int type) const {
    return Contains(type) || (type == ZSQL_REAL && Contains(ZSQL_INTEGER)) ||
           (type == ZSQL_ML_STRING && Contains(ZSQL_STRING));
}

SQLValueTypeSet SQLValueTypeSet::Common(SQLValueTypeSet a, SQLValueTypeSet b) {
    SQLValueTypeSet c(a.bits & b.bits);
    // The intersection alone would lose a pair that meets by promotion: {INTEGER} and {REAL} share
    // no bit, yet REAL is acceptable to both, so it is added.
    if ((a.Contains(ZSQL_INTEGER) && b.Contains(ZSQL_REAL)) || (b.Contains(ZSQL_INTEGER) && a.Contains(ZSQL_REAL)))
        c.Add(ZSQL_REAL);
    if ((a.Contains(ZSQL_STRING) && b.Contains(ZSQL_ML_STRING)) ||
        (b.Contains(ZSQL_STRING) && a.Contains(ZSQL_ML_STRING)))
        c.Add(ZSQL_ML_STRING);
    return c;
}

void SQLValueTypeSet::NumericContext() {
    if (Contains(ZSQL_INTEGER | ZSQL_REAL))
        bits &= ~(ZSQL_DATE | ZSQL_TIMESTAMP | ZSQL_INTERVAL_DAYS | ZSQL_INTERVAL_SECONDS);
}

bool SQLValueTypeSet::SingleType(int* type) const {
    int32_t b = bits;
    if (b & ZSQL_REAL) b &= ~ZSQL_INTEGER;
    if (b & ZSQL_ML_STRING) b &= ~ZSQL_STRING;
    // b & (b - 1) clears the lowest set bit, so anything left means two or more types: 6 & 5 is 4
    // and fails, 4 & 3 is 0 and passes. On failure *type is left as it was.
    if (b == 0 || (b & (b - 1)) != 0) return false;
    *type = b;
    return true;
}

void SQLIntStack::Push(int32_t v) {
    if (count >= SIZE) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLIntStack::Push");
    item[count++] = v;
}

int32_t SQLIntStack::Pop() {
    if (count <= 0) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLIntStack::Pop");
    return item[--count];
}

int32_t SQLIntStack::Peek(int32_t i) const {
    // i is 0 for the top and negative below it: with three entries, 0 reads item[2], -2 reads
    // item[0], and 1 or -3 is out of range.
    int32_t at = count - 1 + i;
    if (at < 0 || at >= count) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLIntStack::Peek");
    return item[at];
}
