// The driver server with no database driver and the SQL network agent,
// whose table leaves are the in-memory ones (memtableleaf.cpp): the
// SQL-packet request is tested end to end without a database.
#include <cstdio>

#include "dbs/server/dbs_server.h"
#include "loop/dbs_loop.h"
#include "sqlnet/sqlnetagentstatics.h"

int main(int argc, char** argv) {
    if (!dbs_started_by_client(argc, argv)) {
        fputs("dbs_sqlnet_test_server: the driver server with the SQL network agent over in-memory tables, for the tests; started by their client only\n", stderr);
        return 1;
    }
    dbs_process_start(argc, argv);
    dbs_loop_serve_queries();
    dbs_loop_serve_sql();
    SQLNetAgentInitStatics();
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
