// The slow-query cases (nests of outer joins under a correlated COUNT,
// DISTINCT and a CASE): the server answers each as SQLite answers the
// dump's query and the tree's reference SQL. Their times are in
// bench/sqlcases.
#include <gtest/gtest.h>

#include "diff_run.h"
#include "diff_slow.h"

namespace {

using namespace zd;

TEST(DifferentialSlow, NestsOfJoinsAnswerAsSqlite) {
    for (const SlowCase& s : SlowCases()) {
        SCOPED_TRACE(s.name);
        Server server(s.c.tables);
        ASSERT_TRUE(server.ok()) << server.failure();
        std::vector<std::pair<int, bool>> ordered;
        for (const SortSpec& k : s.c.tree.sort) ordered.push_back({k.column, k.descending});
        const Answer got = server.Tree(s.c);
        ASSERT_FALSE(got.error || got.crashed) << AnswerText(got);
        EXPECT_FALSE(got.rows.empty());
        for (const std::string& sql : {s.sql, TreeSql(s.c.tree, s.c.tables, s.c.params)}) {
            const Answer want = server.Reference(sql, s.c.tree.cols);
            ASSERT_FALSE(want.error) << want.text << "\n" << sql;
            EXPECT_EQ(zd::Compare(want, got, ordered, s.c.tree.cols), "") << TreeText(s.c.tree, s.c.params);
        }
    }
}

}  // namespace
