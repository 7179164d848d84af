// The update and delete trees over SQLite: row counts, parameters bound
// again before each execution, QP060 for a WHERE the query processor cannot
// take, 204 on a read-only session, a row limit refused as a protocol error,
// SET values that add to the column, the deadline handed to the driver.
#include "qdb_fixture.h"

#include <ctime>

#include "qp/qdb/qdb_cursor.h"
#include "sql/common/refptr.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlstringops.h"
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
    std::string Rows() {
        std::string out;
        for (const std::string& r : Sqlite("SELECT " + C(a, "id") + "," + C(a, "amount") + "," + C(a, "grp") +
                                           " FROM " + T(a) + " ORDER BY " + C(a, "id")))
            out += (out.empty() ? "" : " ") + r;
        return out;
    }
    std::string Names() {
        std::string out;
        // The names as stored, their padding aside.
        for (const std::string& r : Sqlite("SELECT RTRIM(" + std::string(C(a, "name")) + ") FROM " + T(a) + " ORDER BY " + C(a, "id")))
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
    auto* upper = new SQLRSSCFold(1);  // UPPER stays with the layer
    upper->AddArgument(RefPtr<SQLRSSCValueExpr>(Col(*shape, 1)));
    std::unique_ptr<SQLRSSCSearchCond> where(Cmp(upper, 0, new SQLRSSCStringConst(3, "ANN")));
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

// The deadline the driver's statement holds when it is executed.
int64_t seenDeadline = -1;
db_stmt_execute_fn driverExecute = nullptr;
int RecordingExecute(dbs_stmt_head* statement, int32_t count, int32_t* result) {
    auto* cursor = static_cast<qdb_cursor*>(dbs_stmt_driver_data(statement));
    seenDeadline = cursor ? cursor->deadline : -2;
    return driverExecute(statement, count, result);
}

TEST_F(Change, SetValuesAddToTheirColumnAndTheDeadlineReachesTheDriver) {
    driverExecute = dbs_desc.slots.db_stmt_execute;
    dbs_desc.slots.db_stmt_execute = RecordingExecute;
    SQLParameter p;
    p.Declare(ZSQL_REAL, 0, 1);
    List<int32_t> columns;
    columns.Append(2);
    columns.Append(3);
    auto* values = new pSQLRSSCValueExprList;
    values->Append(new SQLRSSCAdd(Col(*shape, 2), new SQLRSSCParameterRef(&p)));
    values->Append(new SQLRSSCSubtract(Col(*shape, 3), new SQLRSSCIntegerConst(2)));
    SQLETQDBUpdate update("ttqda001", 0, columns, values, Cmp(Col(*shape, 3), 0, new SQLRSSCIntegerConst(1)));
    p.SetDouble(0.5);
    const int32_t later = int32_t(time(nullptr)) + 3600;
    update.SetTimeOut(later);
    EXPECT_EQ(Run(update), 2);
    EXPECT_EQ(seenDeadline, later);
    EXPECT_NE(std::string(update.SQLText()).find("+"), std::string::npos) << update.SQLText();
    EXPECT_EQ(Rows(), "1|3|-1 2|1|2 3|4.5|-1 4|0|2 5|3.5|3");
    // the same statement, bound again; grp is -1 now, so no row matches
    p.SetDouble(1);
    EXPECT_EQ(update.Exec(), 0);
    update.Close();

    // the value may stand on the left; without a WHERE every row changes
    List<int32_t> one;
    one.Append(3);
    SQLETQDBUpdate all("ttqda001", 0, one, L(new SQLRSSCAdd(new SQLRSSCIntegerConst(10), Col(*shape, 3))), nullptr);
    all.SetTimeOut(0);
    EXPECT_EQ(Run(all), 5);
    EXPECT_EQ(seenDeadline, 0);
    EXPECT_EQ(Rows(), "1|3|9 2|1|12 3|4.5|9 4|0|12 5|3.5|13");
    all.Close();

    // the fetch hands its deadline over the same way
    SQLRowSourcePtr root = Fetch("ttqda001");
    root->SetTimeOut(later + 1);
    EXPECT_EQ(QdbTest::Run(root).size(), 5u);
    EXPECT_EQ(seenDeadline, later + 1);
    root.reset();

    // what the database cannot assign refuses with QP060, the lists left to the caller
    struct Case {
        const char* what;
        int32_t column;
        SQLRSSCValueExpr* value;
    } cases[] = {
        {"another column", 2, new SQLRSSCAdd(Col(*shape, 3), new SQLRSSCIntegerConst(1))},
        {"a product", 2, new SQLRSSCMultiply(Col(*shape, 2), new SQLRSSCIntegerConst(2))},
        {"a parameter subtracted", 2, new SQLRSSCSubtract(Col(*shape, 2), new SQLRSSCParameterRef(&p))},
        {"two columns", 3, new SQLRSSCAdd(Col(*shape, 3), Col(*shape, 3))},
        {"text", 1, new SQLRSSCConcatenate(Col(*shape, 1), new SQLRSSCStringConst(1, "x"))},
    };
    for (Case& c : cases) {
        List<int32_t> target;
        target.Append(c.column);
        pSQLRSSCValueExprList* list = L(c.value);
        try {
            SQLETQDBUpdate u("ttqda001", 0, target, list, nullptr);
            ADD_FAILURE() << c.what;
            continue;
        } catch (SQLException& e) {
            EXPECT_STREQ(e.sqlstate, "QP060") << c.what;
        }
        DeleteExprList(list);
    }
    EXPECT_EQ(Rows(), "1|3|9 2|1|12 3|4.5|9 4|0|12 5|3.5|13");
    dbs_desc.slots.db_stmt_execute = driverExecute;
}

}  // namespace

// A text parameter assigned to a column: the blanks beyond the column's
// width are cut off; anything else beyond it is refused (22001) and no row
// changes.
TEST_F(Change, ASetParameterBeyondItsColumnKeepsOnlyBlanksToCut) {
    SQLParameter p;
    p.Declare(ZSQL_STRING, 0, 1);
    List<int32_t> columns;
    columns.Append(1);  // name, 10 bytes
    auto* values = new pSQLRSSCValueExprList;
    values->Append(new SQLRSSCParameterRef(&p));
    SQLETQDBUpdate update("ttqda001", 0, columns, values, Cmp(Col(*shape, 0), 0, new SQLRSSCIntegerConst(2)));
    const std::string blanks(30, ' ');
    const std::string fits = "bert" + blanks;
    p.GetValueStore()->SetString(uint32_t(fits.size()), fits.c_str());
    EXPECT_EQ(Run(update), 1);
    EXPECT_EQ(Sqlite("SELECT " + C(a, "name") + " FROM " + T(a) + " WHERE " + C(a, "id") + "=2"),
              std::vector<std::string>{"bert      "});
    for (const std::string& v : {std::string("abcdefghijk"), std::string(10, ' ') + "x"}) {
        p.GetValueStore()->SetString(uint32_t(v.size()), v.c_str());
        try {
            update.Exec();
            ADD_FAILURE() << v;
        } catch (SQLException& e) {
            EXPECT_STREQ(e.sqlstate, "22001") << v;
        }
    }
    EXPECT_EQ(Names(), "ann bert cy dee eve");
    p.GetValueStore()->SetString(4, "bo  ");  // shorter than the column: as it is
    EXPECT_EQ(update.Exec(), 1);
    EXPECT_EQ(Names(), "ann bo cy dee eve");
}
