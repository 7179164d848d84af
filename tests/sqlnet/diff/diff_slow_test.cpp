// The slow-query cases (diff_slow_shapes.h), over the rows of the dumps they
// were found on: the server answers each as SQLite answers the dump's own
// query and the tree's reference SQL, and where the rows are few they are
// the ones stated here. Their times are in bench/sqlcases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "diff_build.h"
#include "diff_slow_shapes.h"

namespace {

using namespace zd;
using namespace zd::build;

Case Load(const std::string& name) {
    std::string error;
    Case c = SlowShape(ZELK_DIFF_SLOW_DIR, name, error);
    EXPECT_EQ(error, "");
    return c;
}

// q1 .. q5 in the order of their sorts, against the dump's query and the
// tree's reference SQL.
TEST(DifferentialSlow, EachCaseAnswersAsTheDumpsQueryInSqlite) {
    for (const std::string& name : SlowShapeNames()) {
        SCOPED_TRACE(name);
        const Case c = Load(name);
        ASSERT_EQ(c.tables.size(), 3u);
        std::string error;
        const std::string query = SlowQuery(ZELK_DIFF_SLOW_DIR, name, c.tables, error);
        ASSERT_EQ(error, "");
        Server server(c.tables);
        ASSERT_TRUE(server.ok()) << server.failure();
        std::vector<std::pair<int, bool>> ordered;
        for (const SortSpec& k : c.tree.sort) ordered.push_back({k.column, k.descending});
        const Answer got = server.Tree(c);
        ASSERT_FALSE(got.error || got.crashed) << AnswerText(got);
        for (const std::string& sql : {query, TreeSql(c.tree, c.tables, c.params)}) {
            const Answer want = server.Reference(sql, c.tree.cols);
            ASSERT_FALSE(want.error) << want.text << "\n" << sql;
            EXPECT_EQ(zd::Compare(want, got, ordered, c.tree.cols), "") << TreeText(c.tree, c.params);
        }
        // ZELK_DIFF_TRACE=1: what the server did
        if (getenv("ZELK_DIFF_TRACE")) printf("%s\n", server.Log().c_str());
    }
}

// The nests of joins give rows (q1, q4, q5 are not answered by an empty
// result that would hide a wrong join).
TEST(DifferentialSlow, NestsOfJoinsGiveRows) {
    for (const char* name : {"q1", "q4", "q5"}) {
        SCOPED_TRACE(name);
        const Case c = Load(name);
        Server server(c.tables);
        ASSERT_TRUE(server.ok()) << server.failure();
        const Answer got = server.Tree(c);
        ASSERT_FALSE(got.error || got.crashed) << AnswerText(got);
        EXPECT_FALSE(got.rows.empty());
    }
}

void ExpectShape(const char* name, const Rows& rows) {
    const Case c = Load(name);
    ASSERT_EQ(c.tables.size(), 3u);
    Server server(c.tables);
    ASSERT_TRUE(server.ok()) << server.failure();
    ExpectRows(server, c, rows);
}

// No row meets the filter over the LEFT joins: its LIKE and IS NULL on one
// column cannot both hold, and a row comparison with NULL is never TRUE.
TEST(DifferentialSlow, AFilterWithACorrelatedInOverLeftJoinsPassesNoRow) { ExpectShape("q2", {}); }

// A count of 0 for each of b's 121 rows: no row of a that is a partner has
// na1 < -2, and the count's filter needs one.
TEST(DifferentialSlow, ACorrelatedCountPerRowOfARightJoinIsZeroForEachRow) {
    ExpectShape("q3", Rows(121, {"0.000000"}));
}

}  // namespace
