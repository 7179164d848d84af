// The server's core alone, without the layers above it: the requests of the
// core are served, a session opens and ends, the SQL request answers an
// empty block and the query request, whose tokens only the query processor
// can read, ends the connection with a line in the log.
#include <gtest/gtest.h>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbsquery.h"
#include "support/installation.h"

namespace {

TEST(ServerCore, ServesItsRequestsAndEndsAtAQueryRequest) {
    zt::Installation dir;
    const std::string server = std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_core";
    zt::DbsClient c = zt::DbsClient::socketpair(server, dir.env({}));
    c.init(zt::InitArgs{});
    int32_t id = c.open_session("core").id;
    EXPECT_EQ(id, 1);
    EXPECT_EQ(c.sql_packet("packet"), "");
    EXPECT_EQ(c.close_session(id, 0), 0);
    id = c.open_session("again").id;
    c.query(0, id, "", false);
    EXPECT_TRUE(c.at_end());
    EXPECT_NE(dir.log("dbs_server_core").find("no query processor in this server"), std::string::npos);
    EXPECT_EQ(c.finish(), 0);
}

}  // namespace
