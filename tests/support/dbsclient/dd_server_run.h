// The driver server with a capabilities-only driver (dbs_dd_test_server)
// over a socketpair, for tests that send dictionaries with request 8: in
// an installation of its own (its directory, the client, one open session)
// or as one of several in a shared installation.
#pragma once

#include <sys/stat.h>

#include <string>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dd_builder.h"
#include "support/installation.h"

namespace zt {

// One of several such servers of one installation: its temporary and log
// files in the folder name, the driver log (dictionary and debug
// categories) in name/dbs.log.
inline DbsClient dd_server_in(const Installation& inst, const std::string& name) {
    mkdir(inst.file(name).c_str(), 0700);
    return DbsClient::socketpair(std::string(ZELK_TEST_BIN_DIR) + "/dbs_dd_test_server",
                                 inst.env({"QHV_TMP=" + inst.file(name), "QHV_LOG=" + inst.file(name), "DBSLOG=01001",
                                           "DBSLOG_NAME=" + inst.file(name + "/dbs.log")}));
}

struct DdServerRun {
    Installation dir;
    DbsClient c;
    int32_t session = 0;

    // Starts the server, inits it (519 until company numbers can be sent;
    // the server serves on) and opens a session.
    void start(const std::string& session_name) {
        c = DbsClient::socketpair(std::string(ZELK_TEST_BIN_DIR) + "/dbs_dd_test_server", dir.env());
        if (!c.ok()) return;
        c.init(InitArgs{});
        session = c.open_session(session_name).id;  // the reply carries the init's 519 as well
    }
    void stop() {
        c.detach();
        c.finish();
    }
    // Request 8 of a description (dd_builder.h) for the session, or for id.
    int32_t send_dd(const std::string& text, int32_t id = -1) {
        return c.errno_only(dbsclient::dd_encode_request8(text, id < 0 ? session : id));
    }
    std::string log() const { return dir.log("dbs_dd_test_server"); }
};

}  // namespace zt
