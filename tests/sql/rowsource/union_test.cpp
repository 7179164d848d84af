// Union over in-memory rows: UNION ALL order and lazy right side, UNION
// with NULL rows and repeated executions, the merge of sorted children with
// NULLs in both directions, the integer-real column type, and duplicate
// removal past the buffer cache.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "dbsbase/res/dbs_resources.h"
#include "rs_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlrsunion.h"
#include "support/child.h"
#include "support/tempdir.h"

using namespace rx;

namespace {

MemCell N() { return MemCell::Null(); }

// Rows with each run of blanks (the padding of strings to their declared
// length and the separator) as one blank.
std::string Unpadded(SQLRowSource& rs) {
    std::string rows = Rows(rs), out;
    for (char c : rows)
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out.push_back(c);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

SQLSortSpecList* Specs(int column, int direction) {
    SQLSortSpecList* l = new SQLSortSpecList();
    l->Append(SQLSortSpec(column, -1, direction));
    return l;
}

}  // namespace

TEST(SQLRSUnion, AllReturnsLeftThenRightAndFetchesTheRightLate) {
    MemRowSource* l = Leaf(1, {{3}, {1}});
    MemRowSource* r = Leaf(1, {{1}, {2}});
    SQLRSUnion u(SQLRowSourcePtr(l), SQLRowSourcePtr(r), 1);
    Prepare(u);
    u.Exec();
    ASSERT_EQ(u.Fetch(), 1);
    EXPECT_EQ(r->fetches, 0);  // not before the left is exhausted
    std::string rows = Row(u);
    while (u.Fetch()) rows += " " + Row(u);
    EXPECT_EQ(rows, "3 1 1 2");
    u.Break();
    EXPECT_EQ(l->breaks, 1);
    EXPECT_EQ(r->breaks, 1);
    // The tree walks reach both sides.
    u.Attach(5);
    EXPECT_EQ(l->GetState(), SQL_RS_ATTACHED);
    EXPECT_EQ(r->GetState(), SQL_RS_ATTACHED);
    u.Close();
    EXPECT_EQ(r->GetState(), SQL_RS_PREPARED);
}

TEST(SQLRSUnion, DistinctCountsNullRowsAsOneAndRepeats) {
    SQLRSUnion u(SQLRowSourcePtr(Leaf(2, {{1, N()}, {2, 2}, {1, N()}})),
                 SQLRowSourcePtr(Leaf(2, {{N(), N()}, {2, 2}, {1, N()}, {N(), N()}})), 0);
    Prepare(u);
    EXPECT_EQ(Rows(u), "1,- 2,2 -,-");
    u.Break();
    EXPECT_EQ(Rows(u), "1,- 2,2 -,-");
}

TEST(SQLRSUnion, MergeOfSortedChildrenKeepsNullRows) {
    struct Case {
        int direction;
        const char* rows;
    } cases[] = {
        {0, "1,l 2,r 3,l 4,l 4,r -,l -,r"},  // equal keys: the left row first
        {1, "-,l -,r 4,l 4,r 3,l 2,r 1,l"},
    };
    for (const Case& c : cases) {
        MemRowSource* l = new MemRowSource({ZSQL_INTEGER, ZSQL_STRING});
        for (auto row : std::vector<std::vector<MemCell>>{{4, "l"}, {N(), "l"}, {1, "l"}, {3, "l"}}) l->AddRow(row);
        MemRowSource* r = new MemRowSource({ZSQL_INTEGER, ZSQL_STRING});
        for (auto row : std::vector<std::vector<MemCell>>{{N(), "r"}, {2, "r"}, {4, "r"}}) r->AddRow(row);
        SQLRSUnion u(SQLRowSourcePtr(l), SQLRowSourcePtr(r), 1);
        int placement = 4;
        // The leaves refuse the order: the union puts a sort above each.
        ASSERT_EQ(u.PushSort(Specs(0, c.direction), placement), 1);
        EXPECT_EQ(placement, 2);
        EXPECT_EQ(u.IsMerge(), 1);
        EXPECT_EQ(u.Left()->GetKind(), SQL_RS_SORT);
        EXPECT_EQ(u.Right()->GetKind(), SQL_RS_SORT);
        Prepare(u);
        EXPECT_EQ(Unpadded(u), c.rows) << "direction " << c.direction;
        EXPECT_EQ(u.SkipRows(1), 0);  // skipped by fetching: the merge is at its end
    }
}

TEST(SQLRSUnion, IntegerWithRealGivesReals) {
    SQLRSSCValueExprRefPtrList* reals = new SQLRSSCValueExprRefPtrList();
    reals->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCRealConst(2.5)));
    SQLRowSourcePtr right(new SQLRSProject(SQLRowSourcePtr(Leaf(1, {{0}})), reals, 0));
    SQLRSUnion u(SQLRowSourcePtr(Leaf(1, {{1}, {N()}})), std::move(right), 0);
    EXPECT_EQ(u.GetColumnDescriptor(0)->type, ZSQL_REAL);
    Prepare(u);
    EXPECT_EQ(Rows(u), "1.000000 - 2.500000");
}

TEST(SQLRSUnion, DistinctPastTheCacheAndItsFileErrors) {
    zt::TempDir dir;
    std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0700);
    zt::ChildResult r = zt::run_in_child(
        [tmp] {
            dbs_res.zelk_sql_cacherows = 2;
            MemRowSource* l = new MemRowSource({ZSQL_INTEGER, ZSQL_STRING});
            MemRowSource* rs = new MemRowSource({ZSQL_INTEGER, ZSQL_STRING});
            for (int i = 0; i < 2000; i++) {
                l->AddRow({(i * 7919) % 701, (i % 3) ? "x" : "y"});
                rs->AddRow({(i * 104729) % 1009, (i % 3) ? "x" : "y"});
            }
            SQLRSUnion u(SQLRowSourcePtr(l), SQLRowSourcePtr(rs), 0);
            Prepare(u);
            std::set<std::pair<int, char>> expected;
            for (int i = 0; i < 2000; i++) {
                expected.insert({(i * 7919) % 701, (i % 3) ? 'x' : 'y'});
                expected.insert({(i * 104729) % 1009, (i % 3) ? 'x' : 'y'});
            }
            u.Exec();
            size_t n = 0;
            while (u.Fetch()) n++;
            printf("[%d]", n == expected.size());
            u.Break();
            printf("%s", RunWithoutTmp(u, tmp).c_str());
            fflush(stdout);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[1][QP020]");
}

// One-column duplicate removal finds integer and NULL rows by their prefix
// alone until a row of another kind comes; then every row so far moves to
// the ordered index. Random integer columns with NULLs, and text columns
// whose first rows are NULLs, through DISTINCT and UNION, at the default
// cache and past it, twice each: the rows in order of first occurrence,
// each once, as a set of the values seen finds them.
TEST(SQLRSUnion, OneColumnDuplicatesByPrefixAndAfterTheSwitch) {
    zt::TempDir dir;
    std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0700);
    zt::ChildResult r = zt::run_in_child(
        [] {
            std::string failures;
            for (uint32_t seed = 1; seed <= 40; seed++) {
                const bool text = seed % 2 == 0;
                dbs_res.zelk_sql_cacherows = seed % 4 < 2 ? 3 : -1;
                uint32_t s = seed;
                auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 16; };
                // the rows of the two halves: "-" for NULL
                std::vector<std::string> cells[2];
                for (auto& half : cells)
                    for (int i = 0, n = 20 + static_cast<int>(next() % 60); i < n; i++) {
                        const bool null = (text && i < 5) || next() % 6 == 0;
                        half.push_back(null ? "-" : (text ? "t" : "") + std::to_string(next() % 25));
                    }
                auto leaf = [text](const std::vector<std::string>& half) {
                    MemRowSource* m = new MemRowSource({text ? ZSQL_STRING : ZSQL_INTEGER});
                    for (const std::string& c : half)
                        m->AddRow({c == "-" ? MemCell::Null() : text ? MemCell(c.c_str()) : MemCell(std::stoi(c))});
                    return m;
                };
                std::string expected;
                std::set<std::string> seen;
                for (const auto& half : cells)
                    for (const std::string& c : half)
                        if (seen.insert(c).second) expected += (expected.empty() ? "" : " ") + c;
                std::vector<std::string> both = cells[0];
                both.insert(both.end(), cells[1].begin(), cells[1].end());
                MemRowSource* all = leaf(both);
                SQLRSProject distinct(SQLRowSourcePtr(all),
                                      Exprs({new SQLRSSCColumnRef(*all->GetColumnDescriptor(0), 0, 0)}), 1);
                SQLRSUnion u(SQLRowSourcePtr(leaf(cells[0])), SQLRowSourcePtr(leaf(cells[1])), 0);
                for (SQLRowSource* rs : {static_cast<SQLRowSource*>(&distinct), static_cast<SQLRowSource*>(&u)}) {
                    Prepare(*rs);
                    for (int run = 0; run < 2; run++) {
                        std::string got = Unpadded(*rs);
                        rs->Break();
                        if (got != expected)
                            failures += "seed " + std::to_string(seed) + ": " + got + " | " + expected + "\n";
                    }
                }
            }
            printf("%s", failures.c_str());
            fflush(stdout);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}
