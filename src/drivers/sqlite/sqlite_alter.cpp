// Alter table in the SQLite driver: the command lists of one table (or its
// shadow table) run as one transaction of their own, so a failure leaves
// the table as it was and a success is kept whatever the session does next. Columns are dropped and added in place; a column whose type or
// size must change in the database would need a rebuild of the table,
// which this driver does not do: such a set answers "not possible".
#include <sqlite3.h>

#include <cctype>
#include <string>

#include "dbs/alter/dbs_alter.h"
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/container/list.h"

namespace {

// The table's physical name: the new dictionary carries the alter marker
// (its first letter in upper case), so the name is taken in lower case.
std::string target(const alter_cmds* set) {
    const dbs_dd* dd = set->old_dd->n_columns > 0 ? set->old_dd : set->new_dd;
    std::string name = sq_table_name(dd);
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return name;
}

template <typename Fn>
int each(AlList* list, Fn fn) {
    for (int more = list_first(list); more; more = list_next(list))
        if (fn(list->cursor->element) < 0) return -1;
    return 0;
}

// The new column on every existing row gets its default value, bound.
int add_column(sq_conn* c, const std::string& table, const alter_column_pair* p) {
    if (sq_exec(c, ("ALTER TABLE " + sq_quoted(table.c_str()) + " ADD COLUMN " + sq_column_def(p->first)).c_str()) < 0)
        return -1;
    std::string sql = "UPDATE " + sq_quoted(table.c_str()) + " SET " + sq_quoted(p->first->db_name) + " = ?1";
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c->db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sq_bind_at(st, 1, p->first, p->value);
        rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_DONE) return 0;
    dbs_log_printf("\nSQLite: %s (%d) in \"%s\"", sqlite3_errmsg(c->db), rc, sql.c_str());
    return dbs_errno = sq_errno(c->db, rc, DBS_E_LOCKED), -1;
}

int run(sq_conn* c, alter_cmds* set, const std::string& table) {
    const std::string t = sq_quoted(table.c_str());
    if (set->new_dd->n_columns == 0) return sq_exec(c, ("DROP TABLE IF EXISTS " + t).c_str());
    if (set->old_dd->n_columns == 0 && sq_create_table(c, set->new_dd, table) < 0) return -1;
    bool created = set->old_dd->n_columns == 0;
    if (each(set->drop_index, [&](void* e) {
            int no = static_cast<dbs_index*>(e)->idx_no;
            return sq_exec(c, ("DROP INDEX IF EXISTS " + sq_quoted(sq_index_name(table, no).c_str())).c_str());
        }) < 0)
        return -1;
    if (!created) {
        if (each(set->drop_column, [&](void* e) {
                return sq_exec(c, ("ALTER TABLE " + t + " DROP COLUMN " +
                                   sq_quoted(static_cast<dbs_column*>(e)->db_name)).c_str());
            }) < 0)
            return -1;
        if (each(set->create_column, [&](void* e) { return add_column(c, table, static_cast<alter_column_pair*>(e)); }) < 0)
            return -1;
    }
    return each(set->create_index, [&](void* e) {
        return sq_exec(c, sq_create_index_sql(set->new_dd, static_cast<dbs_index*>(e), table, true).c_str());
    });
}

bool same_affinity_wider(const dbs_column* o, const dbs_column* n) {
    const uint16_t shape = DBS_COL_ARRAY | DBS_COL_COMPR;
    if ((o->flags & shape) || (n->flags & shape)) return false;
    if (o->type == n->type) return n->size >= o->size && o->type != DBS_T_FLOAT && o->type != DBS_T_SHORT &&
                                   o->type != DBS_T_LONG && o->type != DBS_T_DOUBLE;
    return (o->type == DBS_T_SHORT && n->type == DBS_T_LONG) || (o->type == DBS_T_FLOAT && n->type == DBS_T_DOUBLE);
}

}  // namespace

// A text, raw or record column that grows, a short that becomes a long and
// a float that becomes a double keep their stored values: nothing to change.
int sq_column_change_possible(dbs_column* old_column, dbs_column* new_column) {
    return same_affinity_wider(old_column, new_column) ? 0 : 1;
}

int sq_alter_table(dbs_session* session, void* commands, int32_t mode) {
    auto* set = static_cast<alter_cmds*>(commands);
    sq_conn* c = sq_conn_of(session);
    if (!c) return DBSAlterTableError;
    std::string table = target(set);
    if (set->modify_column->count > 0) {
        auto* p = static_cast<alter_column_pair*>(set->modify_column->head->element);
        dbs_log_printf("\nAlter table %s: column %s changes its type or size; SQLite would need the table rebuilt.",
                       table.c_str(), p->second->db_name);
        return DBSAlterTableNotPossible;
    }
    // SQLite changes a table's definition inside a transaction: every mode is atomic.
    if (mode == DBSAlterTableModeCheck) return DBSAlterTableOk;
    // An alter is a transaction of its own, kept when it answers: the
    // dictionaries already say the new definition, so no later abort may
    // take it back. Work of the session's write transaction would have to
    // be committed or rolled back with it: refused.
    if (c->txn) {
        dbs_log_printf("\nAlter table %s: the session's transaction holds work; commit or abort it first.",
                       table.c_str());
        return dbs_errno = DBS_E_TRANS_ON, DBSAlterTableError;
    }
    if (sq_exec(c, "BEGIN IMMEDIATE") < 0) return DBSAlterTableError;
    if (run(c, set, table) < 0 || sq_exec(c, "COMMIT") < 0) {
        int saved = dbs_errno;
        sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
        dbs_errno = saved ? saved : DBS_E_FATAL;
        return DBSAlterTableError;
    }
    return DBSAlterTableOk;
}
