// Registration of the SQLite driver: its capability values and the slots
// of sessions, transactions, table and row actions, statements and alter
// table.
#include <cstring>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "drivers/sqlite/sqlite_cursor.h"
#include "drivers/sqlite/sqlite_driver.h"

namespace {

enum {
    SQ_MAX_COLUMNS = 2000, SQ_MAX_LENGTH = 4000, SQ_ARRAY_FETCH = 0x100, SQ_ARRAY_ROWS = 100,
    SQ_INDICATORS = 0x400,
};

// The framework opens a session before its first logon; the connection
// needs the group, so an open without one logs on first.
int logon(dbs_session*) { return sq_logon(&dbs_desc); }
int open_session(dbs_session* session) {
    const dbs_logon_group* g = dbs_desc.caps.logon_group;
    if ((!g || !g->name[0]) && sq_logon(&dbs_desc) < 0) return -1;
    return sq_conn_open(session);
}
int close_session(dbs_session* session) { return sq_conn_close(session); }
int logoff(dbs_session* session) { return sq_conn_close(session); }

// Values keep their row-image form: the database size and type are the
// record's own.
int map_column(dbs_column*, dbs_column* record) {
    record->db_size = record->size;
    record->db_type = record->type;
    return 0;
}

// The physical table name the generated SQL text names a dictionary by.
int set_phys_name(dbs_dd* dd) {
    std::string name = sq_table_name(dd);
    auto* text = static_cast<char*>(dbs_dd_alloc(int32_t(name.size() + 1)));
    if (!text) return dbs_errno = DBS_E_MEMORY, -1;
    std::memcpy(text, name.c_str(), name.size() + 1);
    dd->phys_name = text;
    return 0;
}

// A built dictionary (or its copy for another company number) must fit a
// table of SQLite; it gets its physical table name, as its shadow does.
int dd_defined(dbs_session*, dbs_dd* dd, int32_t*) {
    if (dd->n_columns > SQ_MAX_COLUMNS) {
        dbs_log_printf("\nTable %s has %d columns, SQLite takes %d.", dd->tname, int(dd->n_columns), SQ_MAX_COLUMNS);
        return dbs_errno = DBS_E_BAD_DD, -1;
    }
    if (set_phys_name(dd) < 0 || (dd->shadow && set_phys_name(dd->shadow) < 0)) return -1;
    return 0;
}

}  // namespace

void sqlite_driver_register(dbs_server_desc* desc) {
    dbs_capability_block& c = desc->caps;
    c.max_columns = SQ_MAX_COLUMNS;
    c.max_column_length = SQ_MAX_LENGTH;
    c.max_length8 = SQ_MAX_LENGTH;
    c.array_mode = 2;
    // Array fetches: a query's buffer of rows (or 100) per SQLite pass.
    c.flags1 |= SQ_ARRAY_FETCH;
    c.array_fetch_default = 1;
    c.array_fetch_size = SQ_ARRAY_ROWS;
    // A fetched NULL (an outer join's missing side) is marked -1 in a
    // 2-byte indicator per value, so it stays NULL.
    c.flags1 |= SQ_INDICATORS;
    c.indicator_size = 2;
    c.array_separator = '_';
    c.split_separator = '_';
    c.hidden_prefix = '_';
    c.column_prefix = "t_";
    c.bind_marker = nullptr;  // ":%d"
    c.users_file = "lib/informix/inf_users";
    c.groups_file = "lib/informix/inf_groups";
    c.storage_param_file = "lib/informix/inf_storage_param";
    c.driver_param_file = "lib/informix/inf_driver_param";
    desc->max_sessions = 64;
    dbs_slots& s = desc->slots;
    sq_register_no_references();
    sq_cursor_register();
    sq_register_wal_settings();
    s.db_init_server = sq_init_server;
    s.db_logon_session = logon;
    s.db_open_session = open_session;
    s.db_close_session = close_session;
    s.db_logoff_session = logoff;
    s.db_transaction = sq_transaction;
    s.db_table_action = sq_table_action;
    s.db_exec_cursor_row = sq_exec_cursor_row;
    s.db_exec_row = sq_exec_row;
    s.db_map_column = map_column;
    s.db_dd_defined = dd_defined;
    s.db_blob_append = sq_blob_append;
    s.db_blob_size = sq_blob_size;
    s.db_blob_read = sq_blob_read;
    s.db_blob_clear = sq_blob_clear;
    s.db_alter_table = sq_alter_table;
    s.db_column_change_possible = sq_column_change_possible;
    s.db_stmt_open = sq_stmt_open;
    s.db_stmt_execute = sq_stmt_execute;
    s.db_stmt_fetch = sq_stmt_fetch;
    s.db_stmt_break = sq_stmt_break;
    s.db_stmt_close = sq_stmt_close;
    sqlite_sqltext_register(desc);
    s.db_align = sq_align;
    // The lock wait, from the driver resource file that the installation
    // writes (infenv_lock_timeout:60) or the environment.
    static const bool lock_timeout = dbs_set_resource(&sq_lock_timeout, RES_INT | RES_ENV, "60",
                                                      "infenv_lock_timeout", nullptr) == 0;
    (void)lock_timeout;
}
