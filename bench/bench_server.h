// What the benchmarks of the driver server share: the server started over
// a socketpair in a test installation (with its users), its company
// numbers sent, initialised, with a role that may do everything and
// session 1 open. The database file is db/grp1.sqlite of the installation.
#pragma once

#include <string>

#include "dbsclient/dbsclient.h"
#include "support/installation.h"

namespace bench {

// The installation the benchmark's server runs in, made on first use.
inline const zt::Installation& installation() {
    static zt::Installation inst(zt::Installation::USERS);
    return inst;
}

inline std::string db_file() { return installation().file("db/grp1.sqlite"); }

// The server (bin_dir holds dbs_server), ready in session 1.
inline zt::DbsClient* start_server(const std::string& bin_dir) {
    auto* k = new zt::DbsClient(zt::DbsClient::socketpair(bin_dir + "/dbs_server", installation().env({"CHKPNT=0"})));
    k->errno_only(zt::encode_compnr("default", {{"tt", {{0, {0}}}}}));
    k->init(zt::InitArgs{});
    k->errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
    k->open_session("bench");
    return k;
}

}  // namespace bench
