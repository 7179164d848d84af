// The driver server with no database driver: every slot is empty, so the
// request loop, the wire and the sessions are tested on their own.
#include <cstdio>

#include "dbs/server/dbs_server.h"
#include "loop/dbs_loop.h"

int main(int argc, char** argv) {
    if (!dbs_started_by_client(argc, argv)) {
        fputs("dbs_server_bare: the driver server without a database driver, for the tests; started by their client only\n", stderr);
        return 1;
    }
    dbs_process_start(argc, argv);
    dbs_loop_serve_queries();
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
