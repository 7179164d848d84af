// The driver server program, linked with the SQLite reference driver and
// the SQL network agent.
// Started by a client over the IPC socket transport (arguments: name,
// client pid, transport flags, descriptors) or with DB_MANUAL=<tag> on the
// two files "dbs.to.client.<tag>" and "client.to.dbs.<tag>" in the
// temporary directory. It serves requests until its input ends or SIGTERM
// arrives, then detaches and exits 0. Started by hand, with neither, it
// says who starts it and exits 2 (it would wait for ever for a client);
// --help (-h) alone prints its usage.
#include <cstdio>
#include <cstdlib>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/server/dbs_server.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "loop/dbs_loop.h"
#include "sqlnet/sqlnetagentstatics.h"
#include "tool_help.h"

namespace {

const char USAGE[] =
    "usage: dbs_server (started by its client)\n"
    "The driver server over SQLite. Its client starts it: dbsclient over a socketpair\n"
    "(the arguments of the IPC transport), or with DB_MANUAL=TAG on the FIFOs\n"
    "dbs.to.client.TAG and client.to.dbs.TAG in the temporary directory. It runs in\n"
    "the installation that QHV names, as the product user QHV_USER; its messages go\n"
    "to the product log ($QHV/log/dbs_server.log with USE_LOGFILE=1, else the system\n"
    "log). See the section Running of README.md at the top of the source tree.\n";

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("DB_MANUAL") && tool_help(argc, argv, USAGE)) return 0;
    // Checked before the start-up sends the error output to its file.
    if (!dbs_started_by_client(argc, argv)) {
        const char* how = "started by its client, for example dbsclient; see the section Running of README.md at "
                          "the top of the source tree";
        if (argc > 1) fprintf(stderr, "dbs_server: %s: it is %s\n", tool_unexpected_argument(argv[1]).c_str(), how);
        else fprintf(stderr, "dbs_server is %s\n", how);
        return 2;
    }
    dbs_process_start(argc, argv);
    dbs_loop_serve_queries();  // the query request and the reference checks
    dbs_loop_serve_sql();      // the SQL request and the end of a session
    SQLNetAgentInitStatics();
    sqlite_driver_register(&dbs_desc);
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
