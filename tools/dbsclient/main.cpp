// dbsclient: a command-line client of the driver protocol.
//
//   dbsclient [--server PATH] SCRIPT            start the server over a socketpair
//   dbsclient --fifo TAG --tmp DIR SCRIPT       start it with DB_MANUAL=TAG, meet at FIFOs in DIR
//   dbsclient --attach TAG --tmp DIR SCRIPT     talk to a server already started that way
//
// SCRIPT is a file of requests, one a line ("-": standard input); each reply
// is printed decoded on a line of its own. Exit 0 when every line ran, 1
// when one failed (the rest is skipped), 2 for a usage error. The server's
// exit status is printed at the end.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "script.h"
#include "tool_help.h"

namespace {

const char USAGE[] =
    "usage: dbsclient [--server PATH] [--fifo TAG | --attach TAG] [--tmp DIR] SCRIPT\n"
    "Sends the driver requests of SCRIPT (\"-\": standard input), one a line, to a\n"
    "driver server and prints each reply decoded on a line of its own.\n"
    "\n"
    "  --server PATH   the server to start (default: dbs_server beside dbsclient),\n"
    "                  over a socketpair unless --fifo is given\n"
    "  --fifo TAG      start it with DB_MANUAL=TAG and meet it at FIFOs in --tmp\n"
    "  --attach TAG    talk to a server already started that way\n"
    "  --tmp DIR       the temporary directory of the FIFOs\n"
    "  --help          print this text\n"
    "\n"
    "The server runs in the installation that QHV names, as the product user\n"
    "QHV_USER. Exit 0 when every line ran, 1 when one failed (the rest is\n"
    "skipped), 2 for a usage error. The script's requests are described at the\n"
    "top of tools/dbsclient/script.cpp.\n"
    "\n"
    "In a dub line, sW:TEXT is a fixed text field (a text column of at most 8\n"
    "bytes, a text array) and vW:TEXT a text sent with its length (a plain text\n"
    "column wider than 8 bytes); the wrong letter for the column makes the\n"
    "server refuse the update with 102.\n";

int usage() { return tool_usage_error(USAGE); }

std::string own_dir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, USAGE)) return 0;
    std::string server = own_dir() + "/dbs_server", fifo, attach, tmp, script;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (a == "--server") {
            if (!value(&server)) return usage();
        } else if (a == "--fifo") {
            if (!value(&fifo)) return usage();
        } else if (a == "--attach") {
            if (!value(&attach)) return usage();
        } else if (a == "--tmp") {
            if (!value(&tmp)) return usage();
        } else if (script.empty()) {
            script = a;
        } else {
            return usage();
        }
    }
    if (script.empty() || ((!fifo.empty() || !attach.empty()) && tmp.empty())) return usage();
    std::ifstream file;
    if (script != "-") {
        file.open(script);
        if (!file) {
            fprintf(stderr, "dbsclient: cannot read %s\n", script.c_str());
            return 2;
        }
    }
    std::istream& in = script == "-" ? std::cin : file;
    zt::DbsClient client = !attach.empty() ? zt::DbsClient::attach_fifo(tmp, attach)
                           : !fifo.empty() ? zt::DbsClient::manual_fifo(server, tmp, fifo)
                                           : zt::DbsClient::socketpair(server);
    if (!client.ok()) {
        fprintf(stderr, "dbsclient: cannot reach the server\n");
        return 1;
    }
    std::string line, error;
    int rc = 0, number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!dbsclient_run_line(client, line, stdout, &error)) {
            fprintf(stderr, "dbsclient: line %d: %s\n", number, error.c_str());
            rc = 1;
            break;
        }
    }
    int status = client.finish();
    if (status != -2) printf("server: exit %d\n", status);
    return rc;
}
