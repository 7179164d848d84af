// A query whose select list is plain columns of one table: the rows that
// the table leaf hands out in blocks are encoded from the driver's buffers.
// Every reply must carry the same bytes as the same statement read row by
// row (a deadline keeps the rows off the block road): integers, reals and
// blank-padded texts, NULLs that break a block, runs of repeated values
// across block and reply boundaries, skipped rows, several fetch sizes.
#include "sqlwire_fixture.h"

namespace {

using namespace sqlwire;

const char* kB = "table ttbk0001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn v long\n"
                 "column t string 6\ncolumn a double\nindex 1 unique k\n";
constexpr int kRows = 700;

struct SqlBlocks : SqlWire {
    std::vector<const char*> Tables() const override { return {kB}; }
    void Fill() override {
        // runs of equal values, a NULL text every 37th row and a NULL
        // integer every 53rd, empty and full-width texts
        Sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(kRows) +
            ") INSERT INTO ttbk0001000 (t_Refcntd, t_Refcntu, t_k, t_v, t_t, t_a) SELECT 0, 0, i, "
            "CASE WHEN i % 53 = 52 THEN NULL ELSE i / 7 END, "
            "CASE WHEN i % 37 = 36 THEN NULL WHEN i % 11 = 0 THEN '' WHEN i % 13 = 0 THEN 'abcdef' "
            "ELSE 'x' || (i / 5) END, (i / 3) * 0.5 - 40 FROM n");
    }
    // The bytes of every reply of the statement id fetched batch rows at a
    // time (three rows skipped after the first fetch), and its rows.
    std::string Replies(int32_t id, const zt::SqlTokens& tree, int32_t batch, bool deadline, int64_t& rows) {
        std::vector<zt::SqlTokens> packets = {p::Prepare(id, tree), p::Attach(id, session)};
        if (deadline) packets.push_back(p::Stmt(id, SQLNWTPacketSetTimeOut, zt::SqlTokens().bs4(3600)));
        packets.push_back(p::Exec(id));
        packets.push_back(p::Fetch(id, batch));
        std::string all;
        rows = 0;
        for (int n = 0; n < 10000; n++) {
            zt::SqlTokens r;
            for (const zt::SqlTokens& x : packets) r.add(x);
            const std::string reply = c.sql_packet(r.bytes);
            all += reply;
            bool end = false;
            for (const zt::SqlReply& x : zt::DecodeSqlReplies(reply)) {
                EXPECT_NE(x.token, SQLNWTDiagRec) << x.text;
                if (x.token == SQLNWTResultSet) rows += x.count;
                end = end || x.token == SQLNWTEndOfSet || x.token == SQLNWTDiagRec;
            }
            if (end) break;
            packets = {p::Fetch(id, batch)};
            if (n == 0) packets.insert(packets.begin(), p::SkipRows(id, 3));
        }
        Send({p::Stmt(id, SQLNWTPacketDestroy)});
        return all;
    }
};

TEST_F(SqlBlocks, RepliesAreTheBytesOfTheRowByRowRoad) {
    const E table = Table("ttbk0001", 0);
    const std::vector<E> trees = {
        Project(false, {Col(0, 0), Col(0, 1), Col(0, 2), Col(0, 3)}, table),
        Project(false, {Col(0, 3), Col(0, 2), Col(0, 0)}, table),  // another order, a part
        Project(false, {Col(0, 2)}, table),
    };
    for (size_t t = 0; t < trees.size(); t++)
        for (int32_t batch : {1, 2, 7, 100, 1000}) {
            int64_t rows = 0, rowByRow = 0;
            const std::string blocks = Replies(1, trees[t], batch, false, rows);
            const std::string want = Replies(1, trees[t], batch, true, rowByRow);
            const size_t at = std::mismatch(blocks.begin(), blocks.end(), want.begin(), want.end()).first - blocks.begin();
            EXPECT_EQ(at, want.size()) << "tree " << t << ", batch " << batch << ": the bytes differ from byte " << at
                                       << " of " << want.size();
            EXPECT_EQ(blocks.size(), want.size());
            EXPECT_EQ(rows, batch < kRows ? kRows - 3 : kRows);
            EXPECT_EQ(rowByRow, rows);
        }
}

// The values themselves, against SQLite's.
TEST_F(SqlBlocks, TheRowsAreSQLitesRows) {
    Strings want;
    for (const std::string& r : Sqlite("SELECT t_k, CASE WHEN t_v IS NULL THEN 'NULL' ELSE t_v END, "
                                       "CASE WHEN t_t IS NULL THEN 'NULL' ELSE substr(t_t || '      ', 1, 6) END, "
                                       "printf('%g', t_a) FROM ttbk0001000 ORDER BY t_k"))
        want.push_back(r);
    Strings got = Query(Project(false, {Col(0, 0), Col(0, 1), Col(0, 2), Col(0, 3)}, Table("ttbk0001", 0)), "iisd");
    ASSERT_EQ(got.size(), want.size());
    for (std::string& r : got) {
        // the reals as printf's %g
        const size_t bar = r.rfind('|');
        char b[64];
        std::snprintf(b, sizeof b, "%g", std::stod(r.substr(bar + 1)));
        r = r.substr(0, bar + 1) + b;
    }
    EXPECT_EQ(got, want);
}

}  // namespace
