// dbsclient sends only what it was given: a number it cannot read whole, a
// text longer than its field, or a description (dd) that does not fit the
// table in the database stops the script at that line, named, and nothing
// of the line reaches the server; a script that cannot be read is named
// with the system's reason; a keyed read's row is decoded by its dd; a
// SELECT of a reference counter says what the counters are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/child.h"
#include "support/installation.h"

namespace {

std::string client() { return std::string(ZELK_BIN_DIR) + "/dbsclient"; }

const char* const kItems =
    "table ttitm001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn itemno string 10\n"
    "column descr string 30\ncolumn price double\nindex 1 unique itemno\n";

// A root of the SQLite driver whose table ttitm001000 holds the row I1.
class DbsclientInput : public ::testing::Test {
protected:
    void SetUp() override {
        inst.write("items.dd", kItems);
        zt::ChildResult r = run(head("items.dd") + "table 1 ttitm001 0 4\n" + row("I1", "Bolt", "0.25") +
                                "update 1\ntrans 1 1\nclose 1 0\ndetach\n");
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    // The lines before a test's own: 5 of them, the last sending the dd.
    std::string head(const std::string& dd) const {
        return "compnr default tt=0:0\ninit\nroles all *:*:16\nopen demo\ndd 1 " + inst.file(dd) + "\n";
    }
    static std::string row(const std::string& key, const std::string& descr, const std::string& price) {
        return "dub ttitm001:0 1 1 0 l:0 l:0 v10:" + key + " v30:" + descr + " d:" + price + "\n";
    }
    zt::ChildResult run(const std::string& script) const {
        inst.write("script", script);
        return zt::run_program({client(), inst.file("script")}, inst.env());
    }
    // The table's rows as the sql request prints them.
    std::string rows() const {
        zt::ChildResult r = run(head("items.dd") + "sql SELECT * FROM ttitm001000 ORDER BY itemno\nclose 1 0\ndetach\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string found;
        for (size_t at = r.out.find("sql: row "); at != std::string::npos; at = r.out.find("sql: row ", at + 1))
            found += r.out.substr(at, r.out.find('\n', at) - at + 1);
        return found;
    }
    zt::Installation inst{zt::Installation::USERS};
};

const char* const kI1 = "sql: row I1        |Bolt                          |0.250000\n";

// Each line stops the script with its number, the field and what it takes;
// the update after it is never sent and the table keeps its one row.
TEST_F(DbsclientInput, ANumberOrTextThatCannotBeSentWholeStopsTheLineUnsent) {
    const std::string fifty(50, 'x'), big(100000, 'y');
    struct Case {
        std::string line, message, more = "";
    } const cases[] = {
        {row("I2", "Nut", "abc"), "dub: field 5 (d:abc): the value 'abc' is not a number: a double"},
        {row("I2", "Nut", "1,5"), "dub: field 5 (d:1,5): the value '1,5' is not a number: a double"},
        {row("I2", "Nut", "1e999"), "the value '1e999' is out of range: a finite double"},
        {"dub ttitm001:0 1 1 0 l:zz l:0 v10:I2 v30:Nut d:1\n", "dub: field 1 (l:zz): the value 'zz' is not a number: an int32"},
        {"dub ttitm001:0 1 1 0 l:99999999999 l:0 v10:I2 v30:Nut d:1\n",
         "the value '99999999999' is out of range: an int32 from -2147483648 to 2147483647"},
        {"dub ttitm001:0 1x 1 0 l:0 l:0 v10:I2 v30:Nut d:1\n", "dub: SEQ '1x' is not a number"},
        {"dub ttitm001:0 1 1 0x100000000 l:0 l:0 v10:I2 v30:Nut d:1\n", "dub: FLAGS '0x100000000' does not fit"},
        {"dub ttitm001:zz 1 1 0 l:0 l:0 v10:I2 v30:Nut d:1\n", "the company number of ttitm001:zz 'zz' is not a number"},
        {row(fifty, "Nut", "1"), "dub: field 3 (v10:xxxxxx", "...): the text has 50 bytes, the field 10"},
        {row("I2", big, "1"), "): the text has 100000 bytes, the field 30"},
        {"dub ttitm001:0 1 1 0 l:0 l:0 vx:I2 v30:Nut d:1\n", "dub: field 3 (vx:I2): the width 'x' is not a number"},
        {"dub ttitm0011:0 1 1 0 l:0 l:0 v10:I2 v30:Nut d:1\n", "dub: the table 'ttitm0011': the text has 9 bytes, the field 8"},
        {"read 1 ttitm001 0 1 s10:I2345678901\n", "read: field 1 (s10:I2345678901): the text has 11 bytes, the field 10"},
        {"close x y\n", "close: ID 'x' is not a number"},
        {"close 1 y\n", "close: MODE 'y' is not a number: a byte"},
        {"trans 1 1 2.5\n", "trans: V1 '2.5' is not a number"},
        {"table 1 ttitm001 0 4x\n", "table: COMMAND '4x' is not a number"},
        {"table 1 ttitm001 70000 5\n", "table: COMPNR '70000' is out of range"},
        {"outcols 6:10x\n", "outcols: the width of 6:10x '10x' is not a number"},
        {"query 1 1 0 300\n", "query: token 1 (a byte) '300' is out of range"},
        {"sqlstmt 1 2 b4:0x1g\n", "sqlstmt: item 1 b4: '0x1g' is not a number"},
        {"sql SELECT itemno FROM ttitm001000 WHERE price < 1e999\n", "sql: '1e999' is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        zt::ChildResult r = run(head("items.dd") + c.line + "update 1\ntrans 1 1\ndetach\n");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind("dbsclient: line 6: " + c.line.substr(0, c.line.find(' ')) + ": ", 0), 0u) << r.err.substr(0, 300);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 300);
        EXPECT_NE(r.err.find(c.more), std::string::npos) << r.err.substr(0, 300);
        EXPECT_LT(r.err.size(), 400u);  // a long field is not echoed whole
        EXPECT_EQ(r.out.find("update:"), std::string::npos) << r.out;
        for (const char* reply : {"close:", "trans:", "table:", "query:", "read:", "sql: token"})
            EXPECT_EQ(r.out.find(reply), std::string::npos) << r.out;
    }
    EXPECT_EQ(rows(), kI1);
    // Numbers in range go through, hexadecimal ones as the field's bits.
    zt::ChildResult r = run(head("items.dd") + "dub ttitm001:0 0x1 1 0xffffffff l:0 l:+0 v10:I2 v30:Nut d:-1e-3\n" +
                            row("I3", std::string(30, 'z'), "7") + "update 1\ntrans 1 1\nclose 1 0\ndetach\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(rows(), std::string(kI1) + "sql: row I2        |Nut                           |-0.001000\n" +
                          "sql: row I3        |" + std::string(30, 'z') + "|7.000000\n");
}

// A dd file's number that does not fit its field of request 8 (or no
// int at all) names the file's line; the dd is not sent.
TEST_F(DbsclientInput, ADdNumberThatDoesNotFitItsFieldIsNamed) {
    struct Case {
        const char* text;
        const char* message;
    } const cases[] = {
        {"table ttitm001\ncolumn itemno string 70000\n", "line 2: column itemno: size 70000 does not fit its field (-32768 to 65535)"},
        {"table ttitm001\ncolumn k long offset 99999999999\n", "line 2: offset needs a number"},
        {"table ttitm001\ncolumn rate double array 300\n", "line 2: column rate: elements 300 does not fit its field (-128 to 255)"},
        {"table ttitm001\ncolumn name string 300 mlf 255\n", "line 2: column name: its 76755 bytes do not fit the size field"},
        {"table ttitm001 compnr 70000\n", "line 1: compnr 70000 does not fit its field (-32768 to 65535)"},
        {"table ttitm00123\n", "line 1: table name ttitm00123 is longer than 8 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        inst.write("other.dd", c.text);
        zt::ChildResult r = run(head("other.dd") + "detach\n");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("dbsclient: line 5: " + inst.file("other.dd") + ": " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("dd:"), std::string::npos) << r.out;
    }
}

// A dd that disagrees with the table that exists (a width, a column
// missing or added, a type) is named with the column before the first
// update, read or sql through it; nothing is written through it.
TEST_F(DbsclientInput, ADdThatDoesNotFitTheTableIsRefusedByItsColumn) {
    struct Case {
        const char* columns;
        const char* fields;
        std::string message;
    } const cases[] = {
        {"column itemno string 6\ncolumn descr string 30\ncolumn price double\n", "v6:I2 v30:Nut d:1",
         "the dd of ttitm001 gives itemno 6 bytes, the table ttitm001000 has t_itemno of 10 bytes"},
        {"column itemno string 10\ncolumn price double\n", "v10:I2 d:1",
         "the table ttitm001000 has the column t_descr, which the dd of ttitm001 does not describe"},
        {"column itemno string 10\ncolumn descr string 30\ncolumn price long\n", "v10:I2 v30:Nut l:1",
         "the dd of ttitm001 gives price the type INTEGER, the table ttitm001000 has t_price of type REAL"},
        {"column itemno string 10\ncolumn descr string 30\ncolumn price double\ncolumn stock long\n",
         "v10:I2 v30:Nut d:1 l:5", "the dd of ttitm001 has the column stock, which the table ttitm001000 lacks (no t_stock)"},
        {"column itemno string 6\ncolumn price long\n", "v6:I2 l:1",
         "the dd of ttitm001 gives itemno 6 bytes, the table ttitm001000 has t_itemno of 10 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        inst.write("other.dd", std::string("table ttitm001\ncolumn Refcntd long\ncolumn Refcntu long\n") + c.columns +
                                   "index 1 unique itemno\n");
        const std::string uses[] = {
            std::string("dub ttitm001:0 1 1 0 l:0 l:0 ") + c.fields + "\nupdate 1\n",
            "read 1 ttitm001 0 1 I1________\n",
            "sql SELECT itemno FROM ttitm001000\n",
        };
        for (const std::string& use : uses) {
            zt::ChildResult r = run(head("other.dd") + use + "trans 1 1\nclose 1 0\ndetach\n");
            EXPECT_EQ(r.exit_code, 1) << use;
            EXPECT_NE(r.err.find(": " + c.message + "; nothing of the line was sent\n"), std::string::npos)
                << use << r.err;
            for (const char* reply : {"update:", "read:", "sql: token", "trans:"})
                EXPECT_EQ(r.out.find(reply), std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(rows(), kI1);
    // A dd that fits, sent again after one that did not, serves again.
    zt::ChildResult r = run(head("other.dd") + "dd 1 " + inst.file("items.dd") + "\n" + row("I2", "Nut", "1") +
                            "update 1\ntrans 1 1\nclose 1 0\ndetach\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(rows().find("sql: row I2 "), std::string::npos);
}

// The row of a keyed read is printed by the table's dd, one value a
// column; a SELECT of a reference counter says that these are the server's.
TEST_F(DbsclientInput, ReadDecodesItsRowAndSqlNamesTheCounters) {
    zt::ChildResult r = run(head("items.dd") + "read 1 ttitm001 0 1 s10:I1\nread 1 ttitm001 0 1 s10:I9\nclose 1 0\ndetach\n");
    EXPECT_EQ(r.exit_code, 1) << r.err;  // I9 is not there
    EXPECT_NE(r.out.find("read: errno=0\nread: row 0|0|I1        |Bolt                          |0.250000\n"
                         "read: errno=111 (No record found)\nclose:"),
              std::string::npos)
        << r.out;
    for (const char* column : {"t_Refcntd", "Refcntu"}) {
        r = run(head("items.dd") + "sql SELECT itemno, " + column + " FROM ttitm001000\ndetach\n");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(std::string("line 6: sql: the table ttitm001 has no column ") + column +
                             ": Refcntd and Refcntu are the server's reference counters, which a SELECT does not show"),
                  std::string::npos)
            << r.err;
    }
}

// A folder or a missing file as SCRIPT ends with the system's reason,
// without the usage, before a server starts.
TEST_F(DbsclientInput, AScriptThatCannotBeReadIsNamedWithTheReason) {
    ASSERT_EQ(mkdir(inst.file("folder").c_str(), 0700), 0);
    struct Case {
        std::string script, reason;
    } const cases[] = {
        {inst.file("folder"), "Is a directory"},
        {inst.file("missing"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_program({client(), c.script}, inst.env());
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "dbsclient: cannot read " + c.script + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
