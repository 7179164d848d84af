// Reads by key whose primary key spans several database columns: a text
// too long for one column (split parts) and an array (one column per
// element). The client sends the key column's bytes once.
#include <string>
#include <vector>

#include "sqlite_fixture.h"

namespace {

using namespace sqt;
using Strings = std::vector<std::string>;

std::string table(const std::string& code) {
    return "table ttcus001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn code " + code +
           "\ncolumn rate long\nindex 1 unique code\n";
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The table's columns in order: the counters, the key's parts, rate.
struct SplitKey : Sqlite {
    Strings cols() { return sql("SELECT name FROM pragma_table_info('ttcus001000') ORDER BY cid"); }
};

TEST_F(SplitKey, ReadByATextKeyOfTwoParts) {
    create(table("string 4010"));
    Strings c3 = cols();
    ASSERT_EQ(c3.size(), 5u) << ::testing::PrintToString(c3);
    sql("INSERT INTO ttcus001000 VALUES (0, 0, 'k1', 'end', 7)");
    const int first = 4000;  // the driver's longest text column
    std::string key = "k1" + std::string(first - 2, ' ') + "end" + std::string(4010 - first - 3, ' ');
    zt::ReadReply r = c.read_eq(s1, "ttcus001", 0, 0, key);
    ASSERT_EQ(r.err, 0) << log();
    ASSERT_EQ(r.row.size(), 8u + 4010 + 4);
    EXPECT_EQ(r.row.substr(8, 4010), key);
    EXPECT_EQ(r.row.substr(4018), be32(7));
    std::string other = key;
    other[first] = 'x';  // differs in the second part only
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 0, other).err, 111);
}

TEST_F(SplitKey, ReadByAnArrayKey) {
    create(table("long array 3"));
    Strings c3 = cols();
    ASSERT_EQ(c3.size(), 6u) << ::testing::PrintToString(c3);
    // The driver keeps array elements as their bytes.
    sql("INSERT INTO ttcus001000 VALUES (0, 0, x'00000001', x'00000002', x'00000003', 9)");
    std::string key = be32(1) + be32(2) + be32(3);
    zt::ReadReply r = c.read_eq(s1, "ttcus001", 0, 0, key);
    ASSERT_EQ(r.err, 0) << log();
    ASSERT_EQ(r.row.size(), 8u + 12 + 4);
    EXPECT_EQ(r.row.substr(8, 12), key);
    EXPECT_EQ(r.row.substr(20), be32(9));
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 0, be32(1) + be32(2) + be32(4)).err, 111);
}

}  // namespace
