// The dictionary lookup, company-number mapping and driver type codes.
#include "sql/common/sqldict.h"

#include "dbs/compnr/compnr.h"
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "sql/value/sqlvaluetype.h"

dbs_dd* LookupDictionaryTable(const char* table, int32_t compnr) {
    // A number outside 0..999 reaches the lookup as one it refuses, never cut to 16 bits.
    int16_t number = compnr >= 0 && compnr <= 999 ? static_cast<int16_t>(compnr) : int16_t(-1);
    dbs_dd* dd = dbs_dd_get(table, number);
    if (!dd && dbs_errno == 0) dbs_errno = DBS_E_STATE;
    return dd;
}

int32_t SQLMapCompanyNumber(const char* table, int32_t compnr) {
    return c_compnr_physical(compnr, c_compnr_lookup(table));
}

int QDBTypeToSQLType(int typeCode) {
    switch (typeCode) {
    case 1: case 2: case 3: return ZSQL_INTEGER;
    case 4: case 5: return ZSQL_REAL;
    case 6: case 9: return ZSQL_STRING;
    case 7: return ZSQL_DATE;
    case 8: return ZSQL_RAW;
    case 12: return ZSQL_TIMESTAMP;
    case 13: return ZSQL_BLOB;
    default: return ZSQL_UNDEFINED;
    }
}
