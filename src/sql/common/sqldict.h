// What the SQL layer asks of the driver dictionary: a table's dictionary
// under a company number, the company number it is really stored under,
// and the value type of a driver type code.
#pragma once

#include <cstdint>

struct dbs_dd;

// The driver's dictionary of the table (at most 8 characters) under the
// company number, or NULL; a failure always leaves a dbs_errno (215 when the
// lookup set none).
dbs_dd* LookupDictionaryTable(const char* table, int32_t compnr);
// The company number under which the table is stored: the target of the
// table's mapping pair whose source is compnr, else compnr.
int32_t SQLMapCompanyNumber(const char* table, int32_t compnr);
// Driver type code -> ZSQL type: 1, 2, 3 INTEGER; 4, 5 REAL; 6, 9 STRING;
// 7 DATE; 8 RAW; 12 TIMESTAMP; 13 BLOB; any other ZSQL_UNDEFINED.
int QDBTypeToSQLType(int typeCode);
