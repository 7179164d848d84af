// dbsclient: a command-line client of the driver protocol.
//
//   dbsclient [--server PATH] SCRIPT            start the server over a socketpair
//   dbsclient --fifo TAG --tmp DIR SCRIPT       start it with DB_MANUAL=TAG, meet at FIFOs in DIR
//   dbsclient --attach TAG --tmp DIR SCRIPT     talk to a server already started that way
//
// SCRIPT is a file of requests, one a line ("-": standard input); each reply
// is printed decoded on a line of its own. Exit 0 when every request
// succeeded, 1 when one answered an error or a line could not run (the rest
// is skipped), 2 for a usage error (a --tmp without --fifo or --attach
// too), a SCRIPT that cannot be read, a server that cannot be started or a
// --tmp that is no folder (named with the system's reason). The server's
// exit status is printed at the end; a server that went away is named with
// what its log says of it (server_log.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "script.h"
#include "server_log.h"
#include "sql_text.h"
#include "tool_help.h"

namespace {

const char USAGE[] =
    "usage: dbsclient [--server PATH] [--fifo TAG | --attach TAG] [--tmp DIR] [--errors-ok] SCRIPT\n"
    "Sends the driver requests of SCRIPT (\"-\": standard input), one a line, to a\n"
    "driver server and prints each reply decoded on a line of its own.\n"
    "\n"
    "  --server PATH   the server to start (default: dbs_server beside dbsclient),\n"
    "                  over a socketpair unless --fifo is given\n"
    "  --fifo TAG      start it with DB_MANUAL=TAG and meet it at FIFOs in --tmp\n"
    "                  (made here, mode 0600; names that exist are refused)\n"
    "  --attach TAG    talk to a server already started that way (its FIFOs\n"
    "                  must be this user's own, mode 0600)\n"
    "  --tmp DIR       the temporary directory of the FIFOs\n"
    "  --errors-ok     exit 0 also when requests answered errors\n"
    "  --help, -h      print this text\n"
    "An option's value follows it as the next word or after '=' (--tmp=DIR).\n"
    "\n"
    "A script begins with compnr, the company numbers of its tables (for\n"
    "example compnr default tt=0:0), then init; an init without them answers\n"
    "519.\n"
    "\n"
    "The server runs in the installation that QHV names (mkroot lays one out),\n"
    "as the product user QHV_USER. A reply's errno=0 is success; another errno\n"
    "is followed by its text. Exit 0 when every request succeeded, 1 when one\n"
    "answered an error (the script goes on) or a line could not run (the rest\n"
    "is skipped), 2 for a usage error, a SCRIPT that cannot be read, a server\n"
    "that cannot be started or a --tmp that is no folder. A line whose numbers\n"
    "cannot be read whole, or whose text is longer than its field, stops the\n"
    "script with its line number before it is sent. The script's requests are\n"
    "described at the top of tools/dbsclient/script.cpp.\n"
    "\n"
    "In a dub line, sW:TEXT is a fixed text field (a text column of at most 8\n"
    "bytes, a text array) and vW:TEXT a text sent with its length (a plain text\n"
    "column wider than 8 bytes). After a dd line for the table, a dub whose\n"
    "fields are not the dd's columns (their number, letters and widths) is\n"
    "refused, naming the column; rawdub sends a row as written.\n"
    "\n"
    "sql runs a SELECT over a table that a dd line described and prints its\n"
    "rows (count=0 when there are none). It takes\n"
    "  " DBSCLIENT_SQL_SUBSET
    "\n"
    "The server's messages go to the product log: with USE_LOGFILE=1 the file\n"
    "$QHV/log/dbs_server.log (QHV_LOG names another folder; without it, the\n"
    "system log). An open refused with 514 is followed by the reason the log\n"
    "gives, and a server that went away by the log's lines of it.\n";

int usage(const std::string& complaint) { return tool_usage_error(USAGE, "dbsclient", complaint); }

std::string own_dir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

// The installation root that the server will run in, checked before it
// starts: "" when it is there, else what is wrong. A root that mkroot laid
// out holds at least its lib folder.
std::string missing_root() {
    const char* qhv = getenv("QHV");
    if (!qhv || !*qhv) return "no installation root: QHV is not set; lay one out with mkroot and export QHV";
    struct stat st;
    std::string lib = std::string(qhv) + "/lib";
    if (stat(lib.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string("no installation root at ") + qhv + "; lay one out with mkroot";
    return "";
}

// Why the program at path cannot be started ("" when it can).
std::string not_runnable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return strerror(errno);
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file";
    if (access(path.c_str(), X_OK) != 0) return strerror(errno);
    return "";
}

// A server that went away: what its log says of it, or where to read it.
void server_gone(const std::string& server, const std::string& log, off_t mark, pid_t pid) {
    std::vector<std::string> texts = server_log_messages(log, mark, pid);
    for (const std::string& text : texts) fprintf(stderr, "dbsclient: the server's log %s: %s\n", log.c_str(), text.c_str());
    if (texts.empty()) fprintf(stderr, "dbsclient: the server's messages are in %s\n", server_log_place(server).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, USAGE)) return 0;
    std::string server = own_dir() + "/dbs_server", fifo, attach, tmp, script;
    bool errors_ok = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // --NAME VALUE or --NAME=VALUE.
        std::string* into = nullptr;
        int given = 0;
        for (auto [name, slot] :
             {std::pair{"--server", &server}, {"--fifo", &fifo}, {"--attach", &attach}, {"--tmp", &tmp}})
            if (!into && (given = tool_option_value(argc, argv, &i, name, slot)) != 0) into = slot;
        if (into) {
            if (given < 0) return usage(a + " needs a value");
        } else if (tool_asks_help(a.c_str())) {
            fputs(USAGE, stdout);
            return 0;
        } else if (a == "--errors-ok") {
            errors_ok = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (script.empty()) {
            script = a;
        } else {
            return usage("one SCRIPT only: " + a);
        }
    }
    if (script.empty()) return usage("no SCRIPT");
    if ((!fifo.empty() || !attach.empty()) && tmp.empty()) return usage("--fifo and --attach need --tmp");
    if (!tmp.empty() && fifo.empty() && attach.empty())
        return usage("--tmp needs --fifo or --attach (it is the folder of their FIFOs)");
    std::ifstream file;
    if (script != "-") {
        std::string why = file_problem(script);
        if (why.empty()) {
            file.open(script);
            if (!file) why = strerror(errno ? errno : EACCES);
        }
        if (!why.empty()) {
            fprintf(stderr, "dbsclient: cannot read %s: %s\n", script.c_str(), why.c_str());
            return 2;
        }
    }
    std::istream& in = script == "-" ? std::cin : file;
    if (!tmp.empty()) {
        struct stat st;
        int why = stat(tmp.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        if (why != 0) {
            fprintf(stderr, "dbsclient: --tmp %s: %s\n", tmp.c_str(), strerror(why));
            return 2;
        }
    }
    if (attach.empty()) {
        if (std::string why = missing_root(); !why.empty()) {
            fprintf(stderr, "dbsclient: %s\n", why.c_str());
            return 1;
        }
        if (std::string why = not_runnable(server); !why.empty()) {
            fprintf(stderr, "dbsclient: cannot start the server %s: %s\n", server.c_str(), why.c_str());
            return 2;
        }
    }
    dbsclient_set_server(server);
    const std::string log = server_log_path(server);
    const off_t log_mark = server_log_size(log);
    zt::DbsClient client = !attach.empty() ? zt::DbsClient::attach_fifo(tmp, attach)
                           : !fifo.empty() ? zt::DbsClient::manual_fifo(server, tmp, fifo)
                                           : zt::DbsClient::socketpair(server);
    if (!client.ok()) {
        if (!client.error().empty())
            fprintf(stderr, "dbsclient: %s\n", client.error().c_str());
        else if (!attach.empty())
            fprintf(stderr, "dbsclient: cannot reach the server at the FIFOs %s/dbs.to.client.%s and client.to.dbs.%s: %s\n",
                    tmp.c_str(), attach.c_str(), attach.c_str(), strerror(errno));
        else if (!fifo.empty())
            fprintf(stderr, "dbsclient: the server %s did not open the FIFOs of %s in %s\n", server.c_str(), fifo.c_str(),
                    tmp.c_str());
        else fprintf(stderr, "dbsclient: cannot start the server %s: %s\n", server.c_str(), strerror(errno));
        return 1;
    }
    std::string line, error;
    int rc = 0, number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!dbsclient_run_line(client, line, stdout, &error)) {
            fprintf(stderr, "dbsclient: line %d: %s\n", number, error.c_str());
            if (client.eof()) server_gone(server, log, log_mark, dbsclient_server_pid(client));
            rc = 1;
            break;
        }
    }
    if (rc == 0 && in.bad()) {
        fprintf(stderr, "dbsclient: cannot read %s after line %d: %s\n", script.c_str(), number, strerror(errno));
        rc = 1;
    }
    int status = client.finish();
    if (status != -2) printf("server: exit %d\n", status);
    if (rc == 0 && !errors_ok && dbsclient_failed_requests() > 0) {
        fprintf(stderr, "dbsclient: %d request(s) answered an error\n", dbsclient_failed_requests());
        rc = 1;
    }
    return rc;
}
