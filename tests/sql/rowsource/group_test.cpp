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

#include "dbsbase/res/dbs_resources.h"
#include "../common/trace_capture.h"
#include "rs_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/cond/sqlconnective.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlscalarsubquery.h"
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

// Numbers below n from a seed, the same on every run.
struct Random {
    uint64_t seed;
    uint64_t operator()(uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    }
};

// The order pushed on the key: 0 none, 1 descending with NULLs after data,
// 2 ascending with NULLs first.
void PushOrder(SQLRSGroup& g, int order) {
    if (order == 0) return;
    SQLSortSpecList* by = new SQLSortSpecList();
    by->Append(SQLSortSpec(0, -1, order == 1 ? 1 : 0));
    int placement = order == 1 ? 4 : 1;
    g.PushSort(by, placement);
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

TEST(SQLRSGroup, ASubqueryInASetFunctionRunsAgainInEachExecution) {
    // MAX((SELECT c0 FROM sub)): the subquery's value lasts one execution
    MemRowSource* sub = MemIntRows({});
    SQLGroupSpecList* specs = new SQLGroupSpecList();
    specs->Append(SQLRSGroupSpec(new SQLRSSCScalarSubquery(SQLRowSourcePtr(sub)), SQL_SET_MAX));
    SQLRSGroup g(SQLRowSourcePtr(Leaf(2, {{0, 1}, {0, 2}})), nullptr, specs);
    Prepare(g);
    EXPECT_EQ(Rows(g), "-");
    g.Break();
    sub->AddRow({MemCell(5)});
    EXPECT_EQ(Rows(g), "5");
    EXPECT_EQ(sub->execs, 2);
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
            // 613 groups stay in the file's cache; 50021 pass it, so they go
            // in runs whose partial results combine.
            for (int groups : {613, 50021}) {
                std::map<int, Expected> expected;
                MemRowSource* m = Leaf(2, {});
                for (int i = 0; i < groups * 2 + 500; i++) {
                    int key = static_cast<int>((static_cast<int64_t>(i) * 7919) % groups), v = i % 17;
                    Expected& e = expected[key];
                    e.rows++;
                    if (i % 7 == 0) {
                        m->AddRow({key, N()});
                        continue;
                    }
                    m->AddRow({key, v});
                    e.min = std::min(e.min, v), e.max = std::max(e.max, v), e.sum += v, e.count++;
                }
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
                            g.GetValueStoreAddr(4)->GetReal() != static_cast<double>(e.sum) / e.count ||
                            v(5) != e.count || v(6) != e.rows)
                            wrong++;
                        ++it;
                        rows++;
                    }
                    printf("[%d %d %d]", rows, wrong, g.RunCount() > 1);
                    g.Break();
                }
                printf("%s", RunWithoutTmp(g, tmp).c_str());
                mkdir(tmp.c_str(), 0700);
            }
            fflush(stdout);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[613 0 0][613 0 0][QP020][50021 0 1][50021 0 1][QP020]");
}

// Random rows against a std::map model: integer keys with NULLs (found by
// their prefixes) and text keys (found through the index), ascending or
// descending with NULLs first or last, at cache sizes that keep the groups
// in memory, in the file's cache or in runs.
TEST(SQLRSGroup, RandomRowsAgainstAModel) {
    zt::ChildResult r = zt::run_in_child([] {
        Random next{7};
        int bad = 0, cases = 0;
        for (int cache : {0, 2, 5000}) {
            dbs_res.zelk_sql_cacherows = cache;
            for (int text = 0; text < 2; text++) {
                for (int order = 0; order < 3; order++) {  // none, descending with NULLs after, ascending NULLs first
                    int groups = static_cast<int>(1 + next(3000));
                    int n = static_cast<int>(next(6000));
                    // Model keys: NULL as the value that sorts as the order says.
                    std::map<std::string, std::pair<int, int>> model;  // sortable key -> {SUM, COUNT(*)}
                    std::map<std::string, std::string> shown;
                    MemRowSource* m = new MemRowSource({text ? ZSQL_STRING : ZSQL_INTEGER, ZSQL_INTEGER});
                    for (int i = 0; i < n; i++) {
                        bool null = next(13) == 0;
                        int k = static_cast<int>(next(static_cast<uint64_t>(groups))), v = static_cast<int>(next(100));
                        std::string t;
                        for (int c = k; c > 0 || t.empty(); c /= 4) t.push_back(static_cast<char>('a' + c % 4));
                        char buf[16];
                        snprintf(buf, sizeof buf, "%011d", k + 1000000000);  // integer keys in their order
                        bool nullFirst = order == 2;  // descending with NULLs after data: first once reversed
                        std::string sortKey = null ? (nullFirst ? std::string(1, '\x01') : std::string(1, '\x7f'))
                                                   : std::string(1, '\x02') + (text ? t : std::string(buf));
                        shown[sortKey] = null ? "-" : (text ? t : std::to_string(k));
                        auto& e = model[sortKey];
                        e.first += v, e.second++;
                        if (null) m->AddRow({text ? MemCell::Null() : N(), v});
                        else if (text) m->AddRow({t.c_str(), v});
                        else m->AddRow({k, v});
                    }
                    SQLGroupSpecList* specs = new SQLGroupSpecList();
                    specs->Append(SQLRSGroupSpec(0, -1));
                    specs->Append(SQLRSGroupSpec(Col(1), SQL_SET_SUM));
                    specs->Append(SQLRSGroupSpec());
                    SQLRSGroup g(SQLRowSourcePtr(m), Cols({0}), specs);
                    PushOrder(g, order);
                    Prepare(g);
                    std::string want, got;
                    auto add = [](std::string& to, const std::string& row) {
                        if (!to.empty()) to.push_back(' ');
                        to += row;
                    };
                    std::vector<std::string> rows;
                    for (const auto& e : model)
                        rows.push_back(shown[e.first] + "," + std::to_string(e.second.first) + "," + std::to_string(e.second.second));
                    if (order == 1) std::reverse(rows.begin(), rows.end());
                    for (const std::string& row : rows) add(want, row);
                    got = Rows(g);
                    cases++;
                    if (got != want) {
                        bad++;
                        printf("cache %d text %d order %d: %.200s\nwant %.200s\n", cache, text, order, got.c_str(), want.c_str());
                    }
                }
            }
        }
        printf("%d of %d", bad, cases);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "0 of 18");
}

// Every set function over an integer column (NULLs, sums that wrap) and
// over a real expression of it, against a model: integer keys (whose
// accumulators stay packed in the hash) and text keys (found through the
// index), in every order, at cache sizes that keep the groups in memory, in
// the file's cache or in runs (a group count past the cache). A text value
// reaching MIN and MAX halfway stops the packing mid-stream; NULL keys that
// come only after a quarter of the rows make their group among many. Each
// tree runs twice.
TEST(SQLRSGroup, EverySetFunctionOnRandomRowsAgainstAModel) {
    zt::ChildResult r = zt::run_in_child([] {
        Random next{11};
        struct Model {
            int32_t min = 0, max = 0;
            uint32_t sum = 0;
            double rsum = 0, rmin = 0, rmax = 0;
            int count = 0, rows = 0;
            std::string tmin, tmax;  // empty: NULL
        };
        auto real = [](double d) { return std::to_string(d); };
        int bad = 0, cases = 0, spilled = 0;
        struct Case {
            int cache, text, late, least, spread;  // groups: least + a random number below spread
            int lateNulls;                          // NULL keys only past the first quarter
        };
        // 15000 groups pass what the file's cache holds of such rows
        const Case all[] = {{0, 0, 0, 1, 2000, 0},    {2, 0, 0, 1, 2000, 0},    {2, 0, 0, 15000, 2000, 0},
                            {5000, 0, 0, 1, 2000, 0}, {0, 1, 0, 1, 1500, 0},    {2, 1, 0, 1, 1500, 0},
                            {5000, 1, 0, 1, 1500, 0}, {5000, 0, 1, 1, 2000, 0}, {5000, 0, 1, 500, 2000, 1},
                            {2, 0, 0, 15000, 2000, 1}};
        for (const Case& c : all) {
            dbs_res.zelk_sql_cacherows = c.cache;
            for (int order = 0; order < 3; order++) {  // none, descending with NULLs after, ascending NULLs first
                int groups = c.least + static_cast<int>(next(static_cast<uint64_t>(c.spread)));
                int n = groups * 2 + static_cast<int>(next(1000));
                std::map<std::string, Model> model;  // sortable key -> the group's results
                std::map<std::string, std::string> shown;
                MemRowSource* m = new MemRowSource({c.text ? ZSQL_STRING : ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_STRING});
                for (int i = 0; i < n; i++) {
                    bool null = next(13) == 0 && (!c.lateNulls || i >= n / 4), nullValue = next(7) == 0;
                    int k = static_cast<int>(next(static_cast<uint64_t>(groups)));
                    // values near the ends of the range make the sums wrap
                    int32_t v = next(5) == 0 ? static_cast<int32_t>(2147483000 + next(647)) * (next(2) ? 1 : -1)
                                             : static_cast<int32_t>(next(2001)) - 1000;
                    std::string t;
                    for (int x = k; x > 0 || t.empty(); x /= 4) t.push_back(static_cast<char>('a' + x % 4));
                    std::string late = c.late && i >= n / 2 && next(3) ? std::string(1, static_cast<char>('a' + next(26))) + t : "";
                    char buf[16];
                    snprintf(buf, sizeof buf, "%011d", k + 1000000000);
                    std::string sortKey = null ? std::string(1, order == 2 ? '\x01' : '\x7f')
                                               : std::string(1, '\x02') + (c.text ? t : std::string(buf));
                    shown[sortKey] = null ? "-" : (c.text ? t : std::to_string(k));
                    Model& e = model[sortKey];
                    e.rows++;
                    if (!nullValue) {
                        double h = v * 0.5;
                        if (e.count == 0) e.min = e.max = v, e.rsum = e.rmin = e.rmax = h;
                        else e.rsum = h + e.rsum;
                        e.min = std::min(e.min, v), e.max = std::max(e.max, v);
                        e.rmin = std::min(e.rmin, h), e.rmax = std::max(e.rmax, h);
                        e.sum += static_cast<uint32_t>(v);
                        e.count++;
                    }
                    if (!late.empty()) {
                        if (e.tmin.empty() || late < e.tmin) e.tmin = late;
                        if (e.tmax.empty() || late > e.tmax) e.tmax = late;
                    }
                    MemCell key = null ? N() : (c.text ? MemCell(t.c_str()) : MemCell(k));
                    m->AddRow({key, nullValue ? N() : MemCell(v), late.empty() ? N() : MemCell(late.c_str())});
                }
                SQLGroupSpecList* specs = new SQLGroupSpecList();
                specs->Append(SQLRSGroupSpec(0, -1));
                for (int f : {SQL_SET_MIN, SQL_SET_MAX, SQL_SET_SUM, SQL_SET_AVG, SQL_SET_COUNT}) specs->Append(SQLRSGroupSpec(Col(1), f));
                specs->Append(SQLRSGroupSpec());
                for (int f : {SQL_SET_SUM, SQL_SET_MIN, SQL_SET_MAX, SQL_SET_AVG})
                    specs->Append(SQLRSGroupSpec(new SQLRSSCMultiply(Col(1), new SQLRSSCRealConst(0.5)), f));
                // column 2 holds text (declared an integer): the stores' way
                for (int f : {SQL_SET_MIN, SQL_SET_MAX}) specs->Append(SQLRSGroupSpec(Col(2), f));
                SQLRSGroup g(SQLRowSourcePtr(m), Cols({0}), specs);
                PushOrder(g, order);
                Prepare(g);
                std::vector<std::string> rows;
                for (const auto& [key, e] : model) {
                    std::string row = shown[key];
                    auto add = [&row](const std::string& x) { row += "," + x; };
                    bool none = e.count == 0;
                    add(none ? "-" : std::to_string(e.min));
                    add(none ? "-" : std::to_string(e.max));
                    add(none ? "-" : std::to_string(static_cast<int32_t>(e.sum)));
                    add(none ? "-" : real(static_cast<int32_t>(e.sum) / static_cast<double>(e.count)));
                    add(std::to_string(e.count));
                    add(std::to_string(e.rows));
                    add(none ? "-" : real(e.rsum));
                    add(none ? "-" : real(e.rmin));
                    add(none ? "-" : real(e.rmax));
                    add(none ? "-" : real(e.rsum / e.count));
                    add(e.tmin.empty() ? "-" : e.tmin);
                    add(e.tmax.empty() ? "-" : e.tmax);
                    rows.push_back(row);
                }
                if (order == 1) std::reverse(rows.begin(), rows.end());
                std::string want;
                for (const std::string& row : rows) want += (want.empty() ? "" : " ") + row;
                for (int pass = 0; pass < 2; pass++) {
                    std::string got = Rows(g);
                    cases++;
                    spilled += g.RunCount() > 0;
                    if (got != want) {
                        bad++;
                        printf("cache %d text %d late %d order %d: %.300s\nwant %.300s\n", c.cache, c.text, c.late, order,
                               got.c_str(), want.c_str());
                    }
                }
            }
        }
        printf("%d of %d, %s", bad, cases, spilled > 0 ? "in runs" : "never in runs");
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "0 of 60, in runs");
}

// COUNT(*) alone (packed words without an argument) over many integer
// groups and NULL keys, in memory and, past what the file's cache holds, in
// runs, against a std::map.
TEST(SQLRSGroup, CountAllOverManyGroupsAgainstAModel) {
    zt::ChildResult r = zt::run_in_child([] {
        Random next{5};
        int bad = 0;
        for (int cache : {300000, 2}) {
            dbs_res.zelk_sql_cacherows = cache;
            std::map<int64_t, int> model;  // NULL as the key after every value
            MemRowSource* m = new MemRowSource({ZSQL_INTEGER});
            for (int i = 0; i < 300000; i++) {
                bool null = next(50) == 0;
                int k = static_cast<int>(next(200000)) - 100000;
                model[null ? INT64_MAX : k]++;
                m->AddRow({null ? N() : MemCell(k)});
            }
            SQLGroupSpecList* specs = new SQLGroupSpecList();
            specs->Append(SQLRSGroupSpec(0, -1));
            specs->Append(SQLRSGroupSpec());
            SQLRSGroup g(SQLRowSourcePtr(m), Cols({0}), specs);
            Prepare(g);
            std::string want;
            for (const auto& [k, n] : model)
                want += (want.empty() ? "" : " ") + (k == INT64_MAX ? std::string("-") : std::to_string(k)) + "," + std::to_string(n);
            std::string got = Rows(g);
            if (got != want) printf("cache %d: %.200s\nwant %.200s\n", cache, got.c_str(), want.c_str());
            bad += got != want || (cache == 2) != (g.RunCount() > 0);
        }
        printf("%d bad", bad);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "0 bad");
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

// NULL-free integer rows come from the leaf many at once: the grouping
// reads them in place where the key and every argument are columns, else
// through the child's stores. Either way the groups, their spill to runs
// and its file errors, and a failure halfway are those of the same rows
// fetched one by one, in every order, each tree run twice.
TEST(SQLRSGroup, RowsFromBlocksGroupAsRowsFetchedOneByOne) {
    zt::TempDir dir;
    std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0700);
    zt::ChildResult r = zt::run_in_child(
        [tmp] {
            Random next{3};
            struct Case {
                int cache, groups;
                bool expression;  // a real expression among the arguments
                int64_t failAt;   // the leaf fails at this row; -1 never
            };
            const Case all[] = {{0, 1, false, -1},    {0, 40, false, -1},     {5000, 3000, false, -1},
                                {5000, 3000, true, -1}, {2, 3000, false, -1},  {2, 50021, false, -1},
                                {5000, 3000, false, 2500}, {2, 50021, false, 60000}};
            int bad = 0, spilled = 0, failed = 0;
            for (const Case& c : all) {
                dbs_res.zelk_sql_cacherows = c.cache;
                for (int order = 0; order < 3; order++) {
                    int n = c.groups * 2 + static_cast<int>(next(1000));
                    std::vector<std::vector<MemCell>> rows;
                    for (int i = 0; i < n; i++) {
                        int k = static_cast<int>(next(static_cast<uint64_t>(c.groups))) - c.groups / 2;
                        int32_t v = next(5) == 0 ? static_cast<int32_t>(2147483000 + next(647)) * (next(2) ? 1 : -1)
                                                 : static_cast<int32_t>(next(2001)) - 1000;
                        rows.push_back({k, v, static_cast<int>(next(100))});
                    }
                    std::string out[2];
                    for (int blocks = 0; blocks < 2; blocks++) {
                        MemRowSource* m = Leaf(3, rows);
                        m->blocks = blocks != 0;
                        m->failAt = c.failAt;
                        SQLGroupSpecList* specs = new SQLGroupSpecList();
                        specs->Append(SQLRSGroupSpec(0, -1));
                        for (int f : {SQL_SET_MIN, SQL_SET_MAX, SQL_SET_SUM, SQL_SET_AVG, SQL_SET_COUNT})
                            specs->Append(SQLRSGroupSpec(Col(1), f));
                        specs->Append(SQLRSGroupSpec());
                        specs->Append(SQLRSGroupSpec(Col(2), SQL_SET_SUM));
                        if (c.expression)
                            specs->Append(SQLRSGroupSpec(new SQLRSSCMultiply(Col(1), new SQLRSSCRealConst(0.5)), SQL_SET_SUM));
                        SQLRSGroup g(SQLRowSourcePtr(m), Cols({0}), specs);
                        PushOrder(g, order);
                        Prepare(g);
                        for (int pass = 0; pass < 2; pass++) {
                            try {
                                out[blocks] += Rows(g);
                            } catch (const SQLException& e) {
                                out[blocks] += std::string("[") + e.sqlstate + "]";
                                failed += blocks;
                            }
                            out[blocks] += "|";
                            spilled += blocks && g.RunCount() > 0;
                            g.Break();
                        }
                        if (c.cache == 2 && c.failAt < 0) {
                            out[blocks] += RunWithoutTmp(g, tmp);
                            mkdir(tmp.c_str(), 0700);
                        }
                    }
                    if (out[0] != out[1]) {
                        bad++;
                        printf("cache %d groups %d order %d:\n%.300s\nwant %.300s\n", c.cache, c.groups, order,
                               out[1].c_str(), out[0].c_str());
                    }
                }
            }
            printf("%d bad, %s, %d failed", bad, spilled > 0 ? "in runs" : "never in runs", failed);
            fflush(stdout);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "0 bad, in runs, 12 failed");
}
