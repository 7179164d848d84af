// Result rows on the wire: column states, repeated values within a reply,
// the value encoding by type, and the client's decoding of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbsclient/dbssql.h"
#include "sql/common/sqlexception.h"
#include "sqlnet/sqlnetworkrowset.h"

namespace {

std::string Hex(const SQLTokenString& t) {
    zt::SqlTokens z;
    z.bytes.assign(reinterpret_cast<const char*>(t.Bytes()), static_cast<size_t>(t.GetLength()));
    return z.hex();
}
std::string Bytes(SQLNetworkRowSet& r) {
    return std::string(reinterpret_cast<const char*>(r.GetTokenString().Bytes()),
                       static_cast<size_t>(r.GetTokenString().GetLength()));
}

TEST(RowSet, StatesPackFourColumnsAByteAndRepeatWithinAReply) {
    SQLNetworkRowSet empty(0);
    empty.AddRow(nullptr);
    // A row without columns still writes its item of states: 06, then a two-byte length of 0, low
    // byte first.
    EXPECT_EQ(Hex(empty.GetTokenString()), "060000");

    SQLValueStore v[5];
    SQLValueStore* map[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
    for (int i = 0; i < 5; i++) v[i].SetInteger(i);
    v[1].SetNull();
    SQLNetworkRowSet r(5);
    r.AddRow(map);
    // 2,1,2,2 | 2 -> 0x9a 0x80, then the four values
    EXPECT_EQ(Hex(r.GetTokenString()), "0602009a80" "0300000000" "0302000000" "0303000000" "0304000000");
    // Clear drops the bytes written but not the values remembered for comparison, so the next row
    // still counts as a repetition. Reset drops both.
    r.GetTokenString().Clear();
    r.AddRow(map);  // the same row: states 3 (1 for the NULL), no values
    // States 3,1,3,3 are the bits 11 01 11 11, 0xdf; the fifth column's 3 fills the top of the
    // next byte, 0xc0.
    EXPECT_EQ(Hex(r.GetTokenString()), "060200" "dfc0");
    r.Reset();  // a new reply sends the row in full
    r.AddRow(map);
    EXPECT_EQ(Hex(r.GetTokenString()).substr(0, 10), "0602009a80");
}

TEST(RowSet, RepeatedValuesNullsAndTheClientDecoder) {
    SQLValueStore a, s;
    SQLValueStore* map[2] = {&a, &s};
    SQLNetworkRowSet r(2);
    struct Row {
        int i;  // -1 NULL
        const char* s;
    } rows[] = {{7, "x"}, {7, "x "}, {8, "x "}, {-1, "x "}, {8, "y"}};
    for (const Row& row : rows) {
        if (row.i < 0) a.SetNull();
        else a.SetInteger(row.i);
        s.SetString(static_cast<uint32_t>(strlen(row.s)), row.s);
        r.AddRow(map);
    }
    // 7 then 7 then 8: 2, 3, 2; "x" and "x " differ by their blank.
    auto decoded = zt::DecodeSqlRows(Bytes(r), 5, "is");
    std::vector<std::vector<std::string>> want = {{"7", "x"}, {"7", "x "}, {"8", "x "}, {"NULL", "x "}, {"8", "y"}};
    EXPECT_EQ(decoded, want);
    std::string hex = Hex(r.GetTokenString());
    EXPECT_EQ(hex.substr(0, 8), "060100a0");                           // row 1: 2, 2
    EXPECT_NE(hex.find("060100e0" "0602007820"), std::string::npos);  // row 2: 3, 2 "x "
    // 0xb0 is the bits 10 11: a new integer and a repeated text, which is how the third row, 8
    // after 7 with the same "x ", is written.
    EXPECT_NE(hex.find("060100b0"), std::string::npos);                // row 4: 1 (NULL), 3
    // The comparison reaches back one row, where the integer was NULL, so the 8 of row 3 is sent
    // anew. The 8 in the pattern also tells this row from row 1, which has the same states.
    EXPECT_NE(hex.find("060100a0" "0308000000"), std::string::npos);   // row 5: after the NULL, 8 again
}

TEST(RowSet, ValueEncodingByType) {
    struct Case {
        void (*set)(SQLValueStore&);
        // The first byte names the kind of item, and numbers follow low byte first: 730000 is
        // 0x0b2390, written 90 23 0b 00. Dates and day intervals share 03 with integers, so the
        // bytes do not tell the type and the client's decoder is given the kinds.
        const char* hex;
    } cases[] = {
        {[](SQLValueStore& v) { v.SetDate(730000); }, "0390230b00"},
        {[](SQLValueStore& v) { v.SetIntervalDays(-1); }, "03ffffffff"},
        {[](SQLValueStore& v) { v.SetTimestamp(1); }, "040100000000000000"},
        {[](SQLValueStore& v) { v.SetIntervalSeconds(2); }, "040200000000000000"},
        {[](SQLValueStore& v) { v.SetReal(1.5); }, "05000000000000f83f"},
        {[](SQLValueStore& v) { v.SetRaw(2, "\x00\xff"); }, "06020000ff"},
        {[](SQLValueStore& v) { v.SetBlob(1, "b"); }, "06010062"},
        {[](SQLValueStore& v) { v.SetMLString("de\0\0\0", "ab", 2); }, "0605006465000000" "0602006162"},
        {[](SQLValueStore& v) {
             // An array writes its elements one after another with no count: two integers make two
             // items, and an empty array makes none.
             v.SetArray(2);
             v.GetElement(0).SetInteger(1);
             v.GetElement(1).SetInteger(2);
         }, "0301000000" "0302000000"},
        {[](SQLValueStore& v) { v.SetArray(0); }, ""},
    };
    for (const Case& c : cases) {
        SQLValueStore v;
        c.set(v);
        SQLTokenString t;
        SQLNetworkRowSet::AppendValue(t, v);
        EXPECT_EQ(Hex(t), c.hex);
    }
}

TEST(RowSet, ArraysCountAsNullByTheirFirstElementAndLongValuesAreRefused) {
    SQLValueStore v;
    v.SetArray(2);
    v.GetElement(0).SetNull();
    EXPECT_TRUE(SQLNetValueIsNull(v));
    v.GetElement(0).SetInteger(1);
    EXPECT_FALSE(SQLNetValueIsNull(v));
    SQLValueStore e;
    e.SetArray(0);
    EXPECT_FALSE(SQLNetValueIsNull(e));  // state 2, no items

    std::string big(65536, 'a');
    SQLValueStore s;
    s.SetString(static_cast<uint32_t>(big.size()), big.data());
    SQLNetworkRowSet r(1);
    SQLValueStore* map[1] = {&s};
    try {
        r.AddRow(map);
        ADD_FAILURE();
    } catch (const SQLException& x) {
        EXPECT_STREQ(x.sqlstate, "22001");
    }
    s.SetLength(65535);  // the longest value travels whole
    // The same row set goes on after the exception. Decoding starts at its first byte, so the
    // refused row must have left nothing there.
    r.AddRow(map);
    EXPECT_EQ(zt::DecodeSqlRows(Bytes(r), 1, "s")[0][0].size(), 65535u);
}

// The row encoding step by step: each value compared with a copy of the
// value before in its column, every value copied.
struct ModelRowSet {
    explicit ModelRowSet(int n) : n(n), previous(new SQLValueStore[n]) {}
    void AddRow(SQLValueStore* const* columns) {
        // Rounded up to whole bytes: five columns take 2, four take 1, none take 0.
        std::vector<unsigned char> states(static_cast<size_t>((n + 3) / 4), 0);
        SQLTokenString values;
        for (int i = 0; i < n; i++) {
            const SQLValueStore& v = *columns[i];
            int state = 2;
            // NULL is tested first, so a NULL after a NULL is sent as 1 again and not as a
            // repetition.
            if (SQLNetValueIsNull(v)) state = 1;
            else if (!first && SQLNetSameValue(v, previous[i])) state = 3;
            else SQLNetworkRowSet::AppendValue(values, v);
            // Copied after the comparison, and for a NULL too: otherwise a value after a NULL
            // could match the one before it and be sent as 3.
            previous[i].Copy(v);
            // The first column of each byte takes the top two bits: state 3 in column 1 is shifted
            // by 4 and gives 0x30.
            states[static_cast<size_t>(i / 4)] |= static_cast<unsigned char>(state << (6 - 2 * (i % 4)));
        }
        // The states go ahead of the values but are complete only after the last column, hence the
        // separate string of values.
        rows.AppendMemory(static_cast<int32_t>(states.size()), states.data());
        rows.AppendTokenString(values);
        first = false;
    }
    int n;
    // True at the start of a reply, where the client has no row before to repeat from; the caller
    // sets it again together with clearing rows.
    bool first = true;
    std::unique_ptr<SQLValueStore[]> previous;
    SQLTokenString rows;
};

TEST(RowSet, RandomRowsEncodeAsTheStepByStepModel) {
    // Column 3 changes its type from row to row: equal bytes of another
    // type, or an array, are no repetition.
    std::mt19937 random(37);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* texts[] = {"a", "a ", "b", ""};
    const int n = 5;
    SQLValueStore v[n];
    SQLValueStore* map[n] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
    SQLNetworkRowSet r(n);
    ModelRowSet model(n);
    // Used with 40 or 39 of its letters, so texts can differ in length alone.
    std::string big(40, 'z');
    for (int reply = 0; reply < 60; reply++) {
        r.Reset();
        model.rows.Clear();
        model.first = true;
        for (int row = pick(12); row >= 0; row--) {
            if (pick(5) == 0) v[0].SetNull();
            else v[0].SetInteger(pick(2));
            if (pick(6) == 0) v[1].SetNull();
            else if (pick(8) == 0) v[1].SetString(static_cast<uint32_t>(big.size() - static_cast<size_t>(pick(2))), big.data());
            else {
                const char* t = texts[pick(4)];
                v[1].SetString(static_cast<uint32_t>(strlen(t)), t);
            }
            // 0.0 and -0.0 are equal as numbers but not in their bits; encoder and model have to
            // agree on whether one repeats the other.
            const double reals[] = {0.0, -0.0, 1.5};
            v[2].SetReal(reals[pick(3)]);
            switch (pick(7)) {
            case 0: v[3].SetInteger(5); break;
            case 1: v[3].SetDate(5); break;
            case 2: v[3].SetString(1, "x"); break;
            case 3: v[3].SetNull(); break;
            case 4: v[3].SetTimestamp(5); break;
            default:
                v[3].SetArray(2);
                v[3].GetElement(0).SetInteger(pick(2));
                // A NULL first element makes the whole array count as NULL, state 1, while a NULL
                // in the second place alone leaves it an array with values to send.
                if (pick(3) == 0) v[3].GetElement(0).SetNull();
                v[3].GetElement(1).SetInteger(1);
                if (pick(2) == 0) v[3].GetElement(1).SetNull();
            }
            if (pick(6) == 0) v[4].SetNull();
            else v[4].SetMLString(pick(2) ? "de\0\0\0" : "en\0\0\0", pick(2) ? "a" : "b", 1);
            r.AddRow(map);
            model.AddRow(map);
        }
        ASSERT_EQ(Hex(r.GetTokenString()), Hex(model.rows)) << "reply " << reply;
    }
}

// Rows of typed blocks against the same rows put into stores as the block's
// Load would and added one by one: blocks of every size within and across
// replies, rows between them added from stores (a NULL, a value of another
// type), texts cut by a NUL with other bytes behind it and texts longer
// than what a column keeps in place, reals from integers.
TEST(RowSet, BlockRowsEncodeAsTheRowsOneByOne) {
    std::mt19937 random(41);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    using K = SQLRSBlockColumn;
    struct Column {
        K::Kind kind;
        int32_t size;
        int32_t offset;
    };
    const Column layout[] = {{K::INTEGER, 4, 0}, {K::TEXT, 6, 4}, {K::REAL, 8, 10}, {K::INTEGER_AS_REAL, 4, 18},
                             {K::TEXT, 20, 22}};
    // The fields end at byte 42, so each row of 46 has four bytes that belong to no column, and
    // the stride differs from the sum of the sizes.
    const int n = 5, width = 46, rowCount = 400;
    std::vector<char> image(static_cast<size_t>(width * rowCount));
    for (int j = 0; j < rowCount; j++) {
        char* row = &image[static_cast<size_t>(j * width)];
        // -1, 0 or 1, stored high byte first for both the integer and the integer read as a real;
        // the small range makes repetitions frequent.
        const uint32_t x = static_cast<uint32_t>(pick(3) - 1);
        const unsigned char be[4] = {static_cast<unsigned char>(x >> 24), static_cast<unsigned char>(x >> 16),
                                     static_cast<unsigned char>(x >> 8), static_cast<unsigned char>(x)};
        memcpy(row + 0, be, 4);
        memcpy(row + 18, be, 4);
        const double d = pick(4) == 0 ? -0.0 : pick(2) * 0.5;
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        for (int b = 0; b < 8; b++) row[10 + b] = static_cast<char>(bits >> (8 * b));
        for (int c : {1, 4}) {
            char* t = row + layout[c].offset;
            for (int b = 0; b < layout[c].size; b++) t[b] = "ab "[pick(3)];
            if (pick(2)) t[pick(layout[c].size)] = 0;  // cut short, the bytes behind it differ
        }
    }
    SQLRSBlockColumn columns[n];
    for (int c = 0; c < n; c++) columns[c] = {image.data() + layout[c].offset, width, layout[c].size, layout[c].kind};
    SQLValueStore v[n];
    SQLValueStore* map[n] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
    // Row j counts from the block's first row. The stores are filled through the block's own
    // accessors, and both kinds of real end in SetReal.
    auto load = [&](const SQLRSBlock& b, int32_t j) {
        for (int c = 0; c < n; c++) {
            uint32_t length;
            switch (layout[c].kind) {
            case K::INTEGER: v[c].SetInteger(b.Integer(c, j)); break;
            case K::TEXT: {
                const char* t = b.Text(c, j, length);
                v[c].SetString(length, t);
                break;
            }
            default: v[c].SetReal(b.Real(c, j));
            }
        }
    };
    // Both are the real encoder: r takes whole blocks, model the same rows one at a time.
    SQLNetworkRowSet r(n), model(n);
    for (int reply = 0; reply < 40; reply++) {
        r.Reset();
        model.Reset();
        for (int32_t row = 0; row < rowCount;) {
            SQLRSBlock block;
            block.typed = true;
            block.typedColumns = columns;
            block.columns = n;
            block.first = row;
            // About a quarter of the blocks draw 0 to 2 rows, the others 0 to 59, capped at the
            // rows left. An empty block must write nothing and leave the remembered row alone.
            const int32_t k = std::min<int32_t>(pick(4) == 0 ? pick(3) : pick(60), rowCount - row);
            block.rows = k;
            r.AddBlockRows(block, k);
            for (int32_t j = 0; j < k; j++) {
                load(block, j);
                model.AddRow(map);
            }
            row += k;
            if (pick(3) == 0 && row < rowCount) {
                // a row off the block road
                block.first = row++;
                load(block, 0);
                // In the integer column a date 0 has the bytes of an integer 0 but another type,
                // so an integer 0 in the next row must not pass for its repetition.
                const int c = pick(n);
                if (pick(2)) v[c].SetNull();
                else v[c].SetDate(0);
                // This row is compared with the block's last row, and the next block's first row
                // with this one, so both ways of adding must share the remembered values.
                r.AddRow(map);
                model.AddRow(map);
            }
            if (pick(8) == 0) break;
        }
        ASSERT_EQ(Hex(r.GetTokenString()), Hex(model.GetTokenString())) << "reply " << reply;
    }
}

}  // namespace
