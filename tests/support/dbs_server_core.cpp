// The driver server's core alone: no layer above it registers its calls, so
// the query request, the SQL request and the reference checks answer as in
// a server without them.
#include <cstdio>

#include "dbs/server/dbs_server.h"

int main(int argc, char** argv) {
    if (!dbs_started_by_client(argc, argv)) {
        fputs("dbs_server_core: the driver server's core alone, for the tests; started by their client only\n", stderr);
        return 1;
    }
    dbs_process_start(argc, argv);
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
