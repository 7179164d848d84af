// The SQLite native statement: every value type bound and read back, NULLs,
// re-execution with new bindings, break, errors as SQLException.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>

#include "drivers/sqlite_native/sqlite_native.h"
#include "sql/common/sqlexception.h"
#include "sql/native/sqlnatstmt.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluestore.h"
#include "sql/value/sqlvaluetype.h"

namespace {

// Each test gets its own in-memory database with one empty table, whose six columns take the six
// value types bound below. Statements are made on the raw handle and held as locals of the test
// body, so they are destroyed before TearDown closes the connection.
struct NatStmt : ::testing::Test {
    sqlite3* db = nullptr;
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, d INTEGER, ts INTEGER)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(db); }
};

TEST_F(NatStmt, BindsAndReadsEveryType) {
    std::unique_ptr<SQLRSNatStmt> ins(sqlite_native_stmt(db));
    ins->Prepare("INSERT INTO t VALUES (?,?,?,?,?,?)");
    SQLParameter p[6];
    p[0].Declare(ZSQL_INTEGER, 0, 1);
    p[0].SetInteger(-7);
    p[1].Declare(ZSQL_REAL, 0, 1);
    // This sum is not exactly the double 0.3, so the exact comparison after the fetch would catch
    // a value rounded on its way through the database.
    p[1].SetDouble(0.1 + 0.2);
    p[2].Declare(ZSQL_STRING, 0, 1);
    SQLValueStore text;
    // The length of 4 counts the trailing blank, which must survive the round trip along with the
    // quote.
    text.SetString(4, "a'b ");
    SQLParameter::CheckAndAssign(text, p[2]);
    p[3].Declare(ZSQL_RAW, 0, 1);
    // The leading zero byte would cut the value to nothing if it were handled as a C string.
    const unsigned char raw[3] = {0, 0xff, 1};
    p[3].SetRaw(3, raw);
    p[4].Declare(ZSQL_DATE, 0, 1);
    p[4].SetDate(738000);
    p[5].Declare(ZSQL_TIMESTAMP, 0, 1);
    // 2^40 does not fit in 32 bits, so a narrowed bind or read would show.
    p[5].SetTimestamp(int64_t(1) << 40);
    Array<SQLParameter*> all;
    for (auto& x : p) all.Append(&x);
    Array<ColumnDescriptor> none;
    Array<SQLValueStore*> noTargets;
    ins->BindParameters(all);
    ins->DefineOutput(none, noTargets);
    ins->Execute();
    // An INSERT yields no rows, so the first fetch already reports the end.
    EXPECT_EQ(ins->Fetch(), 0);
    p[0].SetInteger(8);
    for (int i = 1; i < 6; i++) p[i].SetNull();
    // The array holds pointers to the same parameters, so binding it again passes on 8 and five
    // NULLs without another Prepare.
    ins->BindParameters(all);
    ins->Execute();

    std::unique_ptr<SQLRSNatStmt> sel(sqlite_native_stmt(db));
    // Both rows pass the limit of 100, and the ordering puts -7 before 8, as the fetches below
    // expect.
    sel->Prepare("SELECT i,r,s,b,d,ts FROM t WHERE i < ? ORDER BY i");
    SQLParameter limit;
    limit.Declare(ZSQL_INTEGER, 0, 1);
    limit.SetInteger(100);
    Array<SQLParameter*> one;
    one.Append(&limit);
    const int types[6] = {ZSQL_INTEGER, ZSQL_REAL, ZSQL_STRING, ZSQL_RAW, ZSQL_DATE, ZSQL_TIMESTAMP};
    Array<ColumnDescriptor> descs;
    SQLValueStore out[6];
    Array<SQLValueStore*> targets;
    for (int i = 0; i < 6; i++) {
        ColumnDescriptor d;
        d.Init("", types[i], 0, 0, 1, 2, 1);
        descs.Append(d);
        targets.Append(&out[i]);
    }
    sel->BindParameters(one);
    sel->DefineOutput(descs, targets);
    sel->Execute();
    ASSERT_EQ(sel->Fetch(), 1);
    EXPECT_EQ(out[0].GetInteger(), -7);
    EXPECT_EQ(out[1].GetReal(), 0.1 + 0.2);
    EXPECT_EQ(std::string(out[2].GetString(), out[2].GetLength()), "a'b ");
    ASSERT_EQ(out[3].GetLength(), 3u);
    EXPECT_EQ(memcmp(out[3].GetBytes(), raw, 3), 0);
    EXPECT_EQ(out[4].GetDate(), 738000);
    EXPECT_EQ(out[5].GetTimestamp(), int64_t(1) << 40);
    ASSERT_EQ(sel->Fetch(), 1);
    EXPECT_EQ(out[0].GetInteger(), 8);
    for (int i = 1; i < 6; i++) {
        EXPECT_TRUE(out[i].IsNull()) << i;
        // A NULL still carries the type its column was described with.
        EXPECT_EQ(out[i].GetType(), types[i]);
    }
    EXPECT_EQ(sel->Fetch(), 0);
    // Fetching past the end must keep returning 0 and not start the rows over.
    EXPECT_EQ(sel->Fetch(), 0);

    // Executed again with a new value; a break ends the rows.
    limit.SetInteger(0);
    // With the limit at 0 only the -7 row matches; the output targets defined earlier are still in
    // use.
    sel->BindParameters(one);
    sel->Execute();
    ASSERT_EQ(sel->Fetch(), 1);
    EXPECT_EQ(out[0].GetInteger(), -7);
    sel->Break();
    EXPECT_EQ(sel->Fetch(), 0);
}

TEST_F(NatStmt, ErrorsAreSQLExceptions) {
    std::unique_ptr<SQLRSNatStmt> s(sqlite_native_stmt(db));
    try {
        // SQLite resolves column names while preparing, so the error comes before any Execute.
        s->Prepare("SELECT nope FROM t");
        ADD_FAILURE();
    } catch (SQLException& e) {
        EXPECT_NE(std::string(e.GetMessage().c_str()).find("nope"), std::string::npos);
    }
}

}  // namespace
