// The driver server with no database driver and the SQL network agent,
// whose table leaves are the in-memory ones (memtableleaf.cpp): the
// SQL-packet request is tested end to end without a database.
#include "dbs/server/dbs_server.h"
#include "qp/qs_register.h"
#include "sql/network/sqlnetagentserver.h"
#include "sql/network/sqlnetagentstatics.h"

int main(int argc, char** argv) {
    dbs_process_start(argc, argv);
    qp_register_with_server();
    SQLNetAgentRegisterWithServer();
    SQLNetAgentInitStatics();
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
