// Statements past what the database takes in one statement: a condition
// whose constants outnumber the database's input binds (max_sql_input_binds)
// stays with the layer and answers SQLite's rows; a data change, which has
// no layer above it, is refused naming the limit; a list longer than its
// two-byte count can say is refused by the encoder, and a negative count
// by the reader, both naming the limit.
#include <stdexcept>

#include "sqlwire_fixture.h"

namespace {

using namespace sqlwire;

const char* kL = "table ttlm0001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn v long\n"
                 "index 1 unique k\n";
constexpr int kRows = 400;

struct SqlLimits : SqlWire {
    std::vector<const char*> Tables() const override { return {kL}; }
    void Fill() override {
        Sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(kRows) +
            ") INSERT INTO ttlm0001000 (t_Refcntd, t_Refcntu, t_k, t_v) SELECT 0, 0, i * 3, i % 17 FROM n");
    }
};

E Eq(const E& l, const E& r) { return Compare(SQLNWTSCEquals, {l}, {r}); }
E L() { return Table("ttlm0001", 0); }

// n constants spread over and past the keys (every third one hits).
std::vector<int> Constants(int n) {
    std::vector<int> c;
    for (int i = 0; i < n; ++i) c.push_back((i * 7) % (kRows * 4));
    return c;
}
std::string SqlList(const std::vector<int>& c) {
    std::string s;
    for (int v : c) s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

// An OR of equalities, an IN list, and either beside a conjunct that the
// database takes, at sizes around the default of 512 binds and up to the
// longest list the format carries.
TEST_F(SqlLimits, ConditionsPastTheBindLimitAnswerSQLitesRows) {
    for (int n : {1, 511, 512, 513, 700, 5000, 32767}) {
        SCOPED_TRACE(n);
        const std::vector<int> c = Constants(n);
        List terms, set;
        for (int v : c) {
            terms.push_back(Eq(Col(0, 0), Int(v)));
            set.push_back(Int(v));
        }
        const std::string in = "t_k IN (" + SqlList(c) + ")";
        const E cols[] = {Col(0, 0), Col(0, 1)};
        struct Shape {
            E cond;
            std::string sql;
        } shapes[] = {
            {Or(terms), in},
            {InSet(Col(0, 0), set), in},
            {And({Compare(SQLNWTSCGreaterThan, {Col(0, 1)}, {Int(4)}), Or(terms)}), "t_v > 4 AND " + in},
        };
        for (const Shape& s : shapes) {
            if (n > 5000 && &s == &shapes[2]) continue;  // the longest lists once each: time
            std::string diag;
            Strings got = Query(Project(false, {cols[0], cols[1]}, Filter(s.cond, L())), "ii", {}, &diag);
            EXPECT_EQ(diag, "");
            EXPECT_EQ(Sorted(got), Sorted(Sqlite("SELECT t_k, t_v FROM ttlm0001000 WHERE " + s.sql)));
        }
    }
}

// A data change has no layer above it to keep a condition: past the
// database's binds it is refused before it runs, naming the limit and the
// setting; within them it changes SQLite's rows.
TEST_F(SqlLimits, AChangePastTheBindLimitIsRefusedNamingTheLimit) {
    auto terms = [](int n) {
        List t;
        for (int v : Constants(n)) t.push_back(Eq(Col(0, 0), Int(v)));
        return t;
    };
    const std::string text = "QP060 0 Statement needs 600 input binds, more than the 512 the RDBMS takes in one "
                             "statement (setting max_sql_input_binds)\n";
    struct Case {
        E tree;
        std::string diag;
    } cases[] = {
        {Delete("ttlm0001", 0, Or(terms(600))), text},
        {Update("ttlm0001", 0, {{1, Int(5)}}, Or(terms(599))), text},  // and the SET value's
    };
    for (const Case& k : cases) {
        const int32_t id = nextStmt++;
        EXPECT_EQ(Diag(Send({p::Prepare(id, k.tree), p::Attach(id, session), p::Exec(id)})), k.diag);
        Send({p::Stmt(id, SQLNWTPacketDestroy)});
    }
    EXPECT_EQ(Sqlite("SELECT count(*) FROM ttlm0001000 WHERE t_v = 5"), Strings{"24"});  // as filled
    const std::vector<int> c = Constants(500);
    const std::pair<int, Strings> want =
        SqliteChange("DELETE FROM ttlm0001000 WHERE t_k IN (" + SqlList(c) + ")", "SELECT t_k FROM ttlm0001000");
    EXPECT_EQ(Change(Delete("ttlm0001", 0, Or(terms(500)))), want.first);
    EXPECT_EQ(Sorted(Sqlite("SELECT t_k FROM ttlm0001000")), Sorted(want.second));
}

TEST_F(SqlLimits, AListPastItsTwoByteCountIsRefusedNamingTheLimit) {
    List terms(32768, Eq(Col(0, 0), Int(3)));
    try {
        Or(terms);
        ADD_FAILURE() << "a count of 32768 was encoded";
    } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("32767"), std::string::npos) << e.what();
    }
    EXPECT_THROW(InSet(Col(0, 0), List(40000, Int(1))), std::length_error);
    // What such a count reads as, -32768, sent as it is.
    E tree = Project(false, {Col(0, 0)}, Filter(E().token(SQLNWTSCOr).bs2(-32768).add(Eq(Col(0, 0), Int(3))), L()));
    std::string diag;
    EXPECT_TRUE(Query(tree, "i", {}, &diag).empty());
    EXPECT_EQ(diag, "QP999 0 Invalid execution tree: a count below its minimum (a list holds at most 32767 entries)\n");
}

}  // namespace
