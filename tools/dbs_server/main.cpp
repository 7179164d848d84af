// The driver server program, linked with the SQLite reference driver and
// the SQL network agent.
// Started by a client over the IPC socket transport (arguments: name,
// client pid, transport flags, descriptors) or with DB_MANUAL=<tag> on the
// two files "dbs.to.client.<tag>" and "client.to.dbs.<tag>" in the
// temporary directory. It serves requests until its input ends or SIGTERM
// arrives, then detaches and exits 0. Started by hand, with neither, it
// says who starts it and exits 1 (it would wait for ever for a client).
#include <cstdio>
#include <cstdlib>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/server/dbs_server.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "loop/dbs_loop.h"
#include "sqlnet/sqlnetagentstatics.h"

int main(int argc, char** argv) {
    // Checked before the start-up sends the error output to its file.
    if (!dbs_started_by_client(argc, argv)) {
        fprintf(stderr, "dbs_server is started by its client, for example dbsclient; see the section Running of "
                        "README.md at the top of the source tree\n");
        return 1;
    }
    dbs_process_start(argc, argv);
    dbs_loop_serve_queries();  // the query request and the reference checks
    dbs_loop_serve_sql();      // the SQL request and the end of a session
    SQLNetAgentInitStatics();
    sqlite_driver_register(&dbs_desc);
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
