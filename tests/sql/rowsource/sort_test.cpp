// Sort over in-memory rows: NULL placement in both directions, several keys
// and string keys, duplicate keys, the run merge past the buffer cache
// against std::stable_sort, its file errors, and the optimizer's contract.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "dbs/res/dbs_resources.h"
#include "../common/trace_capture.h"
#include "rs_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/expr/sqlarith.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "support/child.h"
#include "support/tempdir.h"

using namespace rx;

namespace {

MemCell N() { return MemCell::Null(); }

SQLSortSpecList* Specs(std::initializer_list<SQLSortSpec> items) {
    SQLSortSpecList* l = new SQLSortSpecList();
    for (const SQLSortSpec& s : items) l->Append(s);
    return l;
}

std::string Sorted(MemRowSource* leaf, SQLSortSpecList* specs, int nullsAfter) {
    SQLRSSort s(SQLRowSourcePtr(leaf), specs, nullsAfter);
    Prepare(s);
    return Rows(s);
}

}  // namespace

TEST(SQLRSSort, NullPlacementByDirectionAndSetting) {
    struct Case {
        int direction, nullsAfter;
        const char* rows;
    } cases[] = {
        {0, 1, "1,b 2,a 3,d -,c -,e"},
        {1, 1, "-,c -,e 3,d 2,a 1,b"},
        {0, 0, "-,c -,e 1,b 2,a 3,d"},
        {1, 0, "3,d 2,a 1,b -,c -,e"},
    };
    for (const Case& c : cases) {
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_STRING});
        for (auto r : std::vector<std::vector<MemCell>>{{2, "a"}, {1, "b"}, {N(), "c"}, {3, "d"}, {N(), "e"}})
            m->AddRow(r);
        EXPECT_EQ(Sorted(m, Specs({{0, -1, c.direction}}), c.nullsAfter), c.rows)
            << "direction " << c.direction << " nulls after " << c.nullsAfter;
    }
}

TEST(SQLRSSort, SeveralKeysStringsAndDuplicateSpecs) {
    MemRowSource* m = new MemRowSource({ZSQL_STRING, ZSQL_INTEGER, ZSQL_INTEGER});
    for (auto r : std::vector<std::vector<MemCell>>{
             {"pear", 1, 10}, {"apple", 2, 11}, {"pear", 0, 12}, {"apple", 2, 13}, {"fig", N(), 14}})
        m->AddRow(r);
    // The second spec on column 0 is dropped: the first occurrence decides.
    SQLRSSort s(SQLRowSourcePtr(m), Specs({{0, -1, 0}, {1, -1, 1}, {0, -1, 1}}), 1);
    EXPECT_EQ(s.Specs()->Count(), 2);
    Prepare(s);
    // Equal keys keep their arrival order.
    EXPECT_EQ(Rows(s), "apple,2,11 apple,2,13 fig,-,14 pear,1,10 pear,0,12");
    EXPECT_EQ(s.RunCount(), 0);  // sorted in memory
}

TEST(SQLRSSort, AllColumnsKeysEmptyChildAndRereading) {
    SQLRSSort all(SQLRowSourcePtr(Leaf(2, {{2, 1}, {1, 9}, {2, 0}})), Specs({{1, -1, 0}, {0, -1, 0}}), 1);
    Prepare(all);
    EXPECT_EQ(Rows(all), "2,0 2,1 1,9");
    // After the end a further fetch without Exec starts from the first row.
    ASSERT_EQ(all.Fetch(), 1);
    EXPECT_EQ(Row(all), "2,0");

    MemRowSource* empty = Leaf(1, {});
    SQLRSSort none(SQLRowSourcePtr(empty), Specs({{0, -1, 0}}), 1);
    Prepare(none);
    EXPECT_EQ(Rows(none), "");
    EXPECT_EQ(none.Fetch(), 0);
    none.Break();
    EXPECT_EQ(empty->breaks, 1);
}

TEST(SQLRSSort, RunMergePastTheCacheAndItsFileErrors) {
    zt::TempDir dir;
    std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0700);
    zt::ChildResult r = zt::run_in_child(
        [tmp] {
            dbs_res.zelk_sql_cacherows = 2;
            const int n = 3000;
            std::vector<std::pair<int, int>> expected;
            MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER});
            for (int i = 0; i < n; i++) {
                int key = (i * 7919) % 97;
                if (i % 10 == 3) m->AddRow({N(), i});
                else m->AddRow({key, i});
                expected.push_back({i % 10 == 3 ? 1000 : key, i});
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first > b.first; });
            SQLRSSort s(SQLRowSourcePtr(m), Specs({{0, -1, 1}}), 1);  // descending: NULLs first
            Prepare(s);
            for (int pass = 0; pass < 2; pass++) {
                s.Exec();
                int i = 0, wrong = 0;
                while (s.Fetch()) {
                    SQLValueStore* k = s.GetValueStoreAddr(0);
                    int key = k->IsNull() ? 1000 : k->GetInteger();
                    if (i >= n || key != expected[i].first || s.GetValueStoreAddr(1)->GetInteger() != expected[i].second)
                        wrong++;
                    i++;
                }
                printf("[%d %d %d]", i, wrong, s.RunCount() > 1);
                s.Break();
            }
            printf("%s", RunWithoutTmp(s, tmp).c_str());
            fflush(stdout);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[3000 0 1][3000 0 1][QP020]");
}

TEST(SQLRSSort, OptimizerKeepsTheSortOverARefusingChildAndNeverClones) {
    SQLRowSourcePtr s(new SQLRSSort(SQLRowSourcePtr(Leaf(1, {{2}, {1}})), Specs({{0, -1, 0}}), 1));
    s = s->PushDownFilters(std::move(s), nullptr, nullptr);
    ASSERT_EQ(s->GetKind(), SQL_RS_SORT);
    EXPECT_TRUE(s->RowSetIsPrepared());
    Prepare(*s);
    EXPECT_EQ(Rows(*s), "1 2");
    try {
        s->Clone(nullptr);
        ADD_FAILURE() << "a sort was cloned";
    } catch (const SQLException& e) {
        EXPECT_STREQ(e.sqlstate, "QP000");
        EXPECT_EQ(e.GetNativeCode(), 215);
    }
}

TEST(SQLRSSort, ProjectionPassesSortsOnItsColumns) {
    auto project = [](std::initializer_list<SQLRSSCValueExpr*> items) {
        SQLRSSCValueExprRefPtrList* l = new SQLRSSCValueExprRefPtrList();
        for (SQLRSSCValueExpr* e : items) l->Append(RefPtr<SQLRSSCValueExpr>(e));
        return new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{1, 2}})), l, 0);
    };
    int placement = 4;
    // Keys only on integer constants: accepted with no sort at all.
    std::unique_ptr<SQLRSProject> constant(project({new SQLRSSCIntegerConst(1), Col(0)}));
    EXPECT_EQ(constant->PushSort(Specs({{0, -1, 0}}), placement), 1);
    // A key on a computed expression is refused; the caller keeps its list.
    std::unique_ptr<SQLRSProject> computed(project({new SQLRSSCAdd(Col(0), Col(1))}));
    std::unique_ptr<SQLSortSpecList> kept(Specs({{0, -1, 0}}));
    EXPECT_EQ(computed->PushSort(kept.get(), placement), 0);
    // A key on a column goes to the child, which refuses here.
    std::unique_ptr<SQLRSProject> column(project({Col(1)}));
    EXPECT_EQ(column->PushSort(kept.get(), placement), 0);
}

TEST(SQLRSSort, PrintShowsSpecsAndNullPlacement) {
    SQLRSSort s(SQLRowSourcePtr(Leaf(2, {})), Specs({{1, -1, 1}, {0, 2, 0}}), 0);
    set_trace_flags(1);
    trace_lines.clear();
    s.Print();
    set_trace_flags(0);
    std::string all;
    for (const std::string& l : trace_lines) all += l + "\n";
    EXPECT_NE(all.find("SQLRSSort(\n"), std::string::npos) << all;
    EXPECT_NE(all.find("   SortSpec(1,DESCENDING)\n   SortSpec(0,language=2,ASCENDING)\n"), std::string::npos) << all;
    EXPECT_NE(all.find("   Sorts NULLs after data: False\n   Child: "), std::string::npos) << all;
}

namespace {

// A sort below another operator refuses what is offered from above and
// still delivers its rows.
TEST(SQLRSSort, RefusesOffersFromAbove) {
    SQLRowSourcePtr s(new SQLRSSort(SQLRowSourcePtr(Leaf(1, {{2}, {1}})), Specs({{0, -1, 0}}), 1));
    SQLRowSource* sort = s.get();
    std::unique_ptr<SQLSortSpecList> outer(Specs({{0, 1, 0}}));
    int placement = 0;
    EXPECT_EQ(sort->PushSort(outer.get(), placement), 0);
    SQLSearchCondPtr rest;
    s = sort->PushFilter(std::move(s), SQLSearchCondPtr(), rest);
    int accepted = 1;
    s = sort->PushGroup(std::move(s), nullptr, nullptr, accepted);
    EXPECT_EQ(accepted, 0);
    SQLRSSCValueExprRefPtrList list;
    int distinct = 1;
    s = sort->PushProject(std::move(s), list, distinct);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(distinct, 0);
    ASSERT_EQ(s.get(), sort);
    Prepare(*s);
    EXPECT_EQ(Rows(*s), "1 2");
}

}  // namespace
