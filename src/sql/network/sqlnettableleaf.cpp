// The table leaf of the tree reader: the QDB fetch is not here yet, so a
// table is a token this agent cannot handle.
#include "sql/network/sqlcreatepending.h"
#include "sql/network/sqlnwtokentype.h"

SQLRowSourcePtr SQLNetCreateTableLeaf(const char*, int32_t, const IndexHint*) { SQLNetUnknownToken(SQLNWTRSTable); }
