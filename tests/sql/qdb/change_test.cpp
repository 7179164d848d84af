// The update and delete trees over SQLite: row counts, parameters bound
// again before each execution, QP060 for a WHERE the query processor cannot
// take, 204 on a read-only session, a row limit refused as a protocol error.
#include "qdb_fixture.h"

#include "sql/qdb/sqletqdbchange.h"
#include "sql/value/sqlparameter.h"

namespace {

using qx::QdbTest;

struct Change : QdbTest {
    std::unique_ptr<SQLRSQDBFetch> shape;  // the table's columns for the references
    void SetUp() override {
        QdbTest::SetUp();
        shape.reset(new SQLRSQDBFetch("ttqda001", 0, nullptr));
    }
    void TearDown() override {
        shape.reset();
        QdbTest::TearDown();
    }
    int32_t Run(SQLExecTree& tree) {
        SQLPrepareContext context;
        tree.Prepare(context);
        tree.Attach(sessionId);
        return tree.Exec();
    }
    std::string Names() {
        std::string out;
        for (const std::string& r : Sqlite("SELECT " + C(a, "name") + " FROM " + T(a) + " ORDER BY " + C(a, "id")))
            out += (out.empty() ? "" : " ") + r;
        return out;
    }
};

TEST_F(Change, UpdateAndDeleteAnswerTheirRowCounts) {
    List<int32_t> columns;
    columns.Append(1);
    auto* values = new pSQLRSSCValueExprList;
    values->Append(new SQLRSSCStringConst(3, "zed"));
    SQLETQDBUpdate update("ttqda001", 0, columns, values, Cmp(Col(*shape, 3), 0, new SQLRSSCIntegerConst(1)));
    EXPECT_EQ(Run(update), 2);
    EXPECT_NE(std::string(update.SQLText()).find("UPDATE"), std::string::npos);
    EXPECT_EQ(Names(), "zed bob zed dee eve");
    update.Close();

    SQLParameter p;
    p.Declare(ZSQL_INTEGER, 0, 1);
    SQLETQDBDelete del("ttqda001", 0, Cmp(Col(*shape, 0), 0, new SQLRSSCParameterRef(&p)));
    p.SetInteger(2);
    EXPECT_EQ(Run(del), 1);
    p.SetInteger(42);
    EXPECT_EQ(del.Exec(), 0);  // the same statement, bound again
    p.SetInteger(4);
    EXPECT_EQ(del.Exec(), 1);
    EXPECT_EQ(Names(), "zed zed eve");
    del.Close();
    SQLETQDBDelete all("ttqda001", 0, nullptr);
    EXPECT_EQ(Run(all), 3);
    EXPECT_EQ(Names(), "");
}

TEST_F(Change, UntranslatableWhereReadOnlySessionAndRowLimits) {
    // a failed construction leaves the condition to its caller
    std::unique_ptr<SQLRSSCSearchCond> where(
        Cmp(Col(*shape, 0), 0, new SQLRSSCReinterpretCast(new SQLRSSCIntegerConst(1), ZSQL_DATE)));
    try {
        SQLETQDBDelete d("ttqda001", 0, where.get());
        FAIL();
    } catch (SQLException& e) {
        EXPECT_STREQ(e.sqlstate, "QP060");
        EXPECT_STREQ(e.GetMessage().c_str(), "Search condition contains expression that is not supported by the RDBMS");
    }
    try {
        SQLETQDBDelete d("ttnone01", 0, nullptr);
        FAIL();
    } catch (SQLException& e) {
        EXPECT_EQ(e.GetNativeCode(), 513);
    }
    SQLETQDBDelete d("ttqda001", 0, nullptr);
    session.flags |= DBS_SES_READONLY;
    try {
        Run(d);
        FAIL();
    } catch (SQLException& e) {
        EXPECT_EQ(e.GetNativeCode(), 204);
    }
    session.flags &= ~DBS_SES_READONLY;
    try {
        d.SetMaxRows(5);
        FAIL();
    } catch (SQLException& e) {
        EXPECT_STREQ(e.sqlstate, "QP511");
    }
    EXPECT_EQ(Names(), "ann bob cy dee eve");
}

}  // namespace
