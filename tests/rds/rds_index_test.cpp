// The sorted RDS: sort descriptions and the state order, binary search,
// DISTINCT, grouping with COUNT, SUM, MIN and MAX (NULL inputs skipped),
// deletion and compaction, sorting a whole index, value sets, and larger
// random inputs against std::sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <span>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "qp/qp_records.h"
#include "rds/rds.h"
#include "qp/qs_rds.h"
#include "platform/vmc/uni_bridge.h"
#include "../qp/latin1_locale.h"
#include "rds_fixture.h"
#include "support/tempdir.h"

namespace {

using zt::Layout;

std::string lng(int32_t v) { return zt::be32(static_cast<uint32_t>(v)); }

std::vector<std::string> fetch_all(RDS* rds) {
    std::vector<std::string> rows;
    rds_rewind(rds);
    std::string r(static_cast<size_t>(rds->len), 0);
    while (rds_fetch(rds, r.data()) == 0) rows.push_back(r);
    return rows;
}

int32_t get_lng(const std::string& row, int at) {
    const auto* u = reinterpret_cast<const unsigned char*>(row.data() + at);
    return static_cast<int32_t>((uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3]);
}

// The model of a sorted insertion: a binary search over the rows stored so
// far (cmp(new, stored) < 0: before); an equal row met ends it, and the new
// row goes in ahead of that row.
template <class T, class Cmp>
void insert_as_searched(std::vector<T>& rows, const T& row, Cmp cmp) {
    int32_t lo = 0, hi = static_cast<int32_t>(rows.size()) - 1, at = -1;
    while (lo <= hi && at < 0) {
        const int32_t mid = (lo + hi) / 2;
        const int r = cmp(row, rows[static_cast<size_t>(mid)]);
        if (r == 0) at = mid;
        else if (r < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    rows.insert(rows.begin() + (at < 0 ? lo : at), row);
}

TEST(RdsSort, DescriptionOrdersByColumnTwoThenColumnOneDescending) {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_STR, 2);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED);
    int16_t sort[] = {2, -1, 0};
    rds->sort_index = sort;
    for (auto [a, b] : std::vector<std::pair<int, const char*>>{{1, "b "}, {2, "a "}, {3, "b "}, {-4, "a "}, {5, "a "}})
        ASSERT_EQ(rds_add_sorted((lng(a) + b).data(), rds), 0);
    std::vector<std::string> rows = fetch_all(rds);
    std::vector<std::string> want = {lng(5) + "a ", lng(2) + "a ", lng(-4) + "a ", lng(3) + "b ", lng(1) + "b "};
    EXPECT_EQ(rows, want);
    // The search finds an equal row, or the place of a new one.
    int32_t pos = -1;
    std::string scratch(6, 0);
    EXPECT_EQ(rds_find(sort, &pos, scratch.data(), rds, (lng(2) + "a ").data()), 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(scratch, lng(2) + "a ");
    EXPECT_EQ(rds_find(sort, &pos, scratch.data(), rds, (lng(0) + "a ").data()), 0);
    EXPECT_EQ(pos, 2);
    rds->sort_index = nullptr;
    rds_close(rds);
}

TEST(RdsSort, StatesOrderValuesBeforeUnrefClearAndNull) {
    Layout l = Layout().col(RDS_LNG, 4);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_BITMAP);
    int16_t sort[] = {1, 0};
    rds->sort_index = sort;
    struct In {
        uint8_t state;
        int32_t v;
    } in[] = {{RDS_NULL, 1}, {RDS_VALUE, 7}, {RDS_CLEAR, 0}, {RDS_NULL, 99}, {RDS_UNREF, 0}, {RDS_VALUE, -3}};
    for (const In& i : in) {
        rds->cols[0].state = i.state;
        ASSERT_EQ(rds_add_sorted(lng(i.v).data(), rds), 0);
    }
    rds_rewind(rds);
    std::vector<uint8_t> states;
    std::vector<int32_t> values;
    std::string r(4, 0);
    while (rds_fetch(rds, r.data()) == 0) {
        states.push_back(rds->cols[0].state);
        if (rds->cols[0].state == RDS_VALUE) values.push_back(get_lng(r, 0));
    }
    EXPECT_EQ(states, (std::vector<uint8_t>{RDS_VALUE, RDS_VALUE, RDS_UNREF, RDS_CLEAR, RDS_NULL, RDS_NULL}));
    EXPECT_EQ(values, (std::vector<int32_t>{-3, 7}));
    // Two NULLs are equal whatever their bytes: DISTINCT keeps one.
    rds->cols[0].state = RDS_NULL;
    ASSERT_EQ(rds_add_distinct(rds, lng(12345).data()), 0);
    EXPECT_EQ(rds->tot_entry, 6);
    EXPECT_EQ(rds->cols[0].state, RDS_NULL);
    rds->sort_index = nullptr;
    rds_close(rds);
}

TEST(RdsSort, DistinctKeepsOneRowOfEachValueAndTheIndexGrows) {
    Layout l = Layout().col(RDS_SHT, 2).col(RDS_VSTR, 10);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED);
    EXPECT_EQ(rds->tot_idx, 256);
    for (int i = 0; i < 600; ++i) {
        std::string r = {static_cast<char>((i % 300) >> 8), static_cast<char>(i % 300)};
        r += "key       ";
        ASSERT_EQ(rds_add_distinct(rds, r.data()), 0);
    }
    EXPECT_EQ(rds->tot_entry, 300);
    EXPECT_EQ(rds->tot_idx, 512);
    std::vector<std::string> rows = fetch_all(rds);
    ASSERT_EQ(rows.size(), 300u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rds_get_long(&rds->cols[0], rows[i].data()), static_cast<int64_t>(i));
    rds_close(rds);
}

// Rows inserted at the end (most of them) and between, across the index's
// chunks, with deletions and fetches between: the places the model gives.
TEST(RdsSort, InsertsAtTheEndAndBetweenKeepTheirPlaces) {
    Layout l = Layout().col(RDS_LNG, 4);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_GROWING);
    std::vector<int32_t> want;
    std::mt19937 gen(21);
    for (int i = 0; i < 5000; ++i) {
        const uint32_t r = gen();
        if (r % 97 == 0 && !want.empty()) {
            const auto at = static_cast<int32_t>(gen() % want.size());
            ASSERT_EQ(rds_delete_at(rds, at), 0);
            want.erase(want.begin() + at);
            continue;
        }
        const auto at = r % 4 == 0 ? static_cast<int32_t>(gen() % (want.size() + 1)) : static_cast<int32_t>(want.size());
        ASSERT_EQ(rds_insert_at(rds, lng(i).data(), at, 0), 0);
        want.insert(want.begin() + at, i);
        if (i % 1500 == 1499) {
            std::vector<std::string> rows = fetch_all(rds);
            ASSERT_EQ(rows.size(), want.size());
            for (size_t k = 0; k < rows.size(); ++k) ASSERT_EQ(get_lng(rows[k], 0), want[k]) << i << " " << k;
        }
    }
    ASSERT_EQ(rds->tot_entry, static_cast<int32_t>(want.size()));
    for (int32_t at : {0, 511, 512, 1023, rds->tot_entry - 1}) {
        char row[4];
        ASSERT_EQ(rds_get_row(rds, rds_idx_at(rds, at), row), 0);
        EXPECT_EQ(get_lng(std::string(row, 4), 0), want[static_cast<size_t>(at)]) << at;
    }
    rds_close(rds);
}

TEST(RdsSort, DeletedSlotsAreCompactedAway) {
    Layout l = Layout().col(RDS_LNG, 4);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED);
    for (int v : {5, 6, 7, 8}) ASSERT_EQ(rds_insert_at(rds, lng(v).data(), rds->tot_entry, 0), 0);
    std::string r(4, 0);
    rds_rewind(rds);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(rds_fetch(rds, r.data()), 0);
        if (i % 2) {
            ASSERT_EQ(rds_delete_last(rds), 0);
        }
    }
    EXPECT_EQ(rds_idx_at(rds, 1), RDS_DELETED);
    ASSERT_EQ(rds_compact_index(rds), 0);
    EXPECT_EQ(rds->tot_entry, 2);
    EXPECT_EQ(fetch_all(rds), (std::vector<std::string>{lng(5), lng(7)}));
    // A row added afterwards takes a new row number: no stored row is overwritten.
    ASSERT_EQ(rds_insert_at(rds, lng(9).data(), 2, 0), 0);
    ASSERT_EQ(rds_delete_at(rds, 0), 0);
    EXPECT_EQ(fetch_all(rds), (std::vector<std::string>{lng(7), lng(9)}));
    EXPECT_EQ(rds_insert_at(rds, lng(1).data(), 5, 0), -1);
    rds_close(rds);
}

TEST(RdsGroup, CountSumMinMaxPerGroupSkippingNulls) {
    // group key, COUNT, SUM(long) 8 bytes, MIN, MAX (lng), MIN(str)
    Layout l = Layout().col(RDS_SHT, 2).col(RDS_LNG, 4).col(RDS_LNG, 8).col(RDS_LNG, 4).col(RDS_LNG, 4).col(RDS_STR, 4);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_BITMAP);
    int16_t gi[] = {1, 0};
    RDS_FUNC funcs[] = {{1, RDS_FN_COUNT}, {2, RDS_FN_SUM_LONG}, {3, RDS_FN_MIN}, {4, RDS_FN_MAX}, {5, RDS_FN_MIN}};
    RDS_GROUP group{gi, 5, funcs};
    rds->group = &group;
    struct In {
        int key;
        bool null;  // the input values are NULL (COUNT's input too)
        int64_t v;
        const char* s;
    } in[] = {{2, true, 0, "zz  "},      {1, false, 2000000000, "b   "}, {2, false, 5, "AB  "},
              {1, false, 2000000000, "a   "}, {2, false, -7, "AB"},     {1, true, 99, "0   "},
              {2, false, 0, "c   "}};
    for (const In& i : in) {
        std::string r = {0, static_cast<char>(i.key)};
        r += lng(0) + std::string(4, 0) + zt::be32(static_cast<uint32_t>(i.v >> 0)) + lng(static_cast<int32_t>(i.v)) +
             lng(static_cast<int32_t>(i.v)) + std::string(i.s) + std::string(4 - strlen(i.s), ' ');
        // The 8-byte SUM input.
        for (int b = 0; b < 8; ++b) r[6 + b] = static_cast<char>(static_cast<uint64_t>(i.v) >> (56 - 8 * b));
        for (int c = 1; c < 6; ++c) rds->cols[c].state = i.null ? RDS_NULL : RDS_VALUE;
        ASSERT_EQ(rds_add_grouped(rds, r.data()), 0);
    }
    ASSERT_EQ(rds->tot_entry, 2);
    rds_rewind(rds);
    std::string r(static_cast<size_t>(l.len), 0);
    // Group 1: two values of 2e9 sum past 32 bits; the NULL row counts nothing.
    ASSERT_EQ(rds_fetch(rds, r.data()), 0);
    EXPECT_EQ(rds_get_long(&rds->cols[1], r.data()), 2);
    EXPECT_EQ(rds_get_long(&rds->cols[2], r.data()), 4000000000LL);
    EXPECT_EQ(rds_get_long(&rds->cols[3], r.data()), 2000000000);
    EXPECT_EQ(r.substr(22, 4), "a   ");
    // Group 2: its first row was all NULL; the values that came later fill it.
    ASSERT_EQ(rds_fetch(rds, r.data()), 0);
    EXPECT_EQ(rds_get_long(&rds->cols[1], r.data()), 3);
    EXPECT_EQ(rds_get_long(&rds->cols[2], r.data()), -2);
    EXPECT_EQ(rds_get_long(&rds->cols[3], r.data()), -7);
    EXPECT_EQ(rds_get_long(&rds->cols[4], r.data()), 5);
    for (int c = 1; c < 6; ++c) EXPECT_EQ(rds->cols[c].state, RDS_VALUE) << c;
    // AB and AB with blanks compare equal: the first stays.
    EXPECT_EQ(r.substr(22, 4), "AB  ");
    rds->group = nullptr;
    rds_close(rds);
}

TEST(RdsGroup, OneGroupWithoutIndexAndFunctionCodes) {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED);
    RDS_FUNC funcs[] = {{0, RDS_FN_COUNT}, {1, RDS_FN_SUM_LONG}};
    RDS_GROUP group{nullptr, 2, funcs};
    rds->group = &group;
    for (int v : {3, 4, 5}) ASSERT_EQ(rds_add_grouped(rds, (lng(0) + lng(v)).data()), 0);
    EXPECT_EQ(fetch_all(rds), (std::vector<std::string>{lng(3) + lng(12)}));
    rds->group = nullptr;
    rds_close(rds);
    EXPECT_EQ(group_func_of_bits(0xc0, RDS_FLT), RDS_FN_SUM_DBL);
    EXPECT_EQ(group_func_of_bits(0xc0, RDS_LNG), RDS_FN_SUM_LONG);
    EXPECT_EQ(group_func_of_bits(0x140, RDS_LNG), RDS_FN_COUNT);
    EXPECT_STREQ(rds_func_name(5), "AVG(long)");
    EXPECT_STREQ(rds_func_name(11), "Unknown RDS function");
}

// The group record is the caller's and may change between rows: another
// record with other functions is the one applied, no group changes no row,
// and the first record again takes rows on its own road.
TEST(RdsGroup, AnotherGroupRecordBetweenRowsIsTheOneApplied) {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4);
    int16_t by[] = {1, 0};
    RDS_FUNC count[] = {{1, RDS_FN_COUNT}}, sum[] = {{1, RDS_FN_SUM_LONG}};
    RDS_GROUP counting{by, 1, count}, summing{by, 1, sum};
    for (bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "bitmap" : "plain");
        RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | (bitmap ? uint32_t{RDS_BITMAP} : 0u));
        auto add = [&](RDS_GROUP* g, int32_t k, int32_t v) {
            rds->group = g;
            ASSERT_EQ(rds_add_grouped(rds, (lng(k) + lng(v)).data()), 0);
        };
        for (int k : {1, 2, 1, 1}) add(&counting, k, 50);
        add(&summing, 1, 5);
        add(&summing, 2, 7);
        add(nullptr, 1, 100);
        add(&counting, 2, 50);
        add(&summing, 3, 4);
        add(&counting, 3, 50);
        EXPECT_EQ(fetch_all(rds), (std::vector<std::string>{lng(1) + lng(8), lng(2) + lng(9), lng(3) + lng(5)}));
        rds->group = nullptr;
        rds_close(rds);
    }
}

// Two functions of one record changed in place between rows (and the
// record's description for another one alike) are the ones applied to the
// rows after the change, to group rows there and new ones alike.
TEST(RdsGroup, FunctionsChangedInPlaceBetweenRowsAreTheOnesApplied) {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4).col(RDS_DBL, 8);
    int16_t by[] = {1, 0}, same_by[] = {1, 0};
    for (bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "bitmap" : "plain");
        RDS_FUNC funcs[] = {{1, RDS_FN_COUNT}, {2, RDS_FN_SUM_DBL}};
        RDS_GROUP group{by, 2, funcs};
        RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_GROWING | (bitmap ? uint32_t{RDS_BITMAP} : 0u));
        rds->group = &group;
        auto add = [&](int32_t k, double d) {
            std::string r = lng(k) + lng(0);
            r.append(reinterpret_cast<const char*>(&d), 8);
            ASSERT_EQ(rds_add_grouped(rds, r.data()), 0);
        };
        for (int i = 0; i < 100; ++i) add(i % 10, 1.5);  // COUNT 10, SUM 15 each
        funcs[1].func = RDS_FN_MAX;
        add(1, 0.5);  // not above 15
        add(2, 40);
        add(10, 3);   // a new group
        add(10, 2);
        funcs[0].func = RDS_FN_MIN;
        add(3, 0.25);  // the COUNT column as MIN: 0 below 10
        group.group_index = same_by;
        add(4, 99);
        add(11, 1);  // no COUNT: the input's 0 stays
        std::vector<std::string> rows = fetch_all(rds);
        ASSERT_EQ(rows.size(), 12u);
        auto sum = [](const std::string& r) {
            double d;
            memcpy(&d, r.data() + 8, 8);
            return d;
        };
        const std::map<int32_t, std::pair<int32_t, double>> want = {
            {0, {10, 15}}, {1, {11, 15}}, {2, {11, 40}}, {3, {0, 15}}, {4, {0, 99}}, {10, {2, 3}}, {11, {0, 1}}};
        for (const std::string& r : rows) {
            const int32_t k = get_lng(r, 0);
            const auto it = want.find(k);
            const std::pair<int32_t, double> w = it != want.end() ? it->second : std::pair<int32_t, double>{10, 15};
            EXPECT_EQ(get_lng(r, 4), w.first) << k;
            EXPECT_EQ(sum(r), w.second) << k;
        }
        rds->group = nullptr;
        rds_close(rds);
    }
}

// Group rows with bitmaps of one byte to past eight, the key anywhere in
// rows of 7 bytes and more, against a model of their bytes and states:
// rows mostly with values in every column, others with some columns
// without one, and some with an illegal state (traced once; that column
// and the ones after it count as values). After each row work_buf holds its
// group row's bitmap and the column states are the caller's.
TEST(RdsGroup, BitmapsOfEveryWidthMatchAModel) {
    zt::TempDir dir;
    const std::string log = dir.file("drv.log");
    dbs_res.dbslog = DBS_LOG_QPS;
    dbs_res.dbslog_name = const_cast<char*>(log.c_str());
    dbs_log_start();
    // By letters: K key lng 4, W key lng 8, C COUNT lng 4, S SUM(dbl),
    // M MAX sht, N MIN lng 4, . a chr column no function reads.
    const std::string layouts[] = {"KM", "KM.", ".KM.", "KCS", "CKSM", "..C.K.S.M", "W.CS",
                                   std::string(27, '.') + "CKSMN", std::string(28, '.') + "CKSMN"};
    const uint8_t no_value[] = {RDS_UNREF, RDS_CLEAR, RDS_NULL}, illegal[] = {0, 0x03, 0x05};
    auto code = [](uint8_t st) { return st == RDS_VALUE ? 0 : st == RDS_UNREF ? 1 : st == RDS_CLEAR ? 2 : 3; };
    int traced = 0;
    for (const std::string& letters : layouts) {
        SCOPED_TRACE(letters);
        Layout l;
        std::vector<RDS_FUNC> funcs;
        int key = 0;
        for (size_t c = 0; c < letters.size(); ++c) {
            const auto col = static_cast<int16_t>(c);
            switch (letters[c]) {
            case 'K': key = col; l.col(RDS_LNG, 4); break;
            case 'W': key = col; l.col(RDS_LNG, 8); break;
            case 'C': funcs.push_back({col, RDS_FN_COUNT}); l.col(RDS_LNG, 4); break;
            case 'S': funcs.push_back({col, RDS_FN_SUM_DBL}); l.col(RDS_DBL, 8); break;
            case 'M': funcs.push_back({col, RDS_FN_MAX}); l.col(RDS_SHT, 2); break;
            case 'N': funcs.push_back({col, RDS_FN_MIN}); l.col(RDS_LNG, 4); break;
            default: l.col(RDS_CHR, 1); break;
            }
        }
        const int nc = l.n();
        int16_t by[] = {static_cast<int16_t>(key + 1), 0};
        RDS_GROUP group{by, static_cast<int32_t>(funcs.size()), funcs.data()};
        RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_BITMAP);
        rds->group = &group;
        struct Grp {
            std::string row;
            std::vector<uint8_t> st;
        };
        // By the key as the RDS orders it: values (by their bytes, all
        // positive), then UNREF, CLEAR and NULL.
        std::map<std::string, Grp> model;
        std::mt19937 gen(static_cast<uint32_t>(nc));
        const RDS_COL& kcol = l.cols[static_cast<size_t>(key)];
        for (int i = 0; i < 3000; ++i) {
            std::string r(static_cast<size_t>(l.len), 0);
            for (char& b : r) b = static_cast<char>(gen());
            rds_put_long(&kcol, r.data(), static_cast<int64_t>(gen() % 60));
            for (const RDS_FUNC& f : funcs) {
                const RDS_COL& c = l.cols[static_cast<size_t>(f.col)];
                if (c.type == RDS_DBL) {
                    const double d = gen() % 4 == 0 ? 0.0 : static_cast<double>(static_cast<int>(gen() % 200) - 100) / 4;
                    memcpy(r.data() + c.offset, &d, 8);
                }
            }
            std::vector<uint8_t> st(static_cast<size_t>(nc), RDS_VALUE);
            const unsigned kind = gen() % 10;
            if (kind >= 6)
                for (uint8_t& s : st) s = gen() % 5 < 3 ? uint8_t{RDS_VALUE} : no_value[gen() % 3];
            int first_illegal = nc;
            if (kind == 9) {
                first_illegal = static_cast<int>(gen() % static_cast<unsigned>(nc));
                st[static_cast<size_t>(first_illegal)] = illegal[gen() % 3];
                traced++;
            }
            std::vector<uint8_t> eff(st);
            for (int c = first_illegal; c < nc; ++c) eff[static_cast<size_t>(c)] = RDS_VALUE;
            for (int c = 0; c < nc; ++c) rds->cols[c].state = st[static_cast<size_t>(c)];
            ASSERT_EQ(rds_add_grouped(rds, r.data()), 0);
            for (int c = 0; c < nc; ++c) ASSERT_EQ(rds->cols[c].state, st[static_cast<size_t>(c)]);
            const uint8_t ks = eff[static_cast<size_t>(key)];
            const std::string k = ks == RDS_VALUE ? "0" + r.substr(kcol.offset, kcol.width) : std::to_string(code(ks));
            auto it = model.find(k);
            if (it == model.end()) {
                it = model.emplace(k, Grp{r, eff}).first;
                for (const RDS_FUNC& f : funcs) {
                    if (f.func != RDS_FN_COUNT) continue;
                    const auto c = static_cast<size_t>(f.col);
                    it->second.row.replace(l.cols[c].offset, 4, lng(eff[c] == RDS_VALUE ? 1 : 0));
                    it->second.st[c] = RDS_VALUE;
                }
            } else {
                Grp& g = it->second;
                for (const RDS_FUNC& f : funcs) {
                    const auto c = static_cast<size_t>(f.col);
                    if (eff[c] != RDS_VALUE) continue;
                    const bool first = g.st[c] != RDS_VALUE;
                    g.st[c] = RDS_VALUE;
                    RDS_COL& col = rds->cols[c];
                    if (f.func == RDS_FN_SUM_DBL) {
                        double x, y;
                        memcpy(&x, r.data() + col.offset, 8);
                        memcpy(&y, g.row.data() + col.offset, 8);
                        if (first) y = x;
                        else if (x != 0) y += x;
                        memcpy(g.row.data() + col.offset, &y, 8);
                        continue;
                    }
                    const int64_t x = rds_get_long(&col, r.data()), y = rds_get_long(&col, g.row.data());
                    int64_t z = y;
                    if (f.func == RDS_FN_COUNT) z = first ? 1 : y + 1;
                    else if (first || (f.func == RDS_FN_MAX ? x > y : x < y)) z = x;
                    rds_put_long(&col, g.row.data(), z);
                }
            }
            std::string bm(static_cast<size_t>((nc + 3) / 4), 0);
            for (int c = 0; c < nc; ++c)
                bm[static_cast<size_t>(c / 4)] =
                    static_cast<char>(bm[static_cast<size_t>(c / 4)] | code(it->second.st[static_cast<size_t>(c)]) << (2 * (c % 4)));
            ASSERT_EQ(std::string(rds->work_buf, bm.size()), bm) << "row " << i;
        }
        ASSERT_EQ(rds->tot_entry, static_cast<int32_t>(model.size()));
        rds_rewind(rds);
        std::string got(static_cast<size_t>(l.len), 0);
        for (const auto& [k, g] : model) {
            ASSERT_EQ(rds_fetch(rds, got.data()), 0);
            EXPECT_EQ(got, g.row) << k;
            for (int c = 0; c < nc; ++c) EXPECT_EQ(rds->cols[c].state, g.st[static_cast<size_t>(c)]) << k << " column " << c;
        }
        EXPECT_EQ(rds_fetch(rds, got.data()), 1);
        rds->group = nullptr;
        rds_close(rds);
    }
    dbs_log_close();
    dbs_res.dbslog_name = nullptr;
    dbs_res.dbslog = 0;
    const std::string text = zt::TempDir::read(log);
    int lines = 0;
    for (size_t at = 0; (at = text.find("Illegal condition at rds_func:612\n", at)) != std::string::npos; ++at) lines++;
    EXPECT_EQ(lines, traced);
}

// Random rows with random states grouped by an integer and a text column,
// with and without state bitmaps, against a plain model of the group
// functions: inputs without a value change nothing, COUNT counts values,
// an accumulator without a value takes the first one that comes.
TEST(RdsGroup, RandomRowsMatchAModelOfTheGroupFunctions) {
    // key lng, key str(3), COUNT lng, SUM(long) lng 8, MIN sht, MAX lng, SUM(dbl), MIN dbl, MAX str(4)
    Layout l = Layout()
                   .col(RDS_LNG, 4).col(RDS_STR, 3).col(RDS_LNG, 4).col(RDS_LNG, 8).col(RDS_SHT, 2)
                   .col(RDS_LNG, 4).col(RDS_DBL, 8).col(RDS_DBL, 8).col(RDS_STR, 4);
    const int nc = l.n();
    // Keys of both columns, and of the first alone (one word: the group row
    // found by it is updated on the spot).
    int16_t by_two[] = {1, 2, 0}, by_one[] = {1, 0};
    RDS_FUNC funcs[] = {{2, RDS_FN_COUNT}, {3, RDS_FN_SUM_LONG}, {4, RDS_FN_MIN}, {5, RDS_FN_MAX},
                        {6, RDS_FN_SUM_DBL}, {7, RDS_FN_MIN}, {8, RDS_FN_MAX}};
    const char* texts[] = {"x", "y", "xy"};
    const char* words[] = {"b", "a", "ab", "c", "ba"};
    const uint8_t no_value[] = {RDS_NULL, RDS_CLEAR, RDS_UNREF};
    // All seven functions, and the six without the text's MAX (none of
    // them then goes through the general update of one function).
    for (int nf : {7, 6})
    for (int keys : {2, 1})
    for (bool bitmap : {false, true}) {
        SCOPED_TRACE(std::string(bitmap ? "bitmap" : "plain") + (keys == 1 ? ", one key column" : "") +
                     (nf == 6 ? ", no text function" : ""));
        RDS_GROUP group{keys == 1 ? by_one : by_two, nf, funcs};
        std::mt19937 gen(bitmap ? 11 : 5);
        RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | (bitmap ? uint32_t{RDS_BITMAP} : 0u));
        rds->group = &group;
        // The model: per key its group row's values and states.
        struct Acc {
            std::string row;
            std::vector<bool> value;
        };
        std::map<std::string, Acc> model;
        auto text = [](const char* t, size_t w) { return std::string(t) + std::string(w - strlen(t), ' '); };
        for (int i = 0; i < 3000; ++i) {
            std::string r;
            r += lng(static_cast<int32_t>(gen() % 40) - 20);
            r += text(texts[gen() % 3], 3);
            r += lng(static_cast<int32_t>(gen() % 1000));  // COUNT input
            const int64_t big = static_cast<int64_t>(gen() % 2000000000) * ((gen() % 2) ? 1 : -1);
            for (int b = 0; b < 8; ++b) r += static_cast<char>(static_cast<uint64_t>(big) >> (56 - 8 * b));
            const int16_t sh = static_cast<int16_t>(gen() % 60000 - 30000);
            r += {static_cast<char>(sh >> 8), static_cast<char>(sh)};
            r += lng(static_cast<int32_t>(gen() % 100000) - 50000);
            for (int k = 0; k < 2; ++k) {
                double d = (gen() % 4 == 0) ? 0.0 : static_cast<double>(static_cast<int>(gen() % 2000) - 1000) / 8;
                r.append(reinterpret_cast<const char*>(&d), 8);
            }
            r += text(words[gen() % 5], 4);
            ASSERT_EQ(static_cast<int32_t>(r.size()), l.len);
            std::vector<bool> value(static_cast<size_t>(nc));
            for (int c = 0; c < nc; ++c) {
                value[static_cast<size_t>(c)] = gen() % 5 != 0;
                rds->cols[c].state = value[static_cast<size_t>(c)] ? uint8_t{RDS_VALUE} : no_value[gen() % 3];
            }
            // The key as the comparison tells it: without bitmaps the bytes
            // alone, with them a column without a value is one value.
            std::string key;
            for (int c = 0; c < keys; ++c) {
                const RDS_COL& col = l.cols[static_cast<size_t>(c)];
                if (bitmap && !value[static_cast<size_t>(c)]) key += "#" + std::to_string(rds->cols[c].state);
                else key += "=" + r.substr(col.offset, static_cast<size_t>(col.width));
            }
            ASSERT_EQ(rds_add_grouped(rds, r.data()), 0);
            auto it = model.find(key);
            if (it == model.end()) {
                Acc a{r, value};
                // COUNT starts at 1 for a value, 0 for none, and is a value.
                a.row.replace(l.cols[2].offset, 4, lng(value[2] ? 1 : 0));
                a.value[2] = true;
                if (!bitmap) a.value.assign(static_cast<size_t>(nc), true);
                model.emplace(key, a);
                continue;
            }
            Acc& a = it->second;
            for (const RDS_FUNC& f : std::span(funcs, static_cast<size_t>(nf))) {
                const size_t c = static_cast<size_t>(f.col);
                if (!value[c]) continue;
                const RDS_COL& col = l.cols[c];
                const bool first = !a.value[c];
                a.value[c] = true;
                char* g = a.row.data() + col.offset;
                const char* v = r.data() + col.offset;
                if (f.func == RDS_FN_COUNT) {
                    a.row.replace(col.offset, 4, lng(first ? 1 : get_lng(a.row, col.offset) + 1));
                } else if (col.type == RDS_DBL) {
                    double x, y;
                    memcpy(&x, v, 8);
                    memcpy(&y, g, 8);
                    if (first || (f.func == RDS_FN_MIN && x < y)) y = x;
                    else if (f.func == RDS_FN_SUM_DBL) y += x;
                    memcpy(g, &y, 8);
                } else if (col.type == RDS_STR) {
                    if (first || memcmp(v, g, 4) > 0) memcpy(g, v, 4);
                } else {
                    const int64_t x = rds_get_long(&rds->cols[c], r.data());
                    const int64_t y = rds_get_long(&rds->cols[c], a.row.data());
                    int64_t z = y;
                    if (first || (f.func == RDS_FN_MIN && x < y) || (f.func == RDS_FN_MAX && x > y)) z = x;
                    else if (f.func == RDS_FN_SUM_LONG) z = y + x;  // within 64 bits here
                    rds_put_long(&rds->cols[c], a.row.data(), z);
                }
            }
        }
        ASSERT_EQ(rds->tot_entry, static_cast<int32_t>(model.size()));
        rds_rewind(rds);
        std::string got(static_cast<size_t>(l.len), 0);
        for (size_t n = 0; n < model.size(); ++n) {
            ASSERT_EQ(rds_fetch(rds, got.data()), 0);
            std::string key;
            for (int c = 0; c < keys; ++c) {
                const RDS_COL& col = l.cols[static_cast<size_t>(c)];
                if (bitmap && rds->cols[c].state != RDS_VALUE) key += "#" + std::to_string(rds->cols[c].state);
                else key += "=" + got.substr(col.offset, static_cast<size_t>(col.width));
            }
            auto it = model.find(key);
            ASSERT_NE(it, model.end()) << key;
            for (int c = 2; c < nc; ++c) {
                const RDS_COL& col = l.cols[static_cast<size_t>(c)];
                const bool has = it->second.value[static_cast<size_t>(c)];
                if (bitmap) {
                    EXPECT_EQ(rds->cols[c].state == RDS_VALUE, has) << key << " column " << c;
                }
                if (has) {
                    EXPECT_EQ(got.substr(col.offset, col.width), it->second.row.substr(col.offset, col.width))
                        << key << " column " << c;
                }
            }
        }
        EXPECT_EQ(rds_fetch(rds, got.data()), 1);
        rds->group = nullptr;
        rds_close(rds);
    }
}

TEST(RdsSort, RandomRowsMatchStdSortAndTheWholeIndexSort) {
    std::mt19937 gen(7);
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_DBL, 8);
    // Growing page tables: the overflow file is the overflow test's, in a child process.
    RDS* sorted = l.open(RDS_PLAIN | RDS_SORTED | RDS_GROWING);
    RDS* distinct = l.open(RDS_PLAIN | RDS_SORTED | RDS_GROWING);
    RDS* later = l.open(RDS_PLAIN | RDS_SORTED | RDS_GROWING);
    int16_t sort[] = {-1, 2, 0};
    sorted->sort_index = sort;
    later->sort_index = sort;
    std::vector<std::pair<int32_t, double>> want;
    std::set<std::pair<int32_t, double>> unique;
    for (int i = 0; i < 40000; ++i) {
        int32_t k = static_cast<int32_t>(gen() % 5000) - 2500;
        double d = static_cast<double>(gen() % 7);
        char row[12];
        lng(k).copy(row, 4);
        memcpy(row + 4, &d, 8);
        ASSERT_EQ(rds_add_sorted(row, sorted), 0);
        ASSERT_EQ(rds_add_distinct(distinct, row), 0);
        ASSERT_EQ(rds_insert_at(later, row, later->tot_entry, 0), 0);
        want.emplace_back(k, d);
        unique.emplace(k, d);
    }
    std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    ASSERT_EQ(rds_sort_index(later), 0);
    for (RDS* r : {sorted, later}) {
        std::vector<std::string> rows = fetch_all(r);
        ASSERT_EQ(rows.size(), want.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            double d;
            memcpy(&d, rows[i].data() + 4, 8);
            ASSERT_EQ(std::make_pair(get_lng(rows[i], 0), d), want[i]) << i;
        }
    }
    std::vector<std::string> rows = fetch_all(distinct);
    ASSERT_EQ(rows.size(), unique.size());
    auto it = unique.begin();
    for (size_t i = 0; i < rows.size(); ++i, ++it) {
        double d;
        memcpy(&d, rows[i].data() + 4, 8);
        ASSERT_EQ(std::make_pair(get_lng(rows[i], 0), d), *it) << i;
    }
    sorted->sort_index = later->sort_index = nullptr;
    rds_close(sorted);
    rds_close(distinct);
    rds_close(later);
}

// Rows with state bitmaps by integer columns, ascending and descending,
// against the model of the sorted insertion by (state code, value): a
// column without a value sorts after the values (before them descending),
// equal codes without one are equal, and a row equal to stored ones goes in
// ahead of the equal row the search meets.
TEST(RdsSort, RandomRowsWithStatesMatchTheSearchedInsertion) {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4).col(RDS_LNG, 4);
    const uint8_t states[] = {RDS_VALUE, RDS_VALUE, RDS_VALUE, RDS_UNREF, RDS_CLEAR, RDS_NULL};
    auto code = [](uint8_t st) { return st == RDS_VALUE ? 0 : st == RDS_UNREF ? 1 : st == RDS_CLEAR ? 2 : 3; };
    int16_t up[] = {1, 2, 0}, down[] = {-1, 2, 0};
    for (int16_t* sort : {up, down}) {
        SCOPED_TRACE(sort[0] < 0 ? "descending" : "ascending");
        std::mt19937 gen(sort[0] < 0 ? 9 : 4);
        RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_BITMAP | RDS_GROWING);
        rds->sort_index = sort;
        struct In {
            int32_t v[2];
            uint8_t st[2];
            int32_t nr;
        };
        std::vector<In> want;
        auto key = [&](const In& in, int c) {
            const int64_t k = int64_t{code(in.st[c])} << 32 | (in.st[c] == RDS_VALUE ? in.v[c] + 0x80000000ll : 0);
            return c == 0 && sort[0] < 0 ? -k : k;
        };
        auto cmp = [&](const In& a, const In& b) {
            for (int c = 0; c < 2; ++c)
                if (key(a, c) != key(b, c)) return key(a, c) < key(b, c) ? -1 : 1;
            return 0;
        };
        for (int i = 0; i < 6000; ++i) {
            In in{{static_cast<int32_t>(gen() % 200) - 100, static_cast<int32_t>(gen() % 5) - 2},
                  {states[gen() % 6], states[gen() % 6]}, i};
            std::string row = lng(in.v[0]) + lng(in.v[1]) + lng(i);
            rds->cols[0].state = in.st[0];
            rds->cols[1].state = in.st[1];
            ASSERT_EQ(rds_add_sorted(row.data(), rds), 0);
            insert_as_searched(want, in, cmp);
        }
        rds_rewind(rds);
        std::string got(12, 0);
        for (const In& in : want) {
            ASSERT_EQ(rds_fetch(rds, got.data()), 0);
            ASSERT_EQ(get_lng(got, 8), in.nr);
        }
        rds->sort_index = nullptr;
        rds_close(rds);
    }
}

// Integers of an unusual width order by their own bytes only: the bytes of
// the next column never decide before that column's turn.
// Rows sorted in by three columns, so the keys leave ties to the rows, in
// batches of different sizes read in between (each read sorts the new rows
// in behind the stored ones): equal rows stand as the model of the sorted
// insertion puts them, row by row.
TEST(RdsSort, BatchesOfEqualRowsStandAsTheSearchedInsertionPutsThem) {
    std::mt19937 gen(3);
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_STR, 4).col(RDS_LNG, 4).col(RDS_LNG, 4);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_GROWING);
    int16_t sort[] = {-1, 3, 2, 0};
    rds->sort_index = sort;
    struct Row {
        int32_t a;
        std::string t;
        int32_t b, seq;
    };
    std::vector<Row> want;
    const char* texts[] = {"a   ", "b   ", "c   "};
    auto cmp = [](const Row& x, const Row& y) {
        if (x.a != y.a) return x.a > y.a ? -1 : 1;
        if (x.b != y.b) return x.b < y.b ? -1 : 1;
        return x.t < y.t ? -1 : x.t > y.t ? 1 : 0;
    };
    for (int batch : {3000, 1, 2, 3000, 700}) {
        for (int i = 0; i < batch; ++i) {
            Row r{static_cast<int32_t>(gen() % 50) - 25, texts[gen() % 3], static_cast<int32_t>(gen() % 4),
                  static_cast<int32_t>(want.size())};
            const std::string bytes = lng(r.a) + r.t + lng(r.b) + lng(r.seq);
            ASSERT_EQ(rds_add_sorted(bytes.data(), rds), 0);
            insert_as_searched(want, r, cmp);
        }
        std::vector<std::string> rows = fetch_all(rds);
        ASSERT_EQ(rows.size(), want.size());
        for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(get_lng(rows[i], 12), want[i].seq) << batch << " " << i;
    }
    rds->sort_index = nullptr;
    rds_close(rds);
}

// A description of one entry, in batches (sorted in at each fetch): a
// text (ordered by rows, not by a key), an integer descending, and an
// integer with states, against the model of the searched insertion.
TEST(RdsSort, OneEntryDescriptionsStandAsTheSearchedInsertionPutsThem) {
    struct Case {
        int type;
        int16_t entry;
        bool bitmap;
    };
    const Case cases[] = {{RDS_STR, 1, false}, {RDS_LNG, -1, false}, {RDS_LNG, 1, true}};
    const uint8_t states[] = {RDS_VALUE, RDS_VALUE, RDS_VALUE, RDS_UNREF, RDS_NULL};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.entry) + (c.bitmap ? " bitmap" : ""));
        Layout l = Layout().col(c.type, 4).col(RDS_LNG, 4);
        RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_GROWING | (c.bitmap ? uint32_t{RDS_BITMAP} : 0u));
        int16_t sort[] = {c.entry, 0};
        rds->sort_index = sort;
        struct Row {
            std::string key;  // the state's code first, then the bytes of a value
            int32_t seq;
        };
        auto cmp = [&](const Row& a, const Row& b) {
            // codes: a value before UNREF before NULL; a value's bytes compare
            // as the column does (texts of letters and integers of one sign)
            if (a.key[0] != b.key[0]) return a.key[0] < b.key[0] ? -1 : 1;
            if (a.key[0] != 0) return 0;
            const int r = memcmp(a.key.data() + 1, b.key.data() + 1, 4);
            return (r > 0) - (r < 0);
        };
        std::vector<Row> want;
        std::mt19937 gen(static_cast<uint32_t>(c.type + c.entry));
        const char* texts[] = {"a   ", "b   ", "ab  ", "c   "};
        for (int batch : {700, 3, 2000}) {
            for (int i = 0; i < batch; ++i) {
                const std::string v = c.type == RDS_STR ? texts[gen() % 4] : lng(static_cast<int32_t>(gen() % 40));
                const uint8_t st = c.bitmap ? states[gen() % 5] : uint8_t{RDS_VALUE};
                const char code = st == RDS_VALUE ? 0 : st == RDS_UNREF ? 1 : 3;
                Row r{std::string(1, code) + v, static_cast<int32_t>(want.size())};
                rds->cols[0].state = st;
                rds->cols[1].state = RDS_VALUE;
                ASSERT_EQ(rds_add_sorted((v + lng(r.seq)).data(), rds), 0);
                insert_as_searched(want, r, [&](const Row& a, const Row& b) { return c.entry < 0 ? cmp(b, a) : cmp(a, b); });
            }
            std::vector<std::string> rows = fetch_all(rds);
            ASSERT_EQ(rows.size(), want.size());
            for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(get_lng(rows[i], 4), want[i].seq) << batch << " " << i;
        }
        rds->sort_index = nullptr;
        rds_close(rds);
    }
}

TEST(RdsSort, OneByteIntegersLeaveTheNextColumnToItsTurn) {
    Layout l = Layout().col(RDS_LNG, 1).col(RDS_LNG, 4);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED);
    int16_t sort[] = {1, -2, 0};
    rds->sort_index = sort;
    for (auto [a, b] : std::vector<std::pair<int, int32_t>>{{1, 0x01000000}, {-1, 0x03000000}, {1, 0x02000000}})
        ASSERT_EQ(rds_add_sorted((std::string(1, static_cast<char>(a)) + lng(b)).data(), rds), 0);
    std::vector<std::string> want = {std::string(1, '\xff') + lng(0x03000000), std::string(1, '\1') + lng(0x02000000),
                                     std::string(1, '\1') + lng(0x01000000)};
    EXPECT_EQ(fetch_all(rds), want);
    rds->sort_index = nullptr;
    rds_close(rds);
}

TEST(RdsSort, NumbersOrderAcrossSignsZerosAndNaN) {
    // dbl ascending, then sht descending: -0 and 0 are equal, NaN sorts last.
    Layout l = Layout().col(RDS_DBL, 8).col(RDS_SHT, 2);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED);
    int16_t sort[] = {1, -2, 0};
    rds->sort_index = sort;
    struct In {
        double d;
        int16_t s;
    } in[] = {{NAN, 1}, {1, 1}, {-0.0, -5}, {0.0, 7}, {-INFINITY, 0}, {-1, 3}, {-0.0, 2}, {1e300, -1}};
    for (const In& i : in) {
        char row[10];
        memcpy(row, &i.d, 8);
        row[8] = static_cast<char>(i.s >> 8);
        row[9] = static_cast<char>(i.s);
        ASSERT_EQ(rds_add_sorted(row, rds), 0);
    }
    std::vector<int64_t> order;
    for (const std::string& r : fetch_all(rds)) order.push_back(rds_get_long(&rds->cols[1], r.data()));
    EXPECT_EQ(order, (std::vector<int64_t>{0, 3, 7, 2, -5, 1, -1, 1}));
    rds->sort_index = nullptr;
    rds_close(rds);
}

TEST(RdsSet, ModesSelectKeptAndSorted) {
    RDS* a = rds_open_set(7, 4, RDS_LNG);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags & 0x1e, 12u);
    EXPECT_EQ(a->cols[0].type, RDS_LNG);
    RDS* b = rds_open_set(0, 8, 35);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->flags & 0x1e, 0x1cu);
    EXPECT_EQ(b->cols[0].type, RDS_DBL);
    RDS* c = rds_open_set(1, 4, RDS_LNG);
    EXPECT_EQ(c->flags & RDS_SORTED, 0u);
    rds_close(a);
    rds_close(b);
    rds_close(c);
}

}  // namespace

namespace {

TEST(RdsValue, AccessorsWidenAndColumnOneBecomesAnOperand) {
    Layout l = Layout().col(RDS_CHR, 1).col(RDS_SHT, 2).col(RDS_FLT, 4).col(RDS_STR, 6).col(RDS_LNG, 4).col(RDS_DBL, 8);
    std::string row(static_cast<size_t>(l.len), 0);
    const RDS_COL* c = l.cols.data();
    rds_put_long(&c[0], row.data(), 200);
    rds_put_long(&c[1], row.data(), -3);
    rds_put_double(&c[2], row.data(), -2.75);
    EXPECT_EQ(rds_get_long(&c[0], row.data()), 200);  // chr is unsigned
    EXPECT_EQ(rds_get_long(&c[1], row.data()), -3);
    EXPECT_EQ(rds_get_long(&c[2], row.data()), -2);  // toward zero
    EXPECT_EQ(rds_get_double(&c[2], row.data()), -2.75);
    // Widening copies: chr and sht into lng, flt into dbl.
    std::string out(static_cast<size_t>(l.len), 0);
    rds_copy_col(out.data(), row.data(), &c[1], &c[4]);
    EXPECT_EQ(rds_get_long(&c[4], out.data()), -3);
    rds_copy_col(out.data(), row.data(), &c[0], &c[4]);
    EXPECT_EQ(rds_get_long(&c[4], out.data()), 200);
    rds_copy_col(out.data(), row.data(), &c[2], &c[5]);
    EXPECT_EQ(rds_get_double(&c[5], out.data()), -2.75);
    fill_unref(&c[3], out.data(), ' ');
    EXPECT_EQ(out.substr(7, 6), "      ");
    EXPECT_EQ(rdstype_to_opkind(RDS_SHT), 34);
    EXPECT_EQ(rdstype_to_opkind(RDS_DBL), 35);
    EXPECT_EQ(rdstype_to_opkind(RDS_VRAW), 33);
    EXPECT_EQ(rdstype_to_opkind(10), 0);

    // Column 1 of a text set: the text up to its NUL, always terminated.
    RDS* set = rds_open_set(5, 6, RDS_STR);
    QPoperand op{};
    ASSERT_EQ(rds_first_col_to_operand(set, &op, "abcdef"), 0);
    EXPECT_EQ(op.kind, QP_STRING);
    EXPECT_STREQ(op.value.s, "abcdef");
    ASSERT_EQ(rds_first_col_to_operand(set, &op, std::string("ab\0xyz", 6).data()), 0);
    EXPECT_STREQ(op.value.s, "ab");
    rds_close(set);
    RDS* dset = rds_open_set(5, 8, RDS_DBL);
    char d[8];
    double v = 0.5;
    memcpy(d, &v, 8);
    ASSERT_EQ(rds_first_col_to_operand(dset, &op, d), 0);
    EXPECT_EQ(op.kind, QP_DOUBLE);
    EXPECT_EQ(op.value.d->digits, 255);
    EXPECT_EQ(op.value.d->value, 0.5);
    rds_close(dset);
}

TEST(RdsMake, KeyCollectionsAreSortedAndLedByTheCompanyNumber) {
    dbs_column key[2] = {};
    key[0].type = 3;
    key[0].size = 4;
    key[0].dept = 1;
    key[0].flags = DBS_COL_BASE;
    key[1].type = 6;
    key[1].size = 12;
    key[1].dept = 1;
    key[1].flags = DBS_COL_BASE;
    dbs_column* parts[] = {&key[0], &key[1]};
    RDS* rds = rds_open_for_dd_columns(parts, 2, 1);
    ASSERT_NE(rds, nullptr);
    EXPECT_EQ(rds->flags & RDS_KIND_MASK, 12u);
    ASSERT_EQ(rds->nr_cols, 3);
    EXPECT_EQ(rds->cols[0].type, RDS_SHT);
    EXPECT_EQ(rds->cols[1].type, RDS_LNG);
    EXPECT_EQ(rds->cols[1].offset, 2);
    EXPECT_EQ(rds->cols[2].type, RDS_VSTR);
    EXPECT_EQ(rds->cols[2].offset, 6);
    EXPECT_EQ(rds->len, 18);
    EXPECT_EQ(rds->size, rds->len);
    // A key seen twice is kept once, and found.
    std::string k = std::string("\x40\x05", 2) + lng(7) + "key         ";
    ASSERT_EQ(rds_add_distinct(rds, k.data()), 0);
    ASSERT_EQ(rds_add_distinct(rds, k.data()), 0);
    EXPECT_EQ(rds->tot_entry, 1);
    int32_t pos = -1;
    std::string scratch(18, 0);
    EXPECT_EQ(rds_search(rds, k.data(), &pos, scratch.data(), nullptr, nullptr), 1);
    // A column that is not stored in the row is refused.
    key[1].flags = 0;
    EXPECT_EQ(rds_open_for_dd_columns(parts, 2, 0), nullptr);
    rds_close(rds);
}


// Texts that the padded collation finds equal are one value, whatever
// their bytes: a character that weighs as a blank (0x9B 0x9C 0x9D and one
// byte), a NUL where the other has blanks. DISTINCT keeps the first,
// grouping counts them in one group whose MIN and MAX keep the first.
TEST(RdsText, TextsEqualByTheCollationAreOneValue) {
    zt::Latin1Locale locale;
    ASSERT_TRUE(VMCiso88591_locale());
    const std::string pad = "\x9B\x9C\x9D\x41";
    const std::string a = "A B     ", b = "A" + pad + "B  ", c = std::string("A B\0\0\0\0\0", 8), d = "A C     ";
    ASSERT_EQ(VmcMbsPadCmp(a.data(), 8, b.data(), 8), 0);
    ASSERT_NE(a, b);
    for (uint32_t bitmap : {0u, uint32_t(RDS_BITMAP)}) {
        SCOPED_TRACE(bitmap);
        Layout l = Layout().col(RDS_STR, 8);
        RDS* set = l.open(RDS_PLAIN | RDS_SORTED | bitmap);
        for (const std::string& r : {b, a, d, c, a}) ASSERT_EQ(rds_add_distinct(set, r.data()), 0);
        EXPECT_EQ(fetch_all(set), (std::vector<std::string>{b, d}));
        rds_close(set);

        // group key, COUNT, MIN, MAX
        Layout g = Layout().col(RDS_STR, 8).col(RDS_LNG, 4).col(RDS_STR, 8).col(RDS_STR, 8);
        RDS* grp = g.open(RDS_PLAIN | RDS_SORTED | bitmap);
        int16_t gi[] = {1, 0};
        RDS_FUNC funcs[] = {{1, RDS_FN_COUNT}, {2, RDS_FN_MIN}, {3, RDS_FN_MAX}};
        RDS_GROUP group{gi, 3, funcs};
        grp->group = &group;
        for (const std::string& r : {c, d, a, b}) ASSERT_EQ(rds_add_grouped(grp, (r + lng(0) + r + r).data()), 0);
        std::vector<std::string> rows = fetch_all(grp);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], c + lng(3) + c + c);
        EXPECT_EQ(rows[1], d + lng(1) + d + d);
        grp->group = nullptr;
        rds_close(grp);
    }
    // Sorted, equal texts are one value: each goes in ahead of the equal
    // text that the search meets (a ahead of b; c ahead of b, the middle
    // of the three rows).
    Layout l = Layout().col(RDS_STR, 8).col(RDS_LNG, 4);
    RDS* sorted = l.open(RDS_PLAIN | RDS_SORTED);
    int16_t by[] = {1, 0};
    sorted->sort_index = by;
    int n = 0;
    for (const std::string& r : {d, b, a, c}) ASSERT_EQ(rds_add_sorted((r + lng(n++)).data(), sorted), 0);
    EXPECT_EQ(fetch_all(sorted), (std::vector<std::string>{a + lng(2), c + lng(3), b + lng(1), d + lng(0)}));
    sorted->sort_index = nullptr;
    rds_close(sorted);
}

}  // namespace
