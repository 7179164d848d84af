// The table leaf of the tree reader: the QDB fetch is not here yet, so a
// table is a token this agent cannot handle.
#include "sqlnet/sqlcreatepending.h"
#include "sqlnet/sqlnwtokentype.h"

SQLRowSourcePtr SQLNetCreateTableLeaf(const char*, int32_t, const IndexHint*) { SQLNetUnknownToken(SQLNWTRSTable); }
