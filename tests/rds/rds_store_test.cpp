// The RDS store: packed rows byte for byte, unpacking checks, stream and
// packed images, the page store and its overflow file, the full rule,
// float formats and the limits of open, store and fetch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/data/floatrep.h"
#include "platform/mem/mem.h"
#include "platform/stream/stream.h"
#include "qp/qp_records.h"
#include "rds/rds.h"
#include "qp/qs_rds.h"
#include "rds_fixture.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

using zt::Layout;
using zt::bytes_of;

std::string h(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// A packed RDS of (lng, vstr 8, vraw 8).
struct Packed {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_VSTR, 8).col(RDS_VRAW, 8);
    RDS* rds = l.open(RDS_PACKED);
    ~Packed() { rds_close(rds); }
    void states(uint8_t a, uint8_t b, uint8_t c) {
        rds->cols[0].state = a;
        rds->cols[1].state = b;
        rds->cols[2].state = c;
    }
};

const std::string row1 = h({0, 0, 1, 2}) + "AB  C   " + h({1, 0, 2, 0, 0, 0, 0, 0});

TEST(RdsPacked, RowsAreDeltaCodedByteForByte) {
    Packed p;
    ASSERT_EQ(rds_append(p.rds, row1.data()), 0);
    // The first row names every column; vstr and vraw lose their trailing blanks and zeros.
    std::string first = h({0, 0, 0, 1}) + h({0, 1, 1, 0, 0, 1, 2}) + h({0, 2, 1, 0, 5}) + "AB  C" +
                        h({0, 3, 0x11, 0, 3, 1, 0, 2});
    EXPECT_EQ(bytes_of(p.rds), first);
    // The same row again packs to the empty-row mark.
    ASSERT_EQ(rds_append(p.rds, row1.data()), 0);
    std::string second = h({0, 0, 0, 2, 0, 1, 0x30});
    EXPECT_EQ(bytes_of(p.rds), first + second);
    // Column 2 becomes NULL: written once with its state, not again while it stays NULL.
    p.states(RDS_VALUE, RDS_NULL, RDS_VALUE);
    ASSERT_EQ(rds_append(p.rds, row1.data()), 0);
    ASSERT_EQ(rds_append(p.rds, row1.data()), 0);
    std::string third = h({0, 0, 0, 3, 0, 2, 0x14});
    std::string fourth = h({0, 0, 0, 4, 0, 1, 0x30});
    EXPECT_EQ(bytes_of(p.rds), first + second + third + fourth);
    EXPECT_EQ(p.rds->tot_entry, 4);

    // Fetching gives the rows and states back; the vstr is blank-padded again.
    rds_rewind(p.rds);
    std::string got(static_cast<size_t>(p.l.len), 'x');
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(rds_fetch(p.rds, got.data()), 0) << i;
        EXPECT_EQ(got, row1) << i;
        EXPECT_EQ(p.rds->cols[1].state & RDS_STATE_MASK, i < 2 ? RDS_VALUE : RDS_NULL) << i;
    }
    EXPECT_EQ(rds_fetch(p.rds, got.data()), 1);
    EXPECT_EQ(p.rds->cur_entry, 4);
    EXPECT_EQ(rds_fetch(p.rds, got.data()), 1);
}

TEST(RdsPacked, SkipAndLastRow) {
    Packed p;
    std::string r = row1;
    for (int i = 0; i < 5; ++i) {
        r[3] = static_cast<char>(i);
        ASSERT_EQ(rds_append(p.rds, r.data()), 0);
    }
    std::string last(static_cast<size_t>(p.l.len), 0);
    rds_last_row(p.rds, last.data());
    EXPECT_EQ(last, r);
    rds_rewind(p.rds);
    ASSERT_EQ(rds_skip(3, p.rds), 0);
    ASSERT_EQ(rds_fetch(p.rds, last.data()), 0);
    EXPECT_EQ(last[3], 3);
    EXPECT_EQ(rds_skip(2, p.rds), -1);  // only one row left
}

TEST(RdsPacked, BrokenImagesAreRefused) {
    // Each image holds one row whose bytes break a rule.
    struct Case {
        const char* what;
        std::string row;
    } cases[] = {
        {"vstr longer than its column", h({0, 0, 0, 1, 0, 2, 0x11, 0, 9}) + "123456789"},
        {"column number above the count", h({0, 0, 0, 1, 0, 4, 0x14})},
        {"columns out of order", h({0, 0, 0, 1, 0, 2, 0x04, 0, 1, 0x14})},
        {"row cut inside a value", h({0, 0, 0, 1, 0, 1, 0x11, 0, 0})},
    };
    for (const Case& c : cases) {
        Packed p;
        std::string image = zt::be32(static_cast<uint32_t>(c.row.size())) + zt::be32(1) + c.row;
        ASSERT_EQ(rds_load_packed(image.data(), p.rds), 0) << c.what;
        std::string got(static_cast<size_t>(p.l.len), 0);
        EXPECT_EQ(rds_fetch(p.rds, got.data()), -1) << c.what;
    }
    // A count with the top bit set is no image.
    Packed p;
    std::string image = h({0x80, 0, 0, 7}) + zt::be32(1) + h({0, 0, 0, 1, 0, 1, 0x30});
    EXPECT_EQ(rds_load_packed(image.data(), p.rds), -1);
    EXPECT_EQ(p.rds->tot_entry, 0);
}

// A first row that names only some columns (no RDS writes one, a peer
// may send one) leaves the others empty: texts blank, the rest zero, also
// after the RDS held other rows and was read through.
TEST(RdsPacked, AFirstRowNamingFewColumnsLeavesTheOthersEmpty) {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_STR, 4).col(RDS_VSTR, 8).col(RDS_VRAW, 8);
    RDS* rds = l.open(RDS_PACKED);
    auto load = [&](const std::string& rows, uint32_t count) {
        std::string image = zt::be32(static_cast<uint32_t>(rows.size())) + zt::be32(count) + rows;
        return rds_load_packed(image.data(), rds);
    };
    std::string got(static_cast<size_t>(l.len), 'x');
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rds_clear(rds, 1);
        if (round == 1) {
            // A whole row, its last column NULL, read and cleared.
            ASSERT_EQ(load(h({0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 9, 0, 2, 1}) + "abcd" + h({0, 3, 1, 0, 8}) + "efghijkl" +
                               h({0, 4, 0x14}),
                           1),
                      0);
            ASSERT_EQ(rds_fetch(rds, got.data()), 0);
            ASSERT_EQ(got.substr(0, 16), h({0, 0, 0, 9}) + "abcdefghijkl");
            ASSERT_EQ(rds->cols[3].state & RDS_STATE_MASK, RDS_NULL);
            rds_clear(rds, 1);
        }
        // Row 1 names column 1 only; row 2 equals it.
        ASSERT_EQ(load(h({0, 0, 0, 1, 0, 1, 0x11, 0, 0, 0, 5}) + h({0, 0, 0, 2, 0, 1, 0x30}), 2), 0);
        const std::string empty = h({0, 0, 0, 5}) + "    " + "        " + std::string(8, '\0');
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(rds_fetch(rds, got.data()), 0) << i;
            EXPECT_EQ(got, empty) << i;
            for (int c = 0; c < 4; ++c) EXPECT_EQ(rds->cols[c].state & RDS_STATE_MASK, RDS_VALUE) << c;
        }
    }
    rds_close(rds);
}

std::string stream_image(RDS* rds) {
    al_stream* out = smemopen_grow(256, 0, "w+");
    EXPECT_EQ(rds_write_stream(rds, out), 0);
    sflush(out);
    unsigned char* start = nullptr;
    int32_t n = 0;
    smem_get_buffer(out, &start, &n);
    std::string s(reinterpret_cast<char*>(start), static_cast<size_t>(n));
    sclose(out);
    return s;
}

TEST(RdsImage, StreamImagesCarryTheStoredBytes) {
    Packed empty;
    EXPECT_EQ(stream_image(empty.rds), h({0, 0, 0, 0}));

    // Enough rows for several 3096-byte blocks.
    Packed p;
    std::string r = row1;
    for (int i = 0; i < 1200; ++i) {
        r[2] = static_cast<char>(i >> 8);
        r[3] = static_cast<char>(i);
        ASSERT_EQ(rds_append(p.rds, r.data()), 0);
    }
    std::string stored = bytes_of(p.rds);
    ASSERT_GT(stored.size(), 3u * 3096);
    std::string image = stream_image(p.rds);
    EXPECT_EQ(image, zt::be32(static_cast<uint32_t>(stored.size())) + zt::be32(1200) + stored);

    // Read into another RDS that held rows: they are replaced.
    Packed q;
    ASSERT_EQ(rds_append(q.rds, row1.data()), 0);
    al_stream* in = smemopen(image.data(), static_cast<int32_t>(image.size()), "r");
    ASSERT_EQ(rds_read_stream(in, q.rds), 0);
    sclose(in);
    EXPECT_EQ(q.rds->tot_entry, 1200);
    EXPECT_EQ(bytes_of(q.rds), stored);
    rds_rewind(q.rds);
    std::string got(static_cast<size_t>(q.l.len), 0);
    for (int i = 0; i < 1200; ++i) ASSERT_EQ(rds_fetch(q.rds, got.data()), 0);
    EXPECT_EQ(got, r);

    // The packed form in memory, and skipping an image: exactly 8 + B bytes.
    std::string two = image + "tail";
    in = smemopen(two.data(), static_cast<int32_t>(two.size()), "r");
    EXPECT_EQ(rds_read_packed(0, in, 1), nullptr);
    char rest[8] = {};
    EXPECT_EQ(sread(in, rest, 8), 4);
    EXPECT_EQ(std::string(rest, 4), "tail");
    sclose(in);
    in = smemopen(image.data(), static_cast<int32_t>(image.size()), "r");
    char* packed = rds_read_packed(0, in, 0);
    sclose(in);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(std::string(packed, image.size()), image);
    Packed l;
    ASSERT_EQ(rds_load_packed(packed, l.rds), 0);
    EXPECT_EQ(bytes_of(l.rds), stored);
    EXPECT_EQ(l.rds->tot_entry, 1200);
    mal_free(packed);
}

TEST(RdsImage, ASortedSetReadFromAnImageIsSortedAndChecked) {
    RDS* set = rds_open_set(5, 4, RDS_LNG);
    std::string rows = zt::be32(9) + zt::be32(static_cast<uint32_t>(-2)) + zt::be32(4);
    std::string image = zt::be32(12) + zt::be32(3) + rows;
    al_stream* in = smemopen(image.data(), static_cast<int32_t>(image.size()), "r");
    ASSERT_EQ(rds_read_stream(in, set), 0);
    sclose(in);
    char row[4];
    std::vector<int64_t> got;
    while (rds_fetch(set, row) == 0) got.push_back(rds_first_col_long(row, set));
    EXPECT_EQ(got, (std::vector<int64_t>{-2, 4, 9}));
    int32_t pos = -1;
    EXPECT_EQ(rds_find(nullptr, &pos, row, set, zt::be32(4).data()), 1);
    EXPECT_EQ(pos, 1);
    // Counts that do not match the row size are refused, and the set is empty.
    std::string bad = zt::be32(12) + zt::be32(4) + rows;
    in = smemopen(bad.data(), static_cast<int32_t>(bad.size()), "r");
    EXPECT_EQ(rds_read_stream(in, set), -1);
    sclose(in);
    EXPECT_EQ(set->tot_entry, 0);
    rds_close(set);
}

TEST(RdsStore, PlainAndBitmapRowsAndTheirLimits) {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_STR, 3);
    EXPECT_EQ(rds_open(RDS_PLAIN, 0, 30961, 30961, 0, nullptr), nullptr);
    RDS* big = rds_open(RDS_PLAIN, 0, 30960, 30960, 0, nullptr);
    EXPECT_NE(big, nullptr);
    rds_close(big);

    RDS* b = l.open(RDS_PLAIN | RDS_BITMAP);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 8);  // 7 bytes and one bitmap byte
    std::string r = h({0, 0, 0, 9}) + "abc";
    b->cols[1].state = RDS_NULL;
    ASSERT_EQ(rds_append(b, r.data()), 0);
    b->cols[0].state = RDS_UNREF;
    b->cols[1].state = RDS_CLEAR;
    ASSERT_EQ(rds_append(b, r.data()), 0);
    EXPECT_EQ(bytes_of(b), r + h({0x0c}) + r + h({0x09}));
    std::string got(7, 0);
    ASSERT_EQ(rds_get_row(b, 0, got.data()), 0);
    EXPECT_EQ(b->cols[0].state, RDS_VALUE);
    EXPECT_EQ(b->cols[1].state, RDS_NULL);
    // A store beyond the stored bytes is refused; tot_bytes stays.
    EXPECT_EQ(rds_write_bytes(b, 100, "x", 1), -1);
    EXPECT_EQ(b->tot_bytes, 16u);
    rds_close(b);

    // Appending to a sorted RDS fails, and the query has error 215.
    QPS q{};
    qps_current = &q;
    RDS* s = l.open(RDS_PLAIN | RDS_SORTED);
    EXPECT_EQ(rds_append(s, r.data()), -1);
    EXPECT_EQ(s->tot_entry, 0);
    EXPECT_EQ(q.error_nr, 215);
    qps_current = nullptr;
    rds_close(s);
}

TEST(RdsStore, PageTableGrowsWithoutAnOverflowFile) {
    Layout l = Layout().col(RDS_RAW, 1000);
    RDS* g = l.open(RDS_PLAIN | RDS_GROWING);
    std::string r(1000, 'a');
    std::vector<int32_t> tables;
    for (int i = 0; i < 400; ++i) {
        r[0] = static_cast<char>(i);
        ASSERT_EQ(rds_append(g, r.data()), 0);
        if (tables.empty() || tables.back() != g->nr_pages) tables.push_back(g->nr_pages);
    }
    EXPECT_EQ(tables, (std::vector<int32_t>{16, 20, 26, 33, 42, 54}));
    EXPECT_EQ(g->ovf_stream, nullptr);
    std::string got(1000, 0);
    ASSERT_EQ(rds_get_row(g, 399, got.data()), 0);
    EXPECT_EQ(got, r);
    rds_close(g);
}

TEST(RdsOverflow, RowsBeyondTheSixteenPagesGoToAFileInTheTmpDirectory) {
    zt::TempDir dir;
    const std::string tmp = dir.path();
    zt::ChildResult res = zt::run_in_child(
        [&] {
            // Files of a gone process are removed; a taken name of ours uses up its counter.
            std::ofstream(tmp + "/qp999999999.0") << "stale";
            char own[64];
            snprintf(own, sizeof own, "/qp%06d.0", static_cast<int>(getpid()));
            std::ofstream(tmp + own) << "taken";
            Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4);
            RDS* rds = l.open(RDS_PLAIN);
            char row[8];
            for (int32_t i = 0; i < 16385; ++i) {
                zt::be32(static_cast<uint32_t>(i)).copy(row, 4);
                zt::be32(static_cast<uint32_t>(~i)).copy(row + 4, 4);
                RDS_REQUIRE(rds_append(rds, row) == 0);
                RDS_REQUIRE((rds->ovf_name != nullptr) == (i == 16384));
            }
            char expect[64];
            snprintf(expect, sizeof expect, "/qp%06d.1", static_cast<int>(getpid()));
            RDS_REQUIRE(std::string(rds->ovf_name) == tmp + expect);
            RDS_REQUIRE(!std::filesystem::exists(tmp + "/qp999999999.0"));
            RDS_REQUIRE(std::filesystem::exists(tmp + own));
            // Rows read back from pages and file, before and after the buffer is written.
            for (int32_t i : {0, 16383, 16384}) {
                RDS_REQUIRE(rds_get_row(rds, i, row) == 0);
                RDS_REQUIRE(zt::be32(static_cast<uint32_t>(i)) == std::string(row, 4));
            }
            struct stat st;
            RDS_REQUIRE(stat(rds->ovf_name, &st) == 0);
            RDS_REQUIRE((st.st_mode & 0777) == 0600);
            std::string name = rds->ovf_name;
            rds_clear(rds, 0);
            RDS_REQUIRE(!std::filesystem::exists(name));
            RDS_REQUIRE(rds->tot_entry == 0 && rds->tot_bytes == 0);
            // Filled again past the pages: a new file, dropped with the RDS.
            for (int32_t i = 0; i < 20000; ++i) RDS_REQUIRE(rds_append(rds, row) == 0);
            name = rds->ovf_name;
            RDS_REQUIRE(rds_get_row(rds, 19999, row) == 0);
            rds_close(rds);
            RDS_REQUIRE(!std::filesystem::exists(name));
            // A sorted RDS past its pages: the search reads rows from the file and its buffer.
            RDS* s = l.open(RDS_PLAIN | RDS_SORTED);
            int16_t desc[] = {-2, 0};
            s->sort_index = desc;
            const int32_t n = 100000;  // 800000 bytes: the file's block cache is emptied and refilled
            for (int32_t i = 0; i < n; ++i) {
                int32_t v = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % n);
                zt::be32(static_cast<uint32_t>(i)).copy(row, 4);
                zt::be32(static_cast<uint32_t>(v)).copy(row + 4, 4);
                RDS_REQUIRE(rds_add_sorted(row, s) == 0);
            }
            RDS_REQUIRE(s->ovf_name != nullptr);
            rds_rewind(s);
            for (int32_t i = 0; i < n; ++i) {
                RDS_REQUIRE(rds_fetch(s, row) == 0);
                RDS_REQUIRE(zt::be32(static_cast<uint32_t>(n - 1 - i)) == std::string(row + 4, 4));
            }
            s->sort_index = nullptr;
            rds_close(s);
            // Group rows past the pages are read and written back at random places.
            Layout gl = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4).col(RDS_RAW, 32);
            RDS* g = gl.open(RDS_PLAIN | RDS_SORTED);
            int16_t by[] = {1, 0};
            RDS_FUNC count[] = {{1, RDS_FN_COUNT}};
            RDS_GROUP grp{by, 1, count};
            g->group = &grp;
            char grow[40] = {};
            for (int32_t i = 0; i < 3 * 20000; ++i) {
                zt::be32(static_cast<uint32_t>((i * 7919) % 20000)).copy(grow, 4);
                RDS_REQUIRE(rds_add_grouped(g, grow) == 0);
            }
            RDS_REQUIRE(g->tot_entry == 20000 && g->ovf_name != nullptr);
            rds_rewind(g);
            for (int32_t i = 0; i < 20000; ++i) {
                RDS_REQUIRE(rds_fetch(g, grow) == 0);
                RDS_REQUIRE(rds_first_col_long(grow, g) == i);
                RDS_REQUIRE(rds_get_long(&g->cols[1], grow) == 3);
            }
            g->group = nullptr;
            rds_close(g);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

// A sorted fetch reads ahead in stored order: rows and states past the
// file's block cache come in index order, and a store, a deletion, a new
// row or a group update after a fetch are seen by the next one.
TEST(RdsOverflow, SortedFetchesSeeTheFileAndEveryChange) {
    zt::TempDir dir;
    zt::ChildResult res = zt::run_in_child(
        [&] {
            Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4).col(RDS_RAW, 24);
            RDS* s = l.open(RDS_PLAIN | RDS_SORTED | RDS_BITMAP);
            int16_t desc[] = {2, 0};
            s->sort_index = desc;
            const int32_t n = 150000;  // 33 bytes a row: about 5 MB, past the cache of 2 MB
            char row[32] = {};
            for (int32_t i = 0; i < n; ++i) {
                const int32_t v = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % n);
                zt::be32(static_cast<uint32_t>(i)).copy(row, 4);
                zt::be32(static_cast<uint32_t>(v)).copy(row + 4, 4);
                s->cols[0].state = v % 3 == 0 ? RDS_NULL : RDS_VALUE;
                RDS_REQUIRE(rds_add_sorted(row, s) == 0);
            }
            RDS_REQUIRE(s->ovf_name != nullptr);
            auto key = [s](const char* r) { return rds_get_long(&s->cols[1], r); };
            rds_rewind(s);
            for (int32_t i = 0; i < n; ++i) {
                RDS_REQUIRE(rds_fetch(s, row) == 0);
                RDS_REQUIRE(key(row) == i);
                RDS_REQUIRE(s->cols[0].state == (i % 3 == 0 ? RDS_NULL : RDS_VALUE));
            }
            RDS_REQUIRE(rds_fetch(s, row) == 1);
            // A row replaced after its fetch.
            rds_rewind(s);
            RDS_REQUIRE(rds_fetch(s, row) == 0);
            zt::be32(777).copy(row, 4);
            s->cols[0].state = RDS_VALUE;
            RDS_REQUIRE(rds_replace_last(s, row) == 0);
            rds_rewind(s);
            RDS_REQUIRE(rds_fetch(s, row) == 0 && zt::be32(777) == std::string(row, 4) && s->cols[0].state == RDS_VALUE);
            // A deleted position: the next row moves up.
            RDS_REQUIRE(rds_fetch(s, row) == 0 && key(row) == 1);
            RDS_REQUIRE(rds_delete_at(s, 1) == 0);
            rds_rewind(s);
            RDS_REQUIRE(rds_skip(1, s) == 0);
            RDS_REQUIRE(rds_fetch(s, row) == 0 && key(row) == 2);
            // A new row sorted in.
            zt::be32(1).copy(row + 4, 4);
            RDS_REQUIRE(rds_add_sorted(row, s) == 0);
            rds_rewind(s);
            RDS_REQUIRE(rds_skip(1, s) == 0);
            RDS_REQUIRE(rds_fetch(s, row) == 0 && key(row) == 1);
            s->sort_index = nullptr;
            rds_close(s);
            // A group row changed in place after its fetch.
            Layout gl = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4);
            RDS* g = gl.open(RDS_PLAIN | RDS_SORTED);
            int16_t by[] = {1, 0};
            RDS_FUNC count[] = {{1, RDS_FN_COUNT}};
            RDS_GROUP grp{by, 1, count};
            g->group = &grp;
            char grow[8] = {};
            for (int32_t k : {5, 3, 5}) {
                zt::be32(static_cast<uint32_t>(k)).copy(grow, 4);
                RDS_REQUIRE(rds_add_grouped(g, grow) == 0);
            }
            rds_rewind(g);
            RDS_REQUIRE(rds_fetch(g, grow) == 0 && rds_first_col_long(grow, g) == 3);
            zt::be32(3).copy(grow, 4);
            RDS_REQUIRE(rds_add_grouped(g, grow) == 0);
            rds_rewind(g);
            RDS_REQUIRE(rds_fetch(g, grow) == 0 && rds_get_long(&g->cols[1], grow) == 2);
            RDS_REQUIRE(rds_fetch(g, grow) == 0 && rds_get_long(&g->cols[1], grow) == 2);
            g->group = nullptr;
            rds_close(g);
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

// The rows of a sorted insertion, one at a time, in an implicit treap (the
// model of many rows): each new row is searched for by positions as a
// sorted RDS searches its index, and goes in ahead of the equal row that
// the search meets (or where the search ends).
template <class T>
class SearchedInsertion {
  public:
    // cmp(new, stored) < 0: the new row sorts before.
    template <class Cmp>
    void insert(const T& row, Cmp cmp) {
        int32_t lo = 0, hi = size(root) - 1, at = -1;
        while (lo <= hi && at < 0) {
            const int32_t mid = (lo + hi) / 2;
            const int r = cmp(row, nodes[size_t(kth(mid))].row);
            if (r == 0) at = mid;
            else if (r < 0) hi = mid - 1;
            else lo = mid + 1;
        }
        nodes.push_back({row, uint32_t(rng()), -1, -1, 1});
        int a, b;
        split(root, at < 0 ? lo : at, a, b);
        root = merge(merge(a, int(nodes.size() - 1)), b);
    }
    std::vector<T> rows() const {
        std::vector<T> out;
        walk(root, out);
        return out;
    }

  private:
    struct Node {
        T row;
        uint32_t prio;
        int l, r, size;
    };
    std::vector<Node> nodes;
    int root = -1;
    std::mt19937 rng{5};
    int size(int t) const { return t < 0 ? 0 : nodes[size_t(t)].size; }
    void update(int t) { nodes[size_t(t)].size = 1 + size(nodes[size_t(t)].l) + size(nodes[size_t(t)].r); }
    int kth(int32_t k) const {
        for (int t = root;;) {
            const int ls = size(nodes[size_t(t)].l);
            if (k < ls) t = nodes[size_t(t)].l;
            else if (k == ls) return t;
            else k -= ls + 1, t = nodes[size_t(t)].r;
        }
    }
    // the first k rows of t into a, the rest into b
    void split(int t, int32_t k, int& a, int& b) {
        if (t < 0) return void(a = b = -1);
        Node& n = nodes[size_t(t)];
        if (size(n.l) < k) {
            split(n.r, k - size(n.l) - 1, nodes[size_t(t)].r, b);
            a = t;
        } else {
            split(n.l, k, a, nodes[size_t(t)].l);
            b = t;
        }
        update(t);
    }
    int merge(int a, int b) {
        if (a < 0 || b < 0) return a < 0 ? b : a;
        if (nodes[size_t(a)].prio > nodes[size_t(b)].prio) {
            nodes[size_t(a)].r = merge(nodes[size_t(a)].r, b);
            update(a);
            return a;
        }
        nodes[size_t(b)].l = merge(a, nodes[size_t(b)].l);
        update(b);
        return b;
    }
    void walk(int t, std::vector<T>& out) const {
        if (t < 0) return;
        walk(nodes[size_t(t)].l, out);
        out.push_back(nodes[size_t(t)].row);
        walk(nodes[size_t(t)].r, out);
    }
};

// Random rows past the pages and the block cache, sorted by a key with many
// equal values (descending) and a double (NaN last, -0 equal to 0), in two
// batches, against the model of the sorted insertion row by row: equal rows
// stand where the search meets them, also across the batches.
TEST(RdsOverflow, SortedRowsInTheFileMatchTheSearchedInsertion) {
    zt::TempDir dir;
    zt::ChildResult res = zt::run_in_child(
        [&] {
            Layout l = Layout().col(RDS_LNG, 4).col(RDS_DBL, 8).col(RDS_LNG, 4);
            RDS* s = l.open(RDS_PLAIN | RDS_SORTED);
            int16_t desc[] = {-1, 2, 0};
            s->sort_index = desc;
            struct Row {
                int32_t key;
                double d;
                int32_t seq;
            };
            auto cmp = [](const Row& x, const Row& y) {
                if (x.key != y.key) return x.key > y.key ? -1 : 1;
                if (std::isnan(x.d) || std::isnan(y.d)) return std::isnan(x.d) == std::isnan(y.d) ? 0 : std::isnan(x.d) ? 1 : -1;
                return x.d < y.d ? -1 : x.d > y.d ? 1 : 0;
            };
            SearchedInsertion<Row> model;
            const double ds[] = {NAN, -0.0, 0.0, 1.5, -INFINITY, 2.25, -7.0};
            std::mt19937 gen(11);
            std::vector<Row> want;
            for (int32_t batch : {150000, 60000}) {
                for (int32_t i = 0; i < batch; ++i) {
                    Row r{static_cast<int32_t>(gen() % 700) - 350, ds[gen() % 7], static_cast<int32_t>(want.size())};
                    char row[16];
                    zt::be32(static_cast<uint32_t>(r.key)).copy(row, 4);
                    memcpy(row + 4, &r.d, 8);
                    zt::be32(static_cast<uint32_t>(r.seq)).copy(row + 12, 4);
                    RDS_REQUIRE(rds_add_sorted(row, s) == 0);
                    want.push_back(r);
                    model.insert(r, cmp);
                }
                RDS_REQUIRE(s->ovf_name != nullptr);
                const std::vector<Row> order = model.rows();
                rds_rewind(s);
                char row[16];
                for (const Row& r : order) {
                    RDS_REQUIRE(rds_fetch(s, row) == 0);
                    RDS_REQUIRE(rds_get_long(&s->cols[2], row) == r.seq);
                }
                RDS_REQUIRE(rds_fetch(s, row) == 1);
            }
            s->sort_index = nullptr;
            rds_close(s);
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

// Random rows grouped by one word into more group rows than the pages
// hold, with and without state bitmaps, against a model: new group rows
// go to the file, later rows of their groups update them there, and an
// RDS emptied and filled again groups from scratch; the last fill has more
// group rows than the file's block cache holds, so blocks the group rows
// were updated in leave it while more rows come.
TEST(RdsOverflow, GroupRowsPastThePagesMatchAModel) {
    zt::TempDir dir;
    zt::ChildResult res = zt::run_in_child(
        [&] {
            // key, COUNT, SUM(long), MAX, SUM(dbl), filler: 48 bytes a row
            Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4).col(RDS_LNG, 8).col(RDS_SHT, 2).col(RDS_DBL, 8)
                           .col(RDS_RAW, 22);
            int16_t by[] = {1, 0};
            RDS_FUNC funcs[] = {{1, RDS_FN_COUNT}, {2, RDS_FN_SUM_LONG}, {3, RDS_FN_MAX}, {4, RDS_FN_SUM_DBL}};
            RDS_GROUP grp{by, 4, funcs};
            for (bool bitmap : {false, true}) {
                RDS* g = l.open(RDS_PLAIN | RDS_SORTED | (bitmap ? uint32_t{RDS_BITMAP} : 0u));
                g->group = &grp;
                for (int fill = 0; fill < 3; ++fill) {
                    struct Acc {
                        int64_t count = 0, sum = 0;
                        int max = 0;
                        bool has_max = false;
                        double dsum = 0;
                    };
                    std::map<int32_t, Acc> model;  // key (or -1 for a key without a value)
                    uint64_t x = 12345 + static_cast<uint64_t>(fill);
                    // 9000 x 48 bytes: past the 128 KB of pages; 60000 x 48: past the 2 MB of cached blocks too
                    const int keys = fill == 0 ? 9000 : (fill == 1 ? 300 : 60000);
                    const int nr_rows = fill == 2 ? 150000 : 40000;
                    char row[48] = {};
                    for (int i = 0; i < nr_rows; ++i) {
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                        const int32_t k = static_cast<int32_t>((x >> 33) % static_cast<uint64_t>(keys));
                        const int64_t v = static_cast<int64_t>((x >> 20) % 1000) - 500;
                        const int16_t m = static_cast<int16_t>((x >> 12) % 30000);
                        const double d = static_cast<double>((x >> 40) % 64) / 4;
                        zt::be32(static_cast<uint32_t>(k)).copy(row, 4);
                        for (int b = 0; b < 8; ++b) row[8 + b] = static_cast<char>(static_cast<uint64_t>(v) >> (56 - 8 * b));
                        row[16] = static_cast<char>(m >> 8);
                        row[17] = static_cast<char>(m);
                        memcpy(row + 18, &d, 8);
                        // Some inputs without a value (a key without one groups apart with bitmaps).
                        const bool key_null = bitmap && (x >> 8) % 50 == 0;
                        const bool max_null = (x >> 4) % 7 == 0;
                        for (int c = 0; c < l.n(); ++c) g->cols[c].state = RDS_VALUE;
                        if (key_null) g->cols[0].state = RDS_NULL;
                        if (max_null) g->cols[3].state = RDS_CLEAR;
                        RDS_REQUIRE(rds_add_grouped(g, row) == 0);
                        Acc& a = model[key_null ? -1 : k];
                        a.count++;
                        a.sum += v;
                        a.dsum += d;
                        // Without bitmaps a group row's first MAX is its first row's bytes.
                        if (!max_null || (!bitmap && a.count == 1)) {
                            if (!a.has_max || m > a.max) a.max = m;
                            a.has_max = true;
                        }
                    }
                    RDS_REQUIRE(g->tot_entry == static_cast<int32_t>(model.size()));
                    RDS_REQUIRE((g->ovf_name != nullptr) == (fill != 1));
                    rds_rewind(g);
                    // Keys without a value sort after the values.
                    std::vector<int32_t> order;
                    for (const auto& [k, a] : model)
                        if (k >= 0) order.push_back(k);
                    if (model.count(-1)) order.push_back(-1);
                    for (int32_t k : order) {
                        const Acc& a = model[k];
                        RDS_REQUIRE(rds_fetch(g, row) == 0);
                        if (k >= 0) RDS_REQUIRE(rds_first_col_long(row, g) == k);
                        else RDS_REQUIRE(g->cols[0].state == RDS_NULL);
                        RDS_REQUIRE(rds_get_long(&g->cols[1], row) == a.count);
                        RDS_REQUIRE(rds_get_long(&g->cols[2], row) == a.sum);
                        if (a.has_max) RDS_REQUIRE(rds_get_long(&g->cols[3], row) == a.max);
                        if (bitmap) RDS_REQUIRE((g->cols[3].state == RDS_VALUE) == a.has_max);
                        double d;
                        memcpy(&d, row + 18, 8);
                        RDS_REQUIRE(d == a.dsum);
                    }
                    RDS_REQUIRE(rds_fetch(g, row) == 1);
                    rds_clear(g, 1);
                }
                g->group = nullptr;
                rds_close(g);
            }
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

// An 8-byte key, in pages and past them, with and without bitmaps; the
// functions changed in place between two fills are the ones applied.
TEST(RdsOverflow, GroupRowsByAnEightByteKeyMatchAModel) {
    zt::TempDir dir;
    zt::ChildResult res = zt::run_in_child(
        [&] {
            // key (8 bytes), COUNT or MIN, SUM(dbl) or MAX, filler: 64 bytes a row
            Layout l = Layout().col(RDS_LNG, 8).col(RDS_LNG, 4).col(RDS_DBL, 8).col(RDS_RAW, 44);
            int16_t by[] = {1, 0};
            RDS_FUNC funcs[2];
            RDS_GROUP grp{by, 2, funcs};
            for (bool bitmap : {false, true}) {
                RDS* g = l.open(RDS_PLAIN | RDS_SORTED | (bitmap ? uint32_t{RDS_BITMAP} : 0u));
                g->group = &grp;
                for (int fill = 0; fill < 2; ++fill) {
                    funcs[0] = {1, static_cast<int16_t>(fill == 0 ? RDS_FN_COUNT : RDS_FN_MIN)};
                    funcs[1] = {2, static_cast<int16_t>(fill == 0 ? RDS_FN_SUM_DBL : RDS_FN_MAX)};
                    struct Acc {
                        int64_t first = 0, n = 0;
                        double d = 0;
                    };
                    std::map<int64_t, Acc> model;
                    uint64_t x = 777 + static_cast<uint64_t>(fill);
                    const int keys = fill == 0 ? 4000 : 200;  // 4000 x 64 bytes: past the pages
                    char row[64] = {};
                    for (int i = 0; i < 30000; ++i) {
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                        // keys that differ in the high and the low half
                        const int64_t k = static_cast<int64_t>((x >> 33) % static_cast<uint64_t>(keys)) * 0x100000001ll;
                        const int32_t v = static_cast<int32_t>((x >> 20) % 1000) - 500;
                        const double d = static_cast<double>((x >> 40) % 64) / 4;
                        for (int b = 0; b < 8; ++b) row[b] = static_cast<char>(static_cast<uint64_t>(k) >> (56 - 8 * b));
                        zt::be32(static_cast<uint32_t>(v)).copy(row + 8, 4);
                        memcpy(row + 12, &d, 8);
                        for (int c = 0; c < l.n(); ++c) g->cols[c].state = RDS_VALUE;
                        RDS_REQUIRE(rds_add_grouped(g, row) == 0);
                        Acc& a = model[k];
                        if (a.n++ == 0) {
                            a.first = v;
                            a.d = d;
                        } else if (fill == 0) {
                            a.d += d;
                        } else {
                            a.first = std::min<int64_t>(a.first, v);
                            a.d = std::max(a.d, d);
                        }
                    }
                    RDS_REQUIRE(g->tot_entry == static_cast<int32_t>(model.size()));
                    RDS_REQUIRE((g->ovf_name != nullptr) == (fill == 0));
                    rds_rewind(g);
                    for (const auto& [k, a] : model) {
                        RDS_REQUIRE(rds_fetch(g, row) == 0);
                        RDS_REQUIRE(rds_get_long(&g->cols[0], row) == k);
                        RDS_REQUIRE(rds_get_long(&g->cols[1], row) == (fill == 0 ? a.n : a.first));
                        double d;
                        memcpy(&d, row + 12, 8);
                        RDS_REQUIRE(d == a.d);
                    }
                    RDS_REQUIRE(rds_fetch(g, row) == 1);
                    rds_clear(g, 1);
                }
                g->group = nullptr;
                rds_close(g);
            }
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

// Two grouped RDSs hand out the same rows in the same order (in a child:
// RDS_REQUIRE); both are closed.
void same_rows_then_close(RDS* a, RDS* b) {
    rds_rewind(a);
    rds_rewind(b);
    std::vector<char> row(static_cast<size_t>(a->len)), other(row.size());
    for (int32_t k = 0; k < a->tot_entry; ++k) {
        RDS_REQUIRE(rds_fetch(a, row.data()) == 0 && rds_fetch(b, other.data()) == 0);
        RDS_REQUIRE(row == other);
    }
    RDS_REQUIRE(rds_fetch(a, row.data()) == 1 && rds_fetch(b, other.data()) == 1);
    for (RDS* r : {a, b}) {
        r->group = nullptr;
        rds_close(r);
    }
}

// The same random rows grouped by simple functions only and, as a peer, by
// the same functions and a MAX of a constant text (which sends every row
// down the general road): one, two and five functions of each kind (COUNTs
// of 2, 4 and 8 bytes, sums, MIN and MAX), inputs without a value, keys of
// 4 and 8 bytes, group rows in pages and in the file, and a fetch halfway
// that sorts the rows in before more groups come.
TEST(RdsOverflow, SimpleGroupFunctionsMatchTheGeneralRoad) {
    zt::TempDir dir;
    zt::ChildResult res = zt::run_in_child(
        [&] {
            const std::vector<std::vector<RDS_FUNC>> sets = {
                {{1, RDS_FN_COUNT}},
                {{4, RDS_FN_SUM_LONG}},
                {{5, RDS_FN_MAX}},
                {{3, RDS_FN_COUNT}, {5, RDS_FN_SUM_DBL}},
                {{5, RDS_FN_MIN}, {4, RDS_FN_MIN}},
                {{1, RDS_FN_COUNT}, {2, RDS_FN_COUNT}, {3, RDS_FN_COUNT}, {4, RDS_FN_SUM_LONG}, {5, RDS_FN_SUM_DBL}},
            };
            for (int key_bytes : {4, 8})
            for (const std::vector<RDS_FUNC>& set : sets) {
                // key, COUNT 4, COUNT 8, COUNT 2, SUM(long) 8, SUM(dbl), text, filler: 44 bytes
                Layout l = Layout().col(RDS_LNG, key_bytes).col(RDS_LNG, 4).col(RDS_LNG, 8).col(RDS_LNG, 2)
                               .col(RDS_LNG, 8).col(RDS_DBL, 8).col(RDS_STR, 4).col(RDS_RAW, 10 - key_bytes);
                int16_t by[] = {1, 0};
                std::vector<RDS_FUNC> funcs = set;
                funcs.push_back({6, RDS_FN_MAX});
                const auto n = static_cast<int32_t>(set.size());
                RDS_GROUP simple{by, n, funcs.data()}, general{by, n + 1, funcs.data()};
                RDS* a = l.open(RDS_PLAIN | RDS_SORTED);
                RDS* b = l.open(RDS_PLAIN | RDS_SORTED);
                a->group = &simple;
                b->group = &general;
                uint64_t x = 99 + static_cast<uint64_t>(key_bytes);
                char row[64];
                memset(row, 'f', sizeof row);
                memcpy(row + l.cols[6].offset, "txt ", 4);
                for (int i = 0; i < 40000; ++i) {
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
                    const uint64_t k = (x >> 33) % 5000;  // 5000 x 44 bytes: past the pages
                    for (int c = 0; c < key_bytes; ++c) row[c] = static_cast<char>(k >> (8 * (key_bytes - 1 - c)));
                    for (int c = 1; c <= 4; ++c) {
                        const RDS_COL& col = l.cols[static_cast<size_t>(c)];
                        for (int j = 0; j < col.width; ++j) row[col.offset + j] = static_cast<char>(x >> (8 * j + 3));
                    }
                    const double d = static_cast<double>((x >> 40) % 64) / 4 - 4;
                    memcpy(row + l.cols[5].offset, &d, 8);
                    for (RDS* r : {a, b}) {
                        for (int c = 0; c < l.n(); ++c) {
                            const uint64_t st = (x >> (3 * c + 7)) % 6;
                            r->cols[c].state = c == 0 || st > 1 ? RDS_VALUE : (st ? RDS_NULL : RDS_CLEAR);
                        }
                        RDS_REQUIRE(rds_add_grouped(r, row) == 0);
                    }
                    if (i == 20000) {
                        for (RDS* r : {a, b}) {
                            rds_rewind(r);
                            RDS_REQUIRE(rds_fetch(r, row) == 0);
                        }
                    }
                }
                RDS_REQUIRE(a->tot_entry == b->tot_entry && a->ovf_name && b->ovf_name);
                same_rows_then_close(a, b);
            }
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

// Group rows of 16 bytes, so that every one lies inside a file block: new
// ones are stored into the cached blocks in place, more of them than the
// block cache holds (blocks leave while rows come). The stored bytes and
// the rows fetched are the general road's (a MAX of a constant text sends
// every row of the peer there), with and without state bitmaps.
TEST(RdsOverflow, GroupRowsStoredInFileBlocksAreTheGeneralRoads) {
    zt::TempDir dir;
    zt::ChildResult res = zt::run_in_child(
        [&] {
            // key, COUNT, text: 16 bytes (14 with bitmaps, which take 1)
            for (bool bitmap : {false, true}) {
                Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4).col(RDS_STR, bitmap ? 7 : 8);
                int16_t by[] = {1, 0};
                RDS_FUNC funcs[] = {{1, RDS_FN_COUNT}, {2, RDS_FN_MAX}};
                RDS_GROUP simple{by, 1, funcs}, general{by, 2, funcs};
                const uint32_t flags = RDS_PLAIN | RDS_SORTED | (bitmap ? uint32_t{RDS_BITMAP} : 0u);
                RDS* a = l.open(flags);
                RDS* b = l.open(flags);
                a->group = &simple;
                b->group = &general;
                char row[16];
                memcpy(row + 8, "txt     ", 8);
                uint64_t x = 4242;
                for (int i = 0; i < 500000; ++i) {
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
                    // 250000 x 16 bytes: past the pages and twice the 2 MB of cached blocks
                    zt::be32(static_cast<uint32_t>((x >> 33) % 250000)).copy(row, 4);
                    for (RDS* r : {a, b}) RDS_REQUIRE(rds_add_grouped(r, row) == 0);
                }
                RDS_REQUIRE(a->tot_entry == b->tot_entry && a->ovf_name && b->ovf_name);
                RDS_REQUIRE(bytes_of(a) == bytes_of(b));
                same_rows_then_close(a, b);
            }
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

// Rows of a file twice the block cache, changed at scattered places (the
// changed blocks stay cached or are written when they leave), then read
// forwards and backwards: runs of reads from the file stop at cached
// blocks and at the file's end.
TEST(RdsOverflow, ReadsAfterScatteredChangesSeeTheLatestBytes) {
    zt::TempDir dir;
    zt::ChildResult res = zt::run_in_child(
        [&] {
            Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4);
            RDS* rds = l.open(RDS_PLAIN);
            const int32_t n = 600000;  // 4.8 MB
            char row[8];
            auto fill = [&](int32_t i, int32_t v) {
                zt::be32(static_cast<uint32_t>(i)).copy(row, 4);
                zt::be32(static_cast<uint32_t>(v)).copy(row + 4, 4);
            };
            for (int32_t i = 0; i < n; ++i) {
                fill(i, i);
                RDS_REQUIRE(rds_append(rds, row) == 0);
            }
            auto changed = [](int32_t i) { return (i / 1024) % 41 == 3; };
            for (int32_t i = n - 1; i >= 0; --i) {
                if (!changed(i)) continue;
                fill(i, -i);
                RDS_REQUIRE(rds_write_bytes(rds, static_cast<uint32_t>(i) * 8, row, 8) == 0);
            }
            for (int pass = 0; pass < 2; ++pass) {
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t i = pass == 0 ? k : n - 1 - k;
                    RDS_REQUIRE(rds_get_row(rds, i, row) == 0);
                    RDS_REQUIRE(rds_get_long(&rds->cols[1], row) == (changed(i) ? -i : i));
                }
            }
            rds_close(rds);
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

TEST(RdsOverflow, StaleFilesOfGoneProcessesAreRemovedOnce) {
    zt::TempDir dir;
    const std::string tmp = dir.path();
    zt::ChildResult res = zt::run_in_child(
        [&] {
            char live[64];
            snprintf(live, sizeof live, "/qp%06d.3", static_cast<int>(getppid()));
            for (std::string name : {"/qp999999998.0", "/qp999999998.1f", "/qp999999998.x", "/other.0"})
                std::ofstream(tmp + name) << "x";
            std::ofstream(tmp + live) << "x";
            std::filesystem::create_directory(tmp + "/qp999999997.0");
            rds_remove_stale_files();
            RDS_REQUIRE(!std::filesystem::exists(tmp + "/qp999999998.0"));
            RDS_REQUIRE(!std::filesystem::exists(tmp + "/qp999999998.1f"));
            // Not an overflow name, a running process's file, a directory: kept.
            RDS_REQUIRE(std::filesystem::exists(tmp + "/qp999999998.x"));
            RDS_REQUIRE(std::filesystem::exists(tmp + "/other.0"));
            RDS_REQUIRE(std::filesystem::exists(tmp + live));
            RDS_REQUIRE(std::filesystem::exists(tmp + "/qp999999997.0"));
            // Once per process.
            std::ofstream(tmp + "/qp999999998.2") << "x";
            rds_remove_stale_files();
            RDS_REQUIRE(std::filesystem::exists(tmp + "/qp999999998.2"));
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

TEST(RdsFull, TheFullCountIsSettledOnceFromEnvironmentResourceOrFive) {
    struct Case {
        std::vector<std::string> env;
        int resource;
        int32_t full_at;
    } cases[] = {{{"RDS_FULL"}, -1, 5}, {{"RDS_FULL="}, 7, 7}, {{"RDS_FULL=3"}, 7, 3}, {{"RDS_FULL=-2"}, -1, 5}};
    for (const Case& c : cases) {
        zt::ChildResult res = zt::run_in_child(
            [&] {
                dbs_res.rds_full = c.resource;
                RDS* rds = Layout().col(RDS_LNG, 4).open(RDS_PLAIN);
                char row[4] = {};
                for (int32_t i = 0; i < c.full_at; ++i) {
                    RDS_REQUIRE(!rds_is_full(rds));
                    RDS_REQUIRE(rds_append(rds, row) == 0);
                }
                RDS_REQUIRE(rds_is_full(rds));
                // Settled: a later resource change does not move it.
                dbs_res.rds_full = 1000;
                RDS_REQUIRE(rds_is_full(rds));
                rds_close(rds);
            },
            c.env);
        EXPECT_EQ(res.exit_code, 0) << c.full_at << res.out << res.err;
    }
}

TEST(RdsFloat, AppendLeavesTheCallersBufferAndFetchConvertsBack) {
    const int16_t saved = dbs_desc.client_float_format;
    dbs_desc.client_float_format = 1;
    Layout l = Layout().col(RDS_DBL, 8).col(RDS_FLT, 4);
    RDS* rds = rds_open_packed(0, 0, l.packed_size(), l.len, l.n(), l.cols.data());
    ASSERT_NE(rds, nullptr);
    ASSERT_NE(rds->float_cols, nullptr);
    EXPECT_EQ(rds->float_cols[0], 0);
    EXPECT_EQ(rds->float_cols[1], 1);
    EXPECT_EQ(rds->float_cols[2], -1);
    char row[12];
    store_double_le(row, 1.5);
    store_float_le(row + 8, -2.25);
    std::string before(row, 12);
    ASSERT_EQ(rds_append(rds, row), 0);
    EXPECT_EQ(std::string(row, 12), before);
    // Stored in the client's format.
    std::string client = before;
    double_format_convert(1, 2, client.data());
    float_format_convert(1, 2, client.data() + 8);
    EXPECT_NE(client, before);
    EXPECT_EQ(bytes_of(rds).substr(4 + 3, 8), client.substr(0, 8));
    rds_rewind(rds);
    char got[12] = {};
    ASSERT_EQ(rds_fetch(rds, got), 0);
    EXPECT_EQ(std::string(got, 12), before);
    rds_close(rds);
    dbs_desc.client_float_format = saved;
}

}  // namespace

namespace {

dbs_column dd_col(const char* name, int type, int size, uint16_t flags) {
    dbs_column c{};
    snprintf(c.name, sizeof c.name, "%s", name);
    c.type = static_cast<uint8_t>(type);
    c.size = static_cast<int16_t>(size);
    c.dept = 1;
    c.flags = flags;
    return c;
}

TEST(RdsMake, BufferedUpdatesTakeThreeLongsAndTheBaseColumns) {
    dbs_column cols[] = {dd_col("nr", 3, 4, DBS_COL_BASE), dd_col("name", 6, 20, DBS_COL_BASE),
                         dd_col("kurz", 6, 8, DBS_COL_BASE), dd_col("split", 6, 4, 0), dd_col("bild", 8, 12, DBS_COL_BASE),
                         dd_col("wert", 5, 8, DBS_COL_BASE)};
    dbs_dd dd{};
    dd.columns = cols;
    dd.n_columns = 6;
    int32_t pool = mal_new_id(0, 1024, nullptr, "rds test");
    RDS* rds = rds_open_for_columns(&dd, pool);
    ASSERT_NE(rds, nullptr);
    EXPECT_EQ(rds->flags & 0xff, 0x82u);
    ASSERT_EQ(rds->nr_cols, 8);
    struct Want {
        int type, width, offset;
    } want[] = {{RDS_LNG, 4, 0}, {RDS_LNG, 4, 4}, {RDS_LNG, 4, 8}, {RDS_LNG, 4, 12},
                {RDS_VSTR, 20, 16}, {RDS_STR, 8, 36}, {RDS_VRAW, 12, 44}, {RDS_DBL, 8, 56}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rds->cols[i].type, want[i].type) << i;
        EXPECT_EQ(rds->cols[i].width, want[i].width) << i;
        EXPECT_EQ(rds->cols[i].offset, want[i].offset) << i;
    }
    EXPECT_EQ(rds->len, 64);
    EXPECT_EQ(rds->size, 64 + 3 * 8 + 2 * 2 + 4);
    // Growing: many rows and no overflow file.
    std::string row(64, ' ');
    for (int i = 0; i < 5000; ++i) {
        row[3] = static_cast<char>(i);
        ASSERT_EQ(rds_append(rds, row.data()), 0);
    }
    EXPECT_EQ(rds->ovf_stream, nullptr);
    rds_close(rds);
    mal_del_id(pool);
}

}  // namespace

// Group rows changed in place after a fetch (while the fetch's window holds
// copies of them) and new ones come back as the model has them: COUNT and
// a SUM of doubles by a 4-byte key, in pages and past them, with and
// without bitmaps, inputs without a value among them; several fetches of
// half the groups between rounds of rows, then all of them.
TEST(RdsOverflow, GroupRowsChangedAfterAFetchAreFetchedAsChanged) {
    zt::TempDir dir;
    zt::ChildResult res = zt::run_in_child(
        [&] {
            // key, COUNT, SUM(dbl), filler: 20 bytes (19 with bitmaps, which take 1)
            for (bool growing : {true, false})
            for (bool bitmap : {false, true}) {
                Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4).col(RDS_DBL, 8).col(RDS_RAW, bitmap ? 3 : 4);
                int16_t by[] = {1, 0};
                RDS_FUNC funcs[] = {{1, RDS_FN_COUNT}, {2, RDS_FN_SUM_DBL}};
                RDS_GROUP grp{by, 2, funcs};
                RDS* g = l.open(RDS_PLAIN | RDS_SORTED | (growing ? uint32_t{RDS_GROWING} : 0u) |
                                (bitmap ? uint32_t{RDS_BITMAP} : 0u));
                g->group = &grp;
                struct Acc {
                    int32_t count = 0;
                    double sum = 0;
                    bool has_sum = false;
                };
                std::map<int32_t, Acc> model;
                char row[20] = {};
                auto check = [&](size_t n) {
                    rds_rewind(g);
                    auto it = model.begin();
                    for (size_t i = 0; i < n; ++i, ++it) {
                        RDS_REQUIRE(rds_fetch(g, row) == 0);
                        RDS_REQUIRE(rds_get_long(&g->cols[0], row) == it->first);
                        RDS_REQUIRE(rds_get_long(&g->cols[1], row) == it->second.count);
                        double d;
                        memcpy(&d, row + 8, 8);
                        if (bitmap) RDS_REQUIRE((g->cols[2].state == RDS_VALUE) == it->second.has_sum);
                        if (!bitmap || it->second.has_sum) RDS_REQUIRE(d == it->second.sum);
                    }
                };
                uint64_t x = 4242;
                for (int round = 0; round < 4; ++round) {
                    // new groups each round, past the 16 pages from the second one on
                    const uint64_t keys = 2600 * static_cast<uint64_t>(round + 1);
                    for (int i = 0; i < 12000; ++i) {
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                        const auto k = static_cast<int32_t>((x >> 33) % keys) - 1000;
                        const double d = static_cast<double>((x >> 20) % 64) / 8 - 2;
                        const bool counted = (x >> 11) % 9 != 0, summed = (x >> 14) % 7 != 0;
                        zt::be32(static_cast<uint32_t>(k)).copy(row, 4);
                        zt::be32(static_cast<uint32_t>(x >> 40)).copy(row + 4, 4);
                        memcpy(row + 8, &d, 8);
                        g->cols[0].state = g->cols[3].state = RDS_VALUE;
                        g->cols[1].state = counted ? RDS_VALUE : RDS_NULL;
                        g->cols[2].state = summed ? RDS_VALUE : RDS_CLEAR;
                        RDS_REQUIRE(rds_add_grouped(g, row) == 0);
                        auto [it, added] = model.try_emplace(k);
                        Acc& a = it->second;
                        if (added) {
                            // the input's bytes (a sum without a value too, where no bitmap tells it)
                            a.count = counted ? 1 : 0;
                            a.sum = d;
                            a.has_sum = summed || !bitmap;
                            continue;
                        }
                        if (counted) a.count++;
                        if (!summed) continue;
                        if (!a.has_sum) {
                            a.sum = d;
                            a.has_sum = true;
                        } else if (d != 0) {
                            a.sum += d;
                        }
                    }
                    RDS_REQUIRE(g->tot_entry == static_cast<int32_t>(model.size()));
                    check(model.size() / 2);
                }
                RDS_REQUIRE((g->ovf_name != nullptr) == !growing);
                // Rows of groups that are there only: the index stays, the
                // group rows change in place.
                check(model.size() / 2);
                for (auto& [k, a] : model) {
                    const double d = static_cast<double>(k % 5) / 4;
                    zt::be32(static_cast<uint32_t>(k)).copy(row, 4);
                    memcpy(row + 8, &d, 8);
                    for (int c = 0; c < l.n(); ++c) g->cols[c].state = RDS_VALUE;
                    RDS_REQUIRE(rds_add_grouped(g, row) == 0);
                    a.count++;
                    if (!a.has_sum) a.sum = d;
                    else if (d != 0) a.sum += d;
                    a.has_sum = true;
                }
                check(model.size());
                RDS_REQUIRE(rds_fetch(g, row) == 1);
                g->group = nullptr;
                rds_close(g);
            }
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
}

// A stored row replaced after a fetch (the window holds its old bytes,
// the index is as it was) is fetched replaced.
TEST(RdsSort, ARowReplacedAfterAFetchIsFetchedReplaced) {
    Layout l = Layout().col(RDS_LNG, 4).col(RDS_LNG, 4);
    RDS* rds = l.open(RDS_PLAIN | RDS_SORTED | RDS_GROWING);
    int16_t sort[] = {1, 0};
    rds->sort_index = sort;
    for (int32_t k : {3, 1, 2}) ASSERT_EQ(rds_add_sorted((zt::be32(k) + zt::be32(k * 10)).data(), rds), 0);
    rds_rewind(rds);
    char row[8];
    ASSERT_EQ(rds_fetch(rds, row), 0);
    ASSERT_EQ(rds_fetch(rds, row), 0);
    ASSERT_EQ(std::string(row, 8), zt::be32(2) + zt::be32(20));
    ASSERT_EQ(rds_replace_last(rds, (zt::be32(2) + zt::be32(99)).data()), 0);
    ASSERT_EQ(rds_fetch(rds, row), 0);
    EXPECT_EQ(std::string(row, 8), zt::be32(3) + zt::be32(30));
    rds_rewind(rds);
    std::vector<std::string> got;
    while (rds_fetch(rds, row) == 0) got.emplace_back(row, 8);
    EXPECT_EQ(got, (std::vector<std::string>{zt::be32(1) + zt::be32(10), zt::be32(2) + zt::be32(99),
                                             zt::be32(3) + zt::be32(30)}));
    rds->sort_index = nullptr;
    rds_close(rds);
}
