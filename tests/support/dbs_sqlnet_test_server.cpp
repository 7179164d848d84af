// The driver server with no database driver and the SQL network agent,
// whose table leaves are the in-memory ones (memtableleaf.cpp): the
// SQL-packet request is tested end to end without a database.
#include "dbs/server/dbs_server.h"
#include "loop/dbs_loop.h"
#include "sqlnet/sqlnetagentstatics.h"

int main(int argc, char** argv) {
    dbs_process_start(argc, argv);
    dbs_loop_serve_queries();
    dbs_loop_serve_sql();
    SQLNetAgentInitStatics();
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
