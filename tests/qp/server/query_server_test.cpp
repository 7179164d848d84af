// The query request through the protocol client against the driver server,
// over DB_MANUAL FIFOs and a socketpair: missing dictionaries, the protocol
// error that ends the process, handles created, found and closed, errors
// accumulated, and an unknown handle with the stream still in step.
#include <gtest/gtest.h>

#include "../../dbs/server/server_fixture.h"
#include "dbsclient/dbsquery.h"
#include "dbsclient/dd_server_run.h"

namespace {

using zt::QueryTokens;
using zt::ServerRun;
using zt::Transport;

class QueryServer : public ::testing::TestWithParam<Transport> {
protected:
    QueryServer() : run(GetParam()) {
        run.client.init(zt::InitArgs{});
        session = run.client.open_session("q").id;
    }
    zt::DbsClient& c() { return run.client; }
    ServerRun run;
    int32_t session = 0;
};

TEST_P(QueryServer, MissingDictionaryIsAskedFor) {
    QueryTokens t;
    t.sel().tables(3, {{"kunde", 1}, {"kunde", 2}}).outcols({{0, 0, "nr"}}).end_query().fetch().end_msg();
    zt::QueryReply r = c().query(0, session, t.bytes, true);
    EXPECT_GT(r.handle, 0);
    ASSERT_EQ(r.token, zt::QR_DD_MISSING);
    ASSERT_EQ(r.missing.size(), 1u);
    EXPECT_EQ(r.missing[0], (zt::Missing{"kunde", 3}));
    EXPECT_EQ(c().detach(), 0);
}

TEST_P(QueryServer, HandlesAreCreatedFoundAndClosed) {
    int32_t h = c().query(0, session, QueryTokens().end_msg().bytes, false).handle;
    ASSERT_GT(h, 0);
    int32_t h2 = c().query(0, session, QueryTokens().sel().end_query().end_msg().bytes, false).handle;
    EXPECT_NE(h2, h);
    EXPECT_EQ(c().query(h, session, QueryTokens().end_msg().bytes, false).handle, h);
    // Closing with handle 0 makes no query.
    EXPECT_EQ(c().query(0, session, QueryTokens().close({h, h2}).end_msg().bytes, false).handle, 0);
    // The closed handle is unknown now: its tokens are read and the stream keeps step.
    QueryTokens t;
    t.sel().tables(0, {{"kunde", 1}}).where().tok(1).col(0, "nr").s("x").end_expr().end_query().fetch().end_msg();
    EXPECT_EQ(c().query(h, session, t.bytes, false).handle, h);
    int32_t next = c().query(0, session, QueryTokens().end_msg().bytes, false).handle;
    EXPECT_GT(next, 0);
    EXPECT_EQ(c().detach(), 0);
}

TEST_P(QueryServer, ErrorsAccumulateInOneRequest) {
    QueryTokens t;
    t.sel().tables(0, {{"kunde", 1}}).end_query().compnr(1000).compnr(1001).end_msg();
    zt::QueryReply r = c().query(0, session, t.bytes, true);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 102);
    EXPECT_EQ(r.text, "Company number 1000 out of rangeCompany number 1001 out of range");
    EXPECT_EQ(c().detach(), 0);
}

struct Bad {
    const char* name;
    std::string tokens;
};

TEST_P(QueryServer, BadTokenAnswers511AndEndsTheProcess) {
    zt::QueryReply r = c().query(0, session, QueryTokens().tok(190).end_msg().bytes, true);
    EXPECT_GT(r.handle, 0);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 511);
    EXPECT_EQ(r.text, "Version of client versus server not correct");
    EXPECT_TRUE(c().at_end());
    EXPECT_EQ(c().finish(), 0);
}

TEST_P(QueryServer, IndexOutOfRangeAnswers511AndEndsTheProcess) {
    QueryTokens t;
    t.sel().tables(0, {{"kunde", 1}}).outcols({{0, 4, "nr"}}).end_query().fetch().end_msg();
    zt::QueryReply r = c().query(0, session, t.bytes, true);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 511);
    EXPECT_TRUE(c().at_end());
    EXPECT_EQ(c().finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, QueryServer, ::testing::Values(Transport::Fifo, Transport::Socketpair),
                         [](const auto& info) { return std::string(zt::transport_name(info.param)); });

}  // namespace

namespace {

// A server whose driver has capabilities only, so that request 8 can build
// dictionaries.
struct QueryDd : ::testing::Test {
    zt::DdServerRun run;
    zt::DbsClient& c = run.c;
    int32_t& session = run.session;

    void SetUp() override {
        run.start("qdd");
        ASSERT_GT(session, 0);
    }
    void TearDown() override { run.stop(); }
    int32_t send_dd(const std::string& name, const std::string& rest = "") {
        return run.send_dd("table " + name + "\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n" +
                           "index 1 unique k\n" + rest);
    }
    static std::string select(const std::string& table, const std::string& column) {
        QueryTokens t;
        t.sel().tables(0, {{table, 1}}).outcols({{0, 0, column}}).where().tok(1).col(0, "k").l(1).end_expr();
        return t.end_query().fetch().end_msg().bytes;
    }
};

TEST_F(QueryDd, FetchGoesOnOnceTheDictionaryWasSent) {
    zt::QueryReply r = c.query(0, session, select("ttcus001", "name"), true);
    ASSERT_EQ(r.token, zt::QR_DD_MISSING);
    EXPECT_EQ(r.missing, (std::vector<zt::Missing>{{"ttcus001", 0}}));
    ASSERT_EQ(send_dd("ttcus001", "column name string 20\n"), 0);
    // Found now: the same fetch goes on to the database, which this
    // capabilities-only driver cannot run a statement on.
    r = c.query(r.handle, session, QueryTokens().fetch().end_msg().bytes, true);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 304) << r.text;
    // A second query finds the dictionary at once.
    r = c.query(0, session, select("ttcus001", "k"), true);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 304);
}

TEST_F(QueryDd, UnknownColumnFailsTheQueryWith512) {
    zt::QueryReply r = c.query(0, session, select("ttord001", "nope"), true);
    ASSERT_EQ(r.token, zt::QR_DD_MISSING);
    ASSERT_EQ(send_dd("ttord001"), 0);
    r = c.query(r.handle, session, QueryTokens().fetch().end_msg().bytes, true);
    EXPECT_EQ(r.err, 512);
}

}  // namespace
