// The agent's fetch factory.
#include "sqlnet/sqlnetfetchfactory.h"

#include "sql/common/sqlexception.h"
#include "sql/native/sqlnatfetch.h"
#include "sql/qdb/sqlrsqdbfetch.h"

// Turns a failed construction into NULL plus a code, so callers test the result instead of
// catching; *error stays untouched on success.
SQLRowSource* CreateFetchRowSource(const char* table, int32_t compnr, const SQLQDBIndexHint* hint, int native,
                                   int32_t* error) {
    try {
        if (native) return new SQLRSNatFetch(table, compnr);
        return new SQLRSQDBFetch(table, compnr, hint);
    } catch (const SQLException& e) {
        // error may be NULL when the caller needs no code.
        if (error) *error = e.GetNativeCode();
    } catch (...) {
        if (error) *error = -1;
    }
    return nullptr;
}
