// Grouping over in-memory rows: every set function with NULLs, the one
// group of a query without GROUP BY, NULL keys, a spill of both buffers at
// cache 2 against a std::map, temp-file errors, and the grouping's
// rewrites (filters, sorts, projections).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <map>

#include "dbs/res/dbs_resources.h"
#include "../common/trace_capture.h"
#include "rs_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/cond/sqlconnective.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "support/child.h"
#include "support/tempdir.h"

using namespace rx;

namespace {

MemCell N() { return MemCell::Null(); }

SQLGroupColumns* Cols(std::initializer_list<int> ids) {
    SQLGroupColumns* c = new SQLGroupColumns();
    for (int i : ids) c->Append(SQLRSGroupCol(i, -1));
    return c;
}

// Output columns: the key (column 0) when keyed, then MIN, MAX, SUM, AVG,
// COUNT of column 1 and COUNT(*).
SQLGroupSpecList* AllFunctions(bool keyed) {
    SQLGroupSpecList* s = new SQLGroupSpecList();
    if (keyed) s->Append(SQLRSGroupSpec(0, -1));
    for (int f : {SQL_SET_MIN, SQL_SET_MAX, SQL_SET_SUM, SQL_SET_AVG, SQL_SET_COUNT}) s->Append(SQLRSGroupSpec(Col(1), f));
    s->Append(SQLRSGroupSpec());
    return s;
}

}  // namespace

TEST(SQLRSGroup, EverySetFunctionWithNullsAndNullKeysLast) {
    MemRowSource* m = Leaf(2, {{2, 1}, {1, N()}, {2, 2}, {N(), 5}, {1, N()}, {N(), 7}, {3, 4}});
    SQLRSGroup g(SQLRowSourcePtr(m), Cols({0}), AllFunctions(true));
    Prepare(g);
    // key, MIN, MAX, SUM, AVG, COUNT, COUNT(*): an all-NULL group gives NULL
    // and 0; AVG is REAL (1 and 2 give 1.5); the NULL key is one group, last.
    EXPECT_EQ(Rows(g), "1,-,-,-,-,0,2 2,1,2,3,1.500000,2,2 3,4,4,4,4.000000,1,1 -,5,7,12,6.000000,2,2");
    EXPECT_EQ(g.GetColumnDescriptor(4)->type, ZSQL_REAL);
    EXPECT_EQ(g.GetColumnDescriptor(6)->type, ZSQL_INTEGER);
    g.Break();
    EXPECT_EQ(m->breaks, 1);
    EXPECT_EQ(Rows(g), "1,-,-,-,-,0,2 2,1,2,3,1.500000,2,2 3,4,4,4,4.000000,1,1 -,5,7,12,6.000000,2,2");
}

TEST(SQLRSGroup, EmptyChildWithAndWithoutGroupColumns) {
    SQLRSGroup whole(SQLRowSourcePtr(Leaf(2, {})), nullptr, AllFunctions(false));
    Prepare(whole);
    EXPECT_EQ(Rows(whole), "-,-,-,-,0,0");  // exactly one group
    SQLRSGroup keyed(SQLRowSourcePtr(Leaf(2, {})), Cols({0}), AllFunctions(true));
    Prepare(keyed);
    EXPECT_EQ(Rows(keyed), "");
}

TEST(SQLRSGroup, SumWrapsAsA32BitInteger) {
    SQLRSGroup g(SQLRowSourcePtr(Leaf(2, {{0, 2147483647}, {0, 1}})), nullptr, AllFunctions(false));
    Prepare(g);
    // AVG accumulates its sum the same way; only the division is REAL.
    EXPECT_EQ(Rows(g), "1,2147483647,-2147483648,-1073741824.000000,2,2");
}

TEST(SQLRSGroup, SpillAtCacheTwoAndItsFileErrors) {
    zt::TempDir dir;
    std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0700);
    zt::ChildResult r = zt::run_in_child(
        [tmp] {
            dbs_res.zelk_sql_cacherows = 2;
            struct Expected {
                int min = 1 << 30, max = -1, sum = 0, count = 0, rows = 0;
            };
            std::map<int, Expected> expected;
            MemRowSource* m = Leaf(2, {});
            for (int i = 0; i < 4000; i++) {
                int key = (i * 7919) % 613, v = i % 17;
                Expected& e = expected[key];
                e.rows++;
                if (i % 7 == 0) {
                    m->AddRow({key, N()});
                    continue;
                }
                m->AddRow({key, v});
                e.min = std::min(e.min, v), e.max = std::max(e.max, v), e.sum += v, e.count++;
            }
            // Groups spill in runs of two; the runs' partial results combine.
            SQLRSGroup g(SQLRowSourcePtr(m), Cols({0}), AllFunctions(true));
            Prepare(g);
            for (int pass = 0; pass < 2; pass++) {
                g.Exec();
                auto it = expected.begin();
                int rows = 0, wrong = 0;
                while (g.Fetch()) {
                    auto v = [&g](int c) { return g.GetValueStoreAddr(c)->GetInteger(); };
                    if (it == expected.end()) {
                        wrong++;
                        continue;
                    }
                    const Expected& e = it->second;
                    if (v(0) != it->first || v(1) != e.min || v(2) != e.max || v(3) != e.sum ||
                        g.GetValueStoreAddr(4)->GetReal() != static_cast<double>(e.sum) / e.count || v(5) != e.count ||
                        v(6) != e.rows)
                        wrong++;
                    ++it;
                    rows++;
                }
                printf("[%d %d %d]", rows, wrong, g.RunCount() > 100);
                g.Break();
            }
            printf("%s", RunWithoutTmp(g, tmp).c_str());
            fflush(stdout);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[613 0 1][613 0 1][QP020]");
}

TEST(SQLRSGroup, FiltersOnGroupedColumnsGoBelow) {
    MemRowSource* m = Leaf(2, {{1, 5}, {2, 6}, {2, 7}, {3, 8}});
    SQLRowSourcePtr g(new SQLRSGroup(SQLRowSourcePtr(m), Cols({0}), AllFunctions(true)));
    SQLRSSCSearchCond* onKey = ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(1)).release();
    SQLRSSCSearchCond* onSum = ColCmp(3, GREATER_THAN, new SQLRSSCIntegerConst(10)).release();
    SQLSearchCondPtr rest;
    g = g->PushFilter(std::move(g), SQLSearchCondPtr(new SQLRSSCAnd(onKey, onSum)), rest);
    EXPECT_EQ(rest.get(), onSum);  // the set-function conjunct stays above
    ASSERT_EQ(g->GetKind(), SQL_RS_GROUP);
    EXPECT_EQ(static_cast<SQLRSGroup*>(g.get())->Child()->GetKind(), SQL_RS_FILTER);
    Prepare(*g);
    EXPECT_EQ(Rows(*g), "2,6,7,13,6.500000,2,2 3,8,8,8,8.000000,1,1");
}

TEST(SQLRSGroup, SortsOnGroupedColumnsAreAbsorbed) {
    SQLRSGroup g(SQLRowSourcePtr(Leaf(2, {{1, 5}, {N(), 1}, {2, 6}, {3, 8}})), Cols({0}), AllFunctions(true));
    SQLSortSpecList* bySum = new SQLSortSpecList();
    bySum->Append(SQLSortSpec(3, -1, 0));
    int placement = 4;
    EXPECT_EQ(g.PushSort(bySum, placement), 0);  // a set function: refused
    delete bySum;
    SQLSortSpecList* byKey = new SQLSortSpecList();
    byKey->Append(SQLSortSpec(0, -1, 1));
    placement = 4;
    ASSERT_EQ(g.PushSort(byKey, placement), 1);
    EXPECT_EQ(placement, 2);
    Prepare(g);
    // Descending, NULLs after data: the NULL key comes first.
    EXPECT_EQ(Rows(g), "-,1,1,1,1.000000,1,1 3,8,8,8,8.000000,1,1 2,6,6,6,6.000000,1,1 1,5,5,5,5.000000,1,1");
}

TEST(SQLRSGroup, ProjectionReducesTheOutputs) {
    // Only MAX is used: the grouping keeps one output.
    SQLRowSourcePtr g(new SQLRSGroup(SQLRowSourcePtr(Leaf(2, {{1, 5}, {1, 9}, {2, 6}})), Cols({0}), AllFunctions(true)));
    SQLRSSCValueExprRefPtrList list;
    list.Append(RefPtr<SQLRSSCValueExpr>(Col(2)));
    int distinct = 1;
    g = g->PushProject(std::move(g), list, distinct);
    EXPECT_EQ(distinct, 0);
    EXPECT_EQ(g->GetNumCols(), 1);
    Prepare(*g);
    EXPECT_EQ(Rows(*g), "9 6");
    // None used: one COUNT(*) output.
    SQLRowSourcePtr h(new SQLRSGroup(SQLRowSourcePtr(Leaf(2, {{1, 5}, {1, 9}, {2, 6}})), Cols({0}), AllFunctions(true)));
    SQLRSSCValueExprRefPtrList none;
    h = h->PushProject(std::move(h), none, distinct);
    ASSERT_EQ(none.Count(), 1);
    Prepare(*h);
    EXPECT_EQ(Rows(*h), "2 1");
}

TEST(SQLRSGroup, PrintShowsColumnsAndSpecifications) {
    SQLRSGroup g(SQLRowSourcePtr(Leaf(2, {})), Cols({0}), AllFunctions(true));
    set_trace_flags(1);
    trace_lines.clear();
    g.Print();
    set_trace_flags(0);
    std::string all;
    for (const std::string& l : trace_lines) all += l + "\n";
    EXPECT_NE(all.find("SQLRSGroup(\n   Group Columns:\n      GroupCol(0)\n   Group Specifications:\n      GroupSpec(0)\n"
                       "      GroupSpec(MIN("),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("      GroupSpec(COUNT(*))\n   Child: "), std::string::npos) << all;
}
