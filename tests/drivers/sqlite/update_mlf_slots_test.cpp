// Buffered updates of a table with a multi-language column when the server
// knows no data languages: the DUB row carries one language slot, and the
// columns behind the multi-language column keep their values in SQLite.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using zt::RowImage;

enum : uint32_t { INS = 1, SET_ROW = 3, UPD = 4 };

const char* kItems =
    "table ttitm001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn item string 6\n"
    "column descr string 20 mlf 3\ncolumn price double\ncolumn qty long\ncolumn note string 12\n"
    "index 1 unique item\n";
// One language slot of the text (value and status byte) in the DUB row.
const zt::DubLayout kItemsLayout = {{4}, {4}, {6}, {21}, {8}, {4}, {12, true}};

std::string le_double(double d) {
    std::string b(8, '\0');
    memcpy(b.data(), &d, 8);  // the row image keeps doubles little-endian
    return b;
}
std::string item(const std::string& no, const std::string& descr, double price, int32_t qty, const std::string& note) {
    return RowImage().i32(0).i32(0).str(no, 6).str(descr, 20).bytes + char(0x40) + le_double(price) +
           RowImage().i32(qty).str(note, 12).bytes;
}

struct MlfSlots : sqt::Sqlite {
    zt::UpdateReply run(const std::vector<std::string>& dubs) {
        zt::UpdateReply r = c.update(s1, {{"ttitm001", 0, zt::dub_image(kItemsLayout, dubs), int32_t(dubs.size())}});
        EXPECT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0) << log();
        return r;
    }
    Strings items() {
        return sql("SELECT trim(t_item) || ':' || trim(t_descr) || ':' || printf('%.2f', t_price) || ':' || t_qty || ':' ||"
                   " trim(t_note) FROM ttitm001000 ORDER BY t_item");
    }
};

TEST_F(MlfSlots, ColumnsBehindTheTextKeepTheirValues) {
    ASSERT_EQ(send_dd(kItems, s1), 0);
    ASSERT_EQ(c.table(s1, "ttitm001", 0, sqt::T_CRTBL).err, 0) << log();
    zt::UpdateReply r = run({zt::dub(1, INS, 0, item("I1", "Pear", 2.5, 7, "ripe")),
                             zt::dub(2, INS, 0, item("I2", "Plum", -12.25, -3, "dried"))});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    EXPECT_EQ(items(), (Strings{"I1:Pear:2.50:7:ripe", "I2:Plum:-12.25:-3:dried"}));

    // An update from the old image to the new one reaches every column too.
    r = run({zt::dub(1, SET_ROW, 0, item("I1", "Pear", 2.5, 7, "ripe")),
             zt::dub(2, UPD, 0, item("I1", "Pear", 3.75, 9, "green"))});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    EXPECT_EQ(items(), (Strings{"I1:Pear:3.75:9:green", "I2:Plum:-12.25:-3:dried"}));
}

}  // namespace
