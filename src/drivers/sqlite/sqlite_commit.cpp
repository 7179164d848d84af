// The commit list of the SQLite driver in the server's no-references mode:
// the rows each table changed in the transaction, counted as the row writes
// and table clears run, handed to the framework at the commit as one entry
// per table (table name, company number, physical company number, rows) and
// forgotten at the commit or the abort. The mode itself is the resource
// "sqlite_no_references" (0 by default), read at every init.
#include <map>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/session/dbs_session.h"
#include "drivers/sqlite/sqlite_driver.h"

struct sq_changes {
    std::map<std::string, std::pair<const dbs_dd*, int32_t>> by_table;  // by dd_key, in key order
};

namespace {

int no_references = 0;

}  // namespace

int sq_register_no_references(void) {
    return dbs_set_resource(&no_references, RES_INT | RES_ENV, "0", "sqlite_no_references", nullptr);
}

int sq_init_server(dbs_server_desc*) {
    if (no_references > 0) dbs_server_flags |= DBS_NO_REFERENCES;
    else dbs_server_flags &= ~DBS_NO_REFERENCES;
    return 0;
}

void sq_changes_add(sq_conn* c, const dbs_dd* dd, int32_t rows) {
    if (!dbs_no_references_mode() || rows <= 0) return;
    if (!c->changes) c->changes = new sq_changes;
    auto& e = c->changes->by_table[dd->dd_key];
    e.first = dd;
    e.second += rows;
}

void sq_changes_clear(sq_conn* c) {
    delete c->changes;
    c->changes = nullptr;
}

int sq_commit_list(dbs_session* session, sq_conn* c) {
    if (!c->changes) return 0;
    for (const auto& [key, e] : c->changes->by_table)
        if (dbs_commit_list_add(session, e.first->tname, e.first->compnr, e.first->phys_compnr, e.second) != 0)
            return -1;
    return 0;
}
