// Text content over the text table in SQLite: segments concatenated in
// sequence order with only the final blanks removed, NULL without rows or
// for a NULL key, the tree rebuilt for another company number, re-attached
// for another session and detached at the end of any session; a
// pass-through function cannot be evaluated.
#include "qdb_fixture.h"

#include "sql/expr/sqltextcontent.h"
#include "sqlnet/sql_agent.h"

namespace {

using qx::QdbTest;

struct TextContent : QdbTest {
    dbs_dd* text = nullptr;
    void SetUp() override {
        QdbTest::SetUp();
        text = Install("table ttqtx010\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn ctxt long\n"
                       "column clan string 1\ncolumn seqe long\ncolumn text string 12\ncolumn rcd_utc time\n"
                       "index 1 unique ctxt clan seqe\n");
        ASSERT_NE(text, nullptr);
        const char* rows[] = {"7,'2',2,'world  '", "7,'2',1,'hello '", "7,'2',3,'!   '", "7,'3',1,'hallo'"};
        for (const char* r : rows)
            Exec("INSERT INTO " + T(text) + "(" + C(text, "ctxt") + "," + C(text, "clan") + "," + C(text, "seqe") + "," +
                 C(text, "text") + ") VALUES (" + r + ")");
    }
    void TearDown() override {
        TextContentContext::Release();
        QdbTest::TearDown();
    }
    std::string Eval(SQLRSSCValueExpr* key, const char* lang, int32_t session) {
        SQLRSSCTextContent node(key, new SQLRSSCStringConst(uint32_t(strlen(lang)), lang), 0);
        SQLPrepareContext context;
        SQLValueStore* v = node.GetValueStore(context);
        node.SetSession(session);
        node.Evaluate();
        return Text(*v);
    }
};

TEST_F(TextContent, SegmentsAreJoinedInOrderAndTheTreeFollowsTheSession) {
    // Each segment keeps its column's blank padding; only the last blanks go.
    EXPECT_EQ(Eval(new SQLRSSCIntegerConst(7), "2", sessionId), Pad("hello", 12) + Pad("world", 12) + "!");
    EXPECT_EQ(Eval(new SQLRSSCIntegerConst(7), "3", sessionId), "hallo");
    EXPECT_EQ(Eval(new SQLRSSCIntegerConst(8), "2", sessionId), "NULL");
    SQLParameter p;
    p.Declare(ZSQL_INTEGER, 0, 1);
    p.SetNull();
    EXPECT_EQ(Eval(new SQLRSSCParameterRef(&p), "2", sessionId), "NULL");
    TextContentContext* c = TextContentContext::Instance();
    ASSERT_NE(c->Tree(), nullptr);
    EXPECT_EQ(c->CompanyNumber(), 0);
    EXPECT_EQ(c->AttachedSession(), sessionId);
    // the end of any session detaches the tree; the next fetch attaches it again
    SQLNetAgentEndSession();
    EXPECT_EQ(c->AttachedSession(), 0);
    EXPECT_EQ(Eval(new SQLRSSCIntegerConst(7), "3", sessionId), "hallo");
    EXPECT_EQ(c->AttachedSession(), sessionId);
    // another session: the tree is attached there
    dbs_session other = {};
    other.flags = DBS_SES_OPEN | DBS_SES_LOGGED_ON;
    const int32_t otherId = dbs_session_id_add(&other);
    other.session_id = otherId;
    ASSERT_EQ(sq_conn_open(&other), 0);
    EXPECT_EQ(Eval(new SQLRSSCIntegerConst(7), "3", otherId), "hallo");
    EXPECT_EQ(c->AttachedSession(), otherId);
    TextContentContext::Instance()->CloseSession();
    sq_conn_close(&other);
    dbs_session_id_remove(otherId);
}

TEST_F(TextContent, PassThroughFunctionsCannotBeEvaluated) {
    auto* args = new pSQLRSSCValueExprList;
    args->Append(new SQLRSSCIntegerConst(1));
    SQLRSSCPTFunc f("soundex", args);
    try {
        f.Evaluate();
        FAIL();
    } catch (SQLException& e) {
        EXPECT_STREQ(e.sqlstate, "ab123");
        EXPECT_EQ(e.GetNativeCode(), 333);
        EXPECT_STREQ(e.GetMessage().c_str(), "Cannot evaluate pass-through function 'soundex'");
    }
}

}  // namespace
