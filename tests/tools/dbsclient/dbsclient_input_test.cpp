// dbsclient sends only what it was given: a number it cannot read whole, a
// text longer than its field, a description (dd) that does not fit the
// table in the database, or a dub or read key that does not fit its dd
// stops the script at that line, named, and nothing of the line reaches
// the server; a row image shorter than the table's row (rawdub) is stored
// padded; an error names its cause (a session that is not open, a user
// that the users file lacks, a server that cannot start, a SELECT outside
// the subset or of types that do not compare); a script that cannot be read is named
// with the system's reason; a keyed read's row is decoded by its dd; a
// SELECT of a reference counter says what the counters are.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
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
        {"column itemno string 6\ncolumn descr string 30\ncolumn price double\n", "s6:I2 v30:Nut d:1",
         "the dd of ttitm001 gives itemno 6 bytes, the table ttitm001000 has t_itemno of 10 bytes"},
        {"column itemno string 10\ncolumn price double\n", "v10:I2 d:1",
         "the table ttitm001000 has the column t_descr, which the dd of ttitm001 does not describe"},
        {"column itemno string 10\ncolumn descr string 30\ncolumn price long\n", "v10:I2 v30:Nut l:1",
         "the dd of ttitm001 gives price the type INTEGER, the table ttitm001000 has t_price of type REAL"},
        {"column itemno string 10\ncolumn descr string 30\ncolumn price double\ncolumn stock long\n",
         "v10:I2 v30:Nut d:1 l:5", "the dd of ttitm001 has the column stock, which the table ttitm001000 lacks (no t_stock)"},
        {"column itemno string 6\ncolumn price long\n", "s6:I2 l:1",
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

// The fields of a dub, and the key of a read, against the table's dd:
// their number, letters and widths; the line is refused with the column
// it names and nothing is sent.
TEST_F(DbsclientInput, ADubOrKeyThatDoesNotFitItsDdIsRefusedByItsColumn) {
    const std::string columns = "5 columns of ttitm001 (Refcntd Refcntu itemno descr price)";
    const std::string dub = "dub ttitm001:0 1 1 0 ";
    struct Case {
        std::string line, message;
    } const cases[] = {
        {dub + "l:0 l:0 v10:I8", "3 field(s) for the " + columns + ": descr is missing, a text of 30 bytes: v30:TEXT is expected"},
        {dub + "l:0 l:0", "2 field(s) for the " + columns + ": itemno is missing, a text of 10 bytes: v10:TEXT is expected"},
        {dub + "l:0 l:0 v10:I8 v30:Nut d:1 l:5", "6 field(s) for the " + columns + ": field 6 (l:5) is one too many"},
        {dub + "l:0 l:0 v10:I8 v40:" + std::string(35, 'x') + " d:1",
         "field 4 (v40:" + std::string(35, 'x') + "): the column descr of ttitm001 is a text of 30 bytes: v30:TEXT is expected"},
        {dub + "l:0 l:0 v5:I10 v30:Nut d:1", "field 3 (v5:I10): the column itemno of ttitm001 is a text of 10 bytes: v10:TEXT is expected"},
        {dub + "l:0 l:0 s10:I8 v30:Nut d:1", "field 3 (s10:I8): the column itemno of ttitm001 is a text of 10 bytes: v10:TEXT is expected"},
        {dub + "l:0 l:0 v10:I8 v30:Nut l:1", "field 5 (l:1): the column price of ttitm001 is a double: d:X is expected"},
        {dub + "d:0 l:0 v10:I8 v30:Nut d:1", "field 1 (d:0): the column Refcntd of ttitm001 is a long: l:N is expected"},
        {"read 1 ttitm001 0 1 I2",
         "the key 'I2' has 2 bytes, the key of ttitm001 (index 1: itemno) 10: pad it with _ or give it as s10:TEXT"},
        {"read 1 ttitm001 0 1 s5:I2", "field 1 (s5:I2): the key part itemno of ttitm001 has 10 bytes"},
        {"read 1 ttitm001 0 1 s10:I2 l:0", "2 key field(s), the key of ttitm001 (index 1: itemno) has 1 part(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        zt::ChildResult r = run(head("items.dd") + c.line + "\nupdate 1\ntrans 1 1\ndetach\n");
        EXPECT_EQ(r.exit_code, 1);
        const std::string op = c.line.substr(0, c.line.find(' '));
        EXPECT_EQ(r.err, "dbsclient: line 6: " + op + ": " + c.message + "; nothing of the line was sent\n");
        for (const char* reply : {"update:", "read:", "trans:"}) EXPECT_EQ(r.out.find(reply), std::string::npos) << r.out;
    }
    EXPECT_EQ(rows(), kI1);

    // A multi-language column takes one value a data language that init named.
    inst.write("mlf.dd", "table ttmlf001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k string 4\n"
                         "column name string 10 mlf 2\nindex 1 unique k\n");
    const std::string mlf = "compnr default tt=0:0\ninit langs=en:b,de:a\nroles all *:*:16\nopen demo\ndd 1 " +
                            inst.file("mlf.dd") + "\n";
    zt::ChildResult r = run(mlf + "table 1 ttmlf001 0 4\ndub ttmlf001:0 1 1 0 l:0 l:0 s4:K1 m10:Bolt\nupdate 1\ndetach\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("line 7: dub: field 4 (m10:Bolt): the column name of ttmlf001 is a multi-language text of 10 "
                         "bytes, 2 language values: m10:T1/T2... is expected"),
              std::string::npos)
        << r.err;
    r = run(mlf + "dub ttmlf001:0 1 1 0 l:0 l:0 s4:K1 m10:Bolt/Bolzen\nupdate 1\ntrans 1 1\ndetach\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("update: errno=0\ntrans: errno=0"), std::string::npos) << r.out;
}

// The values of a table's rows as the database holds them, each quoted.
std::vector<std::string> stored_rows(const std::string& root, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root + "/db")) {
        if (e.path().extension() != ".sqlite") continue;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* v = sqlite3_column_text(st, i);
                row += std::string(i ? "|" : "") + "'" + (v ? reinterpret_cast<const char*>(v) : "NULL") + "'";
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    return out;
}

// A row image that names fewer columns than the table has (rawdub sends
// it as written) is stored as every row is: texts padded to their widths,
// never as a shorter value; a second update on the session does not
// inherit the bytes of the first.
TEST_F(DbsclientInput, ARawDubShorterThanItsRowIsStoredPadded) {
    zt::ChildResult r = run(head("items.dd") + row("I5", "Long_enough", "9") + "update 1\n" +
                            "rawdub ttitm001:0 1 1 0 l:0 l:0 v10:I8\nupdate 1\n"
                            "rawdub ttitm001:0 1 1 0 l:0 l:0\nupdate 1\ntrans 1 1\nclose 1 0\ndetach\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string blanks10(10, ' '), blanks30(30, ' ');
    const char* const all = "SELECT t_itemno, t_descr, t_price FROM ttitm001000 ORDER BY hex(t_itemno)";
    const std::vector<std::string> stored = {"'" + blanks10 + "'|'" + blanks30 + "'|'0.0'",
                                             "'I1        '|'Bolt                          '|'0.25'",
                                             "'I5        '|'Long enough                   '|'9.0'",
                                             "'I8        '|'" + blanks30 + "'|'0.0'"};
    EXPECT_EQ(stored_rows(inst.file(""), all), stored);
    // A value longer than its column is refused (102), the reason logged,
    // nothing stored.
    r = run(head("items.dd") + "rawdub ttitm001:0 1 1 0 l:0 l:0 v10:I9 v40:" + std::string(35, 'x') +
            " d:1\nupdate 1\ntrans 1 1\nclose 1 0\ndetach\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("update: errno=102 (Illegal argument)\n"), std::string::npos) << r.out;
    EXPECT_NE(inst.log("dbs_server").find("The buffered updates of table ttitm001 (company number 0) cannot be read: "
                                          "DUB 1 of the image does not fit the table's row"),
              std::string::npos);
    EXPECT_EQ(stored_rows(inst.file(""), all), stored);
}

// Each error names its cause: a session that no open answered, a product
// user that the users file lacks, a server that cannot be started, a
// --tmp that is no folder, a dd file that cannot be read, a binary script,
// a SELECT outside the subset, a comparison of types that do not compare;
// a result without rows says so.
TEST_F(DbsclientInput, ErrorsNameTheirCause) {
    const std::string no_server = "errno=505 (No server specified in tabledef or server cannot be started)";
    zt::ChildResult r = run(head("items.dd") + "close 7 0\ntrans 9 1\ntable 5 ttitm001 0 4\n"
                            "sql SELECT itemno FROM ttitm001000 WHERE price < 'abc'\n"
                            "sql SELECT itemno FROM ttitm001000 WHERE itemno = 'none'\nclose 1 0\ndetach\n");
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& line : {"close: " + no_server + ": no session 7 is open\n",
                                    "trans: " + no_server + ": no session 9 is open -1\n",
                                    "table: argument=0 " + no_server + ": no session 5 is open\n",
                                    std::string("sqlstate=42000 code=0 text='Data type mismatch: comparison of types that "
                                                "do not compare'\n"),
                                    std::string("sql: token=201 stmt=1\nsql: count=0\nclose: errno=0\n")})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

    // A product user that the users file does not list.
    zt::ChildResult u = zt::run_program({client(), inst.file("script")}, inst.env({"QHV_USER=nobodyx"}));
    EXPECT_EQ(u.exit_code, 1);
    EXPECT_NE(u.out.find("open: session=0 errno=514 (Security error; probably no permission): the product user nobodyx "
                         "(QHV_USER) is not in " + inst.file("lib/informix/inf_users")),
              std::string::npos)
        << u.out;
    EXPECT_NE(u.out.find("dd: " + no_server + ": no session 1 is open\n"), std::string::npos) << u.out;
    EXPECT_NE(u.out.find("sql: token=27 (missing dictionaries) stmt=0 table=ttitm001/0: no session 1 is open\n"),
              std::string::npos)
        << u.out;

    // Before anything is sent: exit 2 (a program or folder that is not there), 1 (a line).
    inst.write("binary", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x1b[2J", 13) + "\n");
    inst.write("nodd.script", head("missing.dd"));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    } const cases[] = {
        {{"--server", "/nonexistent/dbs_server", inst.file("script")}, 2,
         "dbsclient: cannot start the server /nonexistent/dbs_server: No such file or directory\n"},
        {{"--server", inst.file(""), inst.file("script")}, 2,
         "dbsclient: cannot start the server " + inst.file("") + ": Is a directory\n"},
        {{"--tmp", "/nonexistent", "--fifo", "t2", inst.file("script")}, 2,
         "dbsclient: --tmp /nonexistent: No such file or directory\n"},
        {{inst.file("nodd.script")}, 1,
         "dbsclient: line 5: cannot read " + inst.file("missing.dd") + ": No such file or directory\n"},
        {{inst.file("binary")}, 1, "dbsclient: line 1: unknown request '\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x1b[2J'\n"},
        {{inst.file("sql.script")}, 1,
         "dbsclient: line 6: sql: unexpected '(': sql takes SELECT * | COLUMN, ... FROM TABLE [WHERE COLUMN OP VALUE "
         "[AND ...]] [ORDER BY COLUMN [ASC | DESC], ...] with OP one of = <> != < <= > >= and VALUE a number or a "
         "'text'; no functions (COUNT(*) ...), expressions, joins, OR or parentheses\n"},
    };
    inst.write("sql.script", head("items.dd") + "sql SELECT COUNT(*) FROM ttitm001000\ndetach\n");
    for (const Case& c : cases) {
        std::vector<std::string> argv = {client()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        zt::ChildResult e = zt::run_program(argv, inst.env());
        EXPECT_EQ(e.exit_code, c.code) << c.err;
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(e.out.find("errno=-1"), std::string::npos) << e.out;
    }
    // A server that ends at once answered nothing: no reply is made up for it.
    zt::ChildResult gone = zt::run_program({client(), "--server", "/bin/false", inst.file("script")}, inst.env());
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_NE(gone.err.find("): it exited with status 1\ndbsclient: line 1: the server has gone: no reply to the line\n"),
              std::string::npos)
        << gone.err;
    EXPECT_EQ(gone.out, "server: exit 1\n");
}

// A server that ends at its start-up is named with the reason its log
// gives (here a product user longer than the 8 characters the programs
// take), or with where its messages are when they go to the system log.
TEST_F(DbsclientInput, AServerThatEndsAtItsStartSaysWhy) {
    inst.write("start.script", "compnr default tt=0:0\ninit\nopen demo\ndetach\n");
    const std::string log = inst.file("log/dbs_server.log");
    zt::ChildResult r = zt::run_program({client(), inst.file("start.script")}, inst.env({"QHV_USER=longusername1"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("dbsclient: line 1: the server has gone: no reply to the line\n"
                         "dbsclient: the server's log " + log + ": Current user 'longusername1' is not a valid Zelk "
                         "user: name is too long (exceeds 8 characters)\n"
                         "dbsclient: the server's log " + log + ": Could not find Zelk user name; exiting.\n"),
              std::string::npos)
        << r.err;
    r = zt::run_program({client(), inst.file("start.script")}, inst.env({"QHV_USER=longusername1", "USE_LOGFILE"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("dbsclient: the server's messages are in the system log (with USE_LOGFILE=1 the file " + log +
                         ")\n"),
              std::string::npos)
        << r.err;
}

// An open that the database's folder refuses (it cannot be written: a
// folder of mode 0500 for a user, a read-only mount for root) names the
// file and the system's error on the client's line, as the log does.
TEST_F(DbsclientInput, AnOpenRefusedByTheDatabaseFolderNamesTheCause) {
    std::filesystem::remove_all(inst.file("db"));
    ASSERT_EQ(mkdir(inst.file("db").c_str(), 0500), 0);
    inst.write("open.script", "compnr default tt=0:0\ninit\nopen demo\ndetach\n");
    std::vector<std::string> argv = {client(), inst.file("open.script")};
    std::string error = "Permission denied (EACCES, errno 13)";
    if (geteuid() == 0) {
        if (system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "root without a private mount namespace";
        const std::string db = inst.file("db");
        argv = {"/bin/sh", "-c", "mount --bind '" + db + "' '" + db + "' && mount -o remount,ro,bind '" + db +
                                     "' '" + db + "' && exec \"$0\" \"$1\"", client(), inst.file("open.script")};
        argv = {"/usr/bin/unshare", "-m", argv[0], argv[1], argv[2], argv[3], argv[4]};
        error = "Read-only file system (EROFS, errno 30)";
    }
    zt::ChildResult r = zt::run_program(argv, inst.env());
    chmod(inst.file("db").c_str(), 0700);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string cause = "Cannot make the database file '" + inst.file("db/grp1.sqlite") + "': " + error;
    EXPECT_NE(r.out.find("open: session=0 errno=514 (Security error; probably no permission): " + cause), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(inst.log("dbs_server").find("Log_mesg: " + cause + "; answered 514"), std::string::npos);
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
