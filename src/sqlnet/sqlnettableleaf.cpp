// The table leaf of the tree reader: a QDB fetch over the table (513 when
// its dictionary is missing, which the agent asks the peer for).
#include "sqlnet/sqlcreatepending.h"
#include "sql/qdb/sqlrsqdbfetch.h"

SQLRowSourcePtr SQLNetCreateTableLeaf(const char* name, int32_t compnr, const IndexHint* hint) {
    SQLQDBIndexHint h = {0, {0, 0, 0, 0}, 0};
    if (hint) {
        h.keyPartCount = hint->keyPartCount;
        for (int i = 0; i < 4; ++i) h.keyParts[i] = hint->keyParts[i];
        h.direction = hint->direction;
    }
    return SQLRowSourcePtr(new SQLRSQDBFetch(name, compnr, hint ? &h : nullptr));
}
