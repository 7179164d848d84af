// A driver server started for one test over a socketpair or through
// DB_MANUAL FIFOs, in an installation of its own that also holds its
// temporary, log and checkpoint files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "support/installation.h"

namespace zt {

enum class Transport { Socketpair, Fifo };

struct ServerRun {
    Installation dir;
    std::vector<std::string> env;
    DbsClient client;

    explicit ServerRun(Transport t, std::vector<std::string> extra = {}) {
        env = dir.env({"CHKPNT=1", "CHKPNT_FILE=" + dir.file("chkpnt.log")});
        env.insert(env.end(), extra.begin(), extra.end());
        const std::string server = std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare";
        client = t == Transport::Socketpair ? DbsClient::socketpair(server, env)
                                            : DbsClient::manual_fifo(server, dir.path(), "t1", env);
    }
    // The product log of the server.
    std::string log() const { return dir.log("dbs_server_bare"); }
    std::string err_file(int pid) const { return dir.file("dbs_server_bare" + std::to_string(pid) + ".err"); }
    int count_lines(const std::string& text, const std::string& what) const {
        std::istringstream in(text);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) n += line.find(what) != std::string::npos;
        return n;
    }
};

inline const char* transport_name(Transport t) { return t == Transport::Socketpair ? "Socketpair" : "Fifo"; }

}  // namespace zt
