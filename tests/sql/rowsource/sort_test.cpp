// Sort over in-memory rows: NULL placement in both directions, several keys
// and string keys, duplicate keys, the run merge past the buffer cache
// against the model of rows inserted one by one into the sorted index (equal
// rows where its search meets them), its file errors, and the optimizer's
// contract.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "dbsbase/res/dbs_resources.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/convert.h"
#include "platform/vmc/vmc_init.h"
#include "../common/trace_capture.h"
#include "index_order.h"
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

// NULLs are equal keys: the later one goes ahead of the earlier one that
// the index's search meets.
TEST(SQLRSSort, NullPlacementByDirectionAndSetting) {
    struct Case {
        int direction, nullsAfter;
        const char* rows;
    } cases[] = {
        {0, 1, "1,b 2,a 3,d -,e -,c"},
        {1, 1, "-,e -,c 3,d 2,a 1,b"},
        {0, 0, "-,e -,c 1,b 2,a 3,d"},
        {1, 0, "3,d 2,a 1,b -,e -,c"},
    };
    for (const Case& c : cases) {
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_STRING});
        for (auto r : std::vector<std::vector<MemCell>>{{2, "a"}, {1, "b"}, {N(), "c"}, {3, "d"}, {N(), "e"}})
            m->AddRow(r);
        EXPECT_EQ(Sorted(m, Specs({{0, -1, c.direction}}), c.nullsAfter), c.rows)
            << "direction " << c.direction << " nulls after " << c.nullsAfter;
    }
}

// A multi-language key sorts by its text in the sort key's language; a NULL
// element there is a NULL key: equal to NULLs and placed as they are, so
// every pair compares the same way in both orders.
TEST(SQLRSSort, ANullElementOfAMultiLanguageKeySortsAsNull) {
    std::vector<SQLValueStore> v(5);
    const char* texts[][2] = {{"x", "b"}, {"y", nullptr}, {"z", "a"}, {nullptr, "c"}};
    for (size_t i = 0; i < 4; i++) {
        v[i].SetArray(2);
        for (uint32_t l = 0; l < 2; l++) {
            const char* t = texts[i][l];
            v[i].GetElement(l).SetMLString("en   ", t ? t : "", t ? 1 : 0);
            if (!t) v[i].GetElement(l).SetNull();
        }
    }
    v[4].SetType(ZSQL_ARRAY);
    v[4].SetNull();
    // ranks in the language 1: "a" (2), "b" (0), "c" (3), NULL (1 and 4)
    const int byText[5] = {1, 3, 0, 2, 3};
    for (int32_t direction : {0, 1})
        for (int nullsAfter : {0, 1}) {
            const SQLSortKey key{1, direction};
            auto rank = [&](int i) {
                int r = byText[i] == 3 ? (nullsAfter ? 3 : -1) : byText[i];
                return direction == 1 ? -r : r;
            };
            for (int a = 0; a < 5; a++)
                for (int b = 0; b < 5; b++) {
                    const int want = rank(a) < rank(b) ? -1 : rank(a) > rank(b) ? 1 : 0;
                    EXPECT_EQ(SQLSortKeyCompare(&v[size_t(a)], &v[size_t(b)], 1, &key, nullsAfter), want)
                        << a << " " << b << " direction " << direction << " nulls after " << nullsAfter;
                }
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
    // The second apple's search meets the first one and goes ahead of it.
    EXPECT_EQ(Rows(s), "apple,2,13 apple,2,11 fig,-,14 pear,1,10 pear,0,12");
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
            const int n = 40000;  // a run holds what the file's block cache would: three runs
            std::vector<std::pair<int, int>> expected;
            MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER});
            for (int i = 0; i < n; i++) {
                int key = (i * 7919) % 97;
                if (i % 10 == 3) m->AddRow({N(), i});
                else m->AddRow({key, i});
                expected.push_back({i % 10 == 3 ? 1000 : key, i});
            }
            expected = InIndexOrder(expected, [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                return a.first > b.first ? -1 : a.first < b.first ? 1 : 0;
            });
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
    EXPECT_EQ(r.out, "[40000 0 1][40000 0 1][QP020]");
}

// Random rows against the index's order: an integer key with NULLs (ordered
// by its prefix), a text key, an integer then a text key, a text then an
// integer key, a few integers, a short text and a digit, two integer keys
// (a digit and an integer, all rows equal, integers anywhere); each
// ascending or descending, NULLs after or before data; in memory and in
// runs. Equal keys stand where the index's search meets them. Keys that their prefixes stand for (integers, texts of up
// to six characters) are radix sorted in a run, unless the bits that vary
// in two keys' prefixes are more than a word; texts up to eight characters
// long mix them with compared ones. Wide rows make short runs: many runs to
// merge, their count a power of two or not.
TEST(SQLRSSort, RandomRowsAgainstTheIndexOrder) {
    zt::ChildResult r = zt::run_in_child([] {
        uint64_t seed = 11;
        auto next = [&seed](uint64_t n) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return (seed >> 33) % n;
        };
        int bad = 0, cases = 0;
        for (int cache : {0, 100000, -1}) {
            const int wide = cache < 0 ? 60 : 0;  // padding columns after the four
            dbs_res.zelk_sql_cacherows = cache < 0 ? 0 : cache;
            for (int shape = 0; shape < 6; shape++)
                for (int direction = 0; direction < 2; direction++)
                    for (int nullsAfter = 0; nullsAfter < 2; nullsAfter++) {
                        int n = static_cast<int>(next(wide ? 20000 : 50000));
                        struct Model {
                            bool null;
                            int k;
                            std::string t;
                            int i, d;
                        };
                        std::vector<Model> rows;
                        std::vector<int> types = {ZSQL_INTEGER, ZSQL_STRING, ZSQL_INTEGER, ZSQL_INTEGER};
                        types.resize(static_cast<size_t>(4 + wide), ZSQL_INTEGER);
                        MemRowSource* m = new MemRowSource(types);
                        // integers around 0 or anywhere, the extremes among them
                        const bool anyInteger = shape == 5 ? nullsAfter == 1 : next(2) == 0;
                        for (int i = 0; i < n; i++) {
                            int k = static_cast<int>(next(2000)) - 1000;
                            if (anyInteger) {
                                const uint64_t pick = next(100);
                                k = pick == 0   ? INT32_MIN
                                    : pick == 1 ? INT32_MAX
                                                : static_cast<int>(static_cast<uint32_t>(next(1u << 31) * 2 + next(2)));
                            }
                            if (shape == 4) k = static_cast<int>(next(5));
                            Model x{next(9) == 0, k, "", i, static_cast<int>(next(10))};
                            if (shape == 5) {
                                x.d = anyInteger ? static_cast<int>(static_cast<uint32_t>(next(1u << 31) * 2 + next(2)))
                                                 : direction ? static_cast<int>(next(3)) : 7;
                                if (!anyInteger && !direction) x.null = false, x.k = 3;
                            }
                            for (int c = static_cast<int>(next(shape == 3 ? 4000 : 40)); c > 0 || x.t.empty(); c /= 3)
                                x.t.push_back(static_cast<char>('a' + c % 3));
                            rows.push_back(x);
                            std::vector<MemCell> cells = {x.null ? MemCell::Null() : MemCell(x.k), x.t.c_str(), i, x.d};
                            cells.resize(types.size(), MemCell(i % 7));
                            m->AddRow(cells);
                        }
                        // key -1: NULL; the model's three-way order of one key
                        auto key = [&](const Model& a, const Model& b, int which) {
                            int r;
                            if (which == 0) {
                                if (a.null || b.null) r = a.null == b.null ? 0 : (a.null == (nullsAfter == 1) ? 1 : -1);
                                else r = a.k < b.k ? -1 : (a.k > b.k ? 1 : 0);
                            } else if (which == 1) {
                                r = a.t < b.t ? -1 : (a.t > b.t ? 1 : 0);
                            } else {
                                r = a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
                            }
                            return direction ? -r : r;
                        };
                        std::vector<int> keys = shape == 0   ? std::vector<int>{0}
                                                : shape == 1 ? std::vector<int>{1}
                                                : shape == 2 ? std::vector<int>{0, 1}
                                                : shape == 3 ? std::vector<int>{1, 0}
                                                : shape == 4 ? std::vector<int>{0, 1, 3}
                                                             : std::vector<int>{3, 0};
                        rows = InIndexOrder(rows, [&](const Model& a, const Model& b) {
                            for (int k : keys) {
                                int r = key(a, b, k);
                                if (r != 0) return r;
                            }
                            return 0;
                        });
                        std::vector<std::tuple<int, int, int>> specs;
                        for (int k : keys) specs.push_back({k, -1, direction});
                        SQLSortSpecList* list = new SQLSortSpecList();
                        for (auto& sp : specs) list->Append(SQLSortSpec(std::get<0>(sp), std::get<1>(sp), std::get<2>(sp)));
                        SQLRSSort s(SQLRowSourcePtr(m), list, nullsAfter);
                        Prepare(s);
                        s.Exec();
                        int at = 0, wrong = 0;
                        while (s.Fetch()) {
                            if (at >= n || s.GetValueStoreAddr(2)->GetInteger() != rows[static_cast<size_t>(at)].i) wrong++;
                            at++;
                        }
                        cases++;
                        if (wide && n > 5000 && s.RunCount() < 9) wrong++;  // short runs, as meant
                        if (wrong || at != n) {
                            bad++;
                            printf("cache %d shape %d direction %d nulls %d: %d of %d wrong, %d rows\n", cache, shape,
                                   direction, nullsAfter, wrong, n, at);
                        }
                    }
        }
        printf("%d of %d", bad, cases);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "0 of 72");
}

// Texts of one-byte and wide characters (a wide one may weigh as a one-byte
// one, or between two), in memory and in runs merged past the cache, both
// directions: the layer's collation, ties by the blank-padded bytes, equal
// texts where the index's search meets them.
TEST(SQLRSSort, WideCharactersInTextKeys) {
    zt::ChildResult r = zt::run_in_child([] {
        std::vector<std::string> pool = {"a", "b", "A", " ", "\x80", "\xe9", "\x9b\x81\x41\x42", "\x9b\x81\x41\x43"};
        for (const char* utf8 : {"\u0100", "\u0101", "\u03A9", "\u20AC", "\u2122", "\u4E00"}) {
            char buf[16] = {};
            int32_t rec[VMC_REC_SIZE] = {-1, -1, static_cast<int32_t>(sizeof buf), 0, 0, 0, 0};
            VmcConvertUtf8ToVmc(utf8, buf, rec);
            pool.emplace_back(buf, static_cast<size_t>(rec[VMC_REC_PRODUCED]));
        }
        auto order = [](const std::string& a, const std::string& b) {
            int r = VmcMbsPadCmp(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
            if (r != 0) return r;
            const size_t common = std::min(a.size(), b.size());
            r = a.compare(0, common, b, 0, common);
            if (r != 0) return r < 0 ? -1 : 1;
            const std::string& longer = a.size() > b.size() ? a : b;
            for (size_t i = common; i < longer.size(); i++)
                if (longer[i] != ' ') return (static_cast<unsigned char>(longer[i]) < ' ') == (a.size() > b.size()) ? -1 : 1;
            return 0;
        };
        uint64_t seed = 5;
        auto next = [&seed](uint64_t n) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<size_t>((seed >> 33) % n);
        };
        int bad = 0;
        // the process's locale (wide characters weigh alike), then the
        // built-in one (each weighs by its value, after every one-byte one)
        for (int pass = 0; pass < 4; pass++)
            for (int direction = 0; direction < 2; direction++) {
                if (pass == 2 && direction == 0) VMCuse_builtin_locale();
                const int cache = pass % 2 ? 100000 : 3;
                dbs_res.zelk_sql_cacherows = cache;
                std::vector<std::pair<std::string, int>> rows;
                MemRowSource* m = new MemRowSource({ZSQL_STRING, ZSQL_INTEGER});
                for (int i = 0; i < 3000; i++) {
                    std::string t;
                    for (size_t k = 1 + next(8); k > 0; k--) t += pool[next(pool.size())];
                    rows.push_back({t, i});
                    m->AddRow({t.c_str(), i});
                }
                rows = InIndexOrder(rows, [&](const auto& x, const auto& y) {
                    int c = order(x.first, y.first);
                    return direction ? -c : c;
                });
                SQLSortSpecList* list = new SQLSortSpecList();
                list->Append(SQLSortSpec(0, -1, direction));
                SQLRSSort s(SQLRowSourcePtr(m), list, 1);
                Prepare(s);
                s.Exec();
                size_t at = 0;
                int wrong = 0;
                while (s.Fetch()) {
                    if (at >= rows.size() || s.GetValueStoreAddr(1)->GetInteger() != rows[at].second) wrong++;
                    at++;
                }
                if (wrong || at != rows.size()) {
                    bad++;
                    printf("pass %d direction %d: %d wrong, %zu rows\n", pass, direction, wrong, at);
                }
            }
        printf("%d bad", bad);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "0 bad");
}

TEST(SQLRSSort, OptimizerKeepsTheSortOverARefusingChildAndItsCloneSortsAlike) {
    SQLRowSourcePtr s(new SQLRSSort(SQLRowSourcePtr(Leaf(2, {{2, 5}, {1, 6}, {3, 7}})), Specs({{0, -1, 1}}), 1));
    s = s->PushDownFilters(std::move(s), nullptr, nullptr);
    ASSERT_EQ(s->GetKind(), SQL_RS_SORT);
    EXPECT_TRUE(s->RowSetIsPrepared());
    // a subquery that the optimizer copies may hold a sort (a peer's tree)
    SQLRowSourcePtr copy = s->Clone(nullptr);
    ASSERT_EQ(copy->GetKind(), SQL_RS_SORT);
    Prepare(*s);
    Prepare(*copy);
    EXPECT_EQ(Rows(*s), "3,7 2,5 1,6");
    EXPECT_EQ(Rows(*copy), Rows(*s));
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
