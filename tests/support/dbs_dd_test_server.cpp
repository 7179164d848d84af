// The driver server with a driver that fills only its capabilities, the
// driver command and statements that find one empty row: dictionaries can
// be built, nothing reaches a database. A driver command is a big-endian com_code and the
// bytes of an administrative driver command, handed to dbs_exec_admin as a
// database driver would. The dictionary tests talk to it through the client
// library.
#include <cstdio>
#include <cstring>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/server/dbs_server.h"
#include "loop/dbs_loop.h"

namespace {

int driver_command(dbs_server_desc*, int32_t, char** buffer, uint16_t* count) {
    return dbs_exec_admin_command(*buffer, count);
}

// The row actions' statements (those of a session table) open and find one
// row per execute, left as the framework laid it out (zeros); the query
// processor's statements cannot be opened.
int stmt_open(int32_t, dbs_owner_head* owner, dbs_stmt_head*) { return owner && owner->table ? 0 : -1; }
int stmt_execute(dbs_stmt_head* st, int32_t, int32_t* result) {
    st->driver_data = st;  // one row to fetch
    return *result = 1, 0;
}
int stmt_fetch(dbs_stmt_head* st) {
    if (!st->driver_data) return dbs_errno = 110, -1;
    st->driver_data = nullptr;
    return 0;
}
int stmt_done(dbs_stmt_head* st) { return st->driver_data = nullptr, 0; }

}  // namespace

int main(int argc, char** argv) {
    if (!dbs_started_by_client(argc, argv)) {
        fputs("dbs_dd_test_server: the driver server with a capabilities-only driver, for the tests; started by their client only\n", stderr);
        return 1;
    }
    dbs_process_start(argc, argv);
    dbs_loop_serve_queries();
    dbs_capability_block& c = dbs_desc.caps;
    c.max_columns = 254;
    c.max_column_length = 255;
    c.max_length8 = 255;
    c.array_mode = 2;
    c.array_separator = '_';
    c.split_separator = '_';
    c.hidden_prefix = '_';
    dbs_desc.slots.db_driver_command = driver_command;
    dbs_desc.slots.db_stmt_open = stmt_open;
    dbs_desc.slots.db_stmt_execute = stmt_execute;
    dbs_desc.slots.db_stmt_fetch = stmt_fetch;
    dbs_desc.slots.db_stmt_break = stmt_done;
    dbs_desc.slots.db_stmt_close = stmt_done;
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
