// Storage clauses of the SQLite driver: the clause that the information
// files give a table or an index is looked up as for every driver and
// logged; SQLite has no storage clauses, so it is not applied.
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "qp/info/qdb_info.h"

std::string sq_storage_clause(const char* table, int compnr, const char* kind) {
    char clause[4096];
    int32_t saved = dbs_errno;  // only a note: the table action's result stays
    int r = qdb_get_storage_params(clause, sizeof clause, table, compnr, kind);
    dbs_errno = saved;
    return r == 0 ? clause : "";
}

void sq_storage_note(const dbs_dd* dd, const char* kind) {
    if (!dbs_log_on(DBS_LOG_TABLE)) return;
    std::string clause = sq_storage_clause(dd->tname, dd->phys_compnr, kind);
    if (clause.find_first_not_of(' ') == std::string::npos) return;
    dbs_log_category(DBS_LOG_TABLE, "\nStorage clause of %s%03d (%s) not applied by SQLite: %s", dd->tname,
                     int(dd->phys_compnr), kind, clause.c_str());
}
