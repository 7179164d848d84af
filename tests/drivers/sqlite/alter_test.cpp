// Alter table (request 15) through the client over SQLite: the table in
// the database afterwards, the answers of the comparison, and a failed
// alter that leaves the table whole.
#include <algorithm>
#include <functional>

#include "dbsclient/dbsquery.h"
#include "dbsclient/dub_image.h"
#include "dbsclient/query_rows.h"
#include "platform/env/env.h"
#include "sqlite_fixture.h"

namespace {

using namespace sqt;
using zt::RowImage;

// The long columns take 4 bytes each and the string 10, so a row of this layout is 22 bytes. It is
// the starting layout of every test but the multi-language one, and column k alone is unique.
const char* kOld =
    "table ttalt001\n"
    "column Refcntd long\n"
    "column Refcntu long\n"
    "column k long\n"
    "column name string 10\n"
    "index 1 unique k\n";

// The new definition: the table's name with its first letter in upper case.
std::string new_dd(const std::string& columns, const std::string& indexes = "index 1 unique k\n") {
    // The two reference count columns come first in both definitions, so a test only states what
    // follows them. With the index argument left out, the alter compares tables that have the same
    // index on k.
    return "table Ttalt001\ncolumn Refcntd long\ncolumn Refcntu long\n" + columns + indexes;
}

// The default row of the new layout with city (offset 22) set.
std::string defaults(const std::string& city) {
    // Three longs and name fill bytes 0 to 21 and city takes the 12 bytes from 22, which makes 34.
    // Everything not set stays zero, and city must be at most 12 characters, because a longer one
    // would make the row grow.
    std::string row(34, '\0');
    row.replace(22, city.size(), city);
    return row;
}

// Each test starts with a session s1 that holds the old definition, and with a table of three
// rows. The old and the new definition can be held side by side because their names differ in the
// case of the first letter.
struct Alter : Sqlite {
    void SetUp() override {
        // Multibyte strings keep their type (Tstring) in the classic store mode.
        root.write(std::string("lib/vmc_mbstore") + al_version_text(), "");
        Sqlite::SetUp();
        ASSERT_EQ(send_dd(kOld, s1), 0);
        ASSERT_EQ(c.table(s1, "ttalt001", 0, T_CRTBL).err, 0);
        // The keys 1 to 3 are distinct, as index 1 demands, but "bob" stands twice. That pair is
        // what makes a unique index on name fail later.
        sql("INSERT INTO ttalt001000 (t_Refcntd, t_Refcntu, t_k, t_name) VALUES (0, 0, 1, 'ann'), (0, 0, 2, 'bob'), "
            "(0, 0, 3, 'bob')");
    }
    // Ordering by cid returns the columns in table order, so the comparisons check a column's
    // position as well as its presence.
    std::vector<std::string> columns() { return sql("SELECT name FROM pragma_table_info('ttalt001000') ORDER BY cid"); }
    std::vector<std::string> indexes() {
        return sql("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='ttalt001000' ORDER BY name");
    }
    // Sends the new definition first, since the alter looks for it under the upper-case name, then
    // alters under the old name. Mode 1 only asks; 2 and 3 carry the alter out. A failed send is
    // reported with EXPECT, because ASSERT cannot be used in a function that returns a value.
    zt::AlterReply alter(const std::string& dd, int mode, const std::string& row = defaults("")) {
        EXPECT_EQ(send_dd(dd, s1), 0) << log();
        return c.alter_table("ttalt001", 0, mode, s1, row);
    }
};

using Strings = std::vector<std::string>;

TEST_F(Alter, AddColumnAndIndexKeepsTheRowsAndFillsTheDefault) {
    std::string dd = new_dd("column k long\ncolumn name string 10\ncolumn city string 12\n",
                            "index 1 unique k\nindex 2 dupl city\n");
    // Asking changes nothing.
    zt::AlterReply check = alter(dd, 1, defaults("Paris"));
    EXPECT_EQ(check.err, 0) << log();
    EXPECT_EQ(check.result, 0);
    EXPECT_EQ(columns(), (Strings{"t_Refcntd", "t_Refcntu", "t_k", "t_name"}));
    zt::AlterReply r = alter(dd, 2, defaults("Paris"));
    EXPECT_EQ(r.err, 0) << log();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(columns(), (Strings{"t_Refcntd", "t_Refcntu", "t_k", "t_name", "t_city"}));
    // The default row holds "Paris" and seven zero bytes. Joining the name behind it shows that
    // the padding was not stored with the value.
    EXPECT_EQ(sql("SELECT t_city || ':' || t_name FROM ttalt001000 ORDER BY t_k"),
              (Strings{"Paris:ann", "Paris:bob", "Paris:bob"}));
    EXPECT_EQ(indexes(), (Strings{"ttalt001000_i1", "ttalt001000_i2"}));
}

// An alter is a change of its own, never a part of the session's
// transaction: kept once it answers 0, whatever the session did before it
// (a query, a keyed read, a query left open in its rows) and does after it
// (a commit, an abort, a detach). While the session's write transaction
// holds work it answers 203 and changes nothing; that work stays the
// transaction's, to be committed or rolled back.
TEST_F(Alter, AnAlterIsKeptByItselfWhateverTheSessionsTransaction) {
    const std::string dd = new_dd("column k long\ncolumn name string 10\ncolumn city string 12\n");
    // The row image of the old layout, 4 + 4 + 4 + 10 bytes. It fits only while city is missing,
    // so the inserts run before the alter.
    const zt::DubLayout layout = {{4}, {4}, {4}, {10, true}};
    const std::vector<zt::OutCol> out = {{0, 0, "k", 3, 4, 1}};
    // Leaves the transaction open; the case decides whether a commit, an alter or a detach comes
    // next. The cases use k = 4, the first key that the set-up left free.
    auto insert = [&](int32_t k) {
        const std::string row = RowImage().i32(0).i32(0).i32(k).str("new", 10).bytes;
        zt::UpdateReply u = c.update(s1, {{"ttalt001", 0, zt::dub_image(layout, {zt::dub(1, 1, 0, row)}), 1}});
        EXPECT_EQ(u.err, 0) << u.action_err << log();
    };
    // The number of rows per reply decides how the query ends: 100 covers the three rows in one
    // reply, while 1 leaves it open with more to fetch.
    auto query = [&](int32_t rows_a_reply) {
        zt::QueryTokens t;
        t.sel().tables(0, {{"ttalt001", 1}}).outcols(out).rds_full(rows_a_reply).order_by({{0, 0}});
        return c.query(0, s1, t.end_query().fetch().end_msg().bytes, true);
    };
    auto whole_query = [&] {
        zt::QueryReply r = query(100);
        EXPECT_EQ(r.token, zt::QR_FETCH_END) << r.err << " " << r.text;
        c.query(r.handle, s1, zt::QueryTokens().close({r.handle}).end_msg().bytes, false);
    };
    auto detach = [&] {
        c.detach();
        c.finish();
    };
    struct Case {
        const char* order;
        std::function<void()> before, after;
        bool kept;
        // 1 only where a commit follows the insert. An insert still open at the detach is rolled
        // back and leaves 0.
        int32_t row4;             // rows with k = 4 afterwards
        bool alters_itself = false;  // before runs the alter in the middle of its query
    } cases[] = {
        {"the alter alone, a detach", [] {}, detach, true, 0},
        {"a query, the alter, a detach", whole_query, detach, true, 0},
        {"a query, the alter, a commit", whole_query, [&] { EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0); }, true, 0},
        {"a query, the alter, an abort", whole_query, [&] { EXPECT_EQ(c.transaction(s1, D_ABORT).err, 0); }, true, 0},
        {"a keyed read, the alter, a detach",
         [&] { EXPECT_EQ(c.read_eq(s1, "ttalt001", 0, 0, RowImage().i32(1).bytes).err, 0); }, detach, true, 0},
        {"a query left in its rows, the alter, its rows, a detach",
         [&] {
             zt::QueryReply r = query(1);
             ASSERT_EQ(r.token, zt::QR_FETCH_CONT);
             // Its rows after the alter: the snapshot of its start.
             int rows = 1;
             // The limit of 10 keeps a reply that never reaches the end from looping for ever. The
             // first reply brought one row and the later fetches must bring the other two, so the
             // sum is 3.
             for (int i = 0; i < 10 && r.token == zt::QR_FETCH_CONT; ++i) {
                 // The alter runs once, after the first row was read and before the second is
                 // fetched, so the query is open on both sides of it.
                 if (i == 0) {
                     zt::AlterReply a = c.alter_table("ttalt001", 0, 2, s1, defaults("Oslo"));
                     EXPECT_EQ(a.err, 0) << log();
                     EXPECT_EQ(a.result, 0);
                 }
                 r = c.query(r.handle, s1, zt::QueryTokens().fetch().end_msg().bytes, true);
                 rows += int(zt::query_rows(r, out, "|").size());
             }
             EXPECT_EQ(r.token, zt::QR_FETCH_END);
             EXPECT_EQ(rows, 3);
         },
         detach, true, 0, true},
        {"an insert committed, the alter, a detach",
         [&] {
             insert(4);
             EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
         },
         detach, true, 1},
        {"an insert left open, the alter, a detach", [&] { insert(4); }, detach, false, 0},
        {"an insert left open, the alter, a commit", [&] { insert(4); },
         [&] {
             EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
             detach();
         },
         false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.order);
        // Each case has a new session that was given only the old definition, so the new one has
        // to be sent again.
        ASSERT_EQ(send_dd(dd, s1), 0) << log();
        k.before();
        if (!k.alters_itself) {
            zt::AlterReply r = c.alter_table("ttalt001", 0, 2, s1, defaults("Oslo"));
            if (k.kept) {
                EXPECT_EQ(r.err, 0) << log();
                EXPECT_EQ(r.result, 0);
            } else {
                EXPECT_EQ(r.err, 203) << "not within the transaction's work";
                EXPECT_EQ(r.result, -1);
            }
        }
        k.after();
        const Strings want = k.kept ? Strings{"t_Refcntd", "t_Refcntu", "t_k", "t_name", "t_city"}
                                    : Strings{"t_Refcntd", "t_Refcntu", "t_k", "t_name"};
        EXPECT_EQ(columns(), want);
        if (k.kept) {
            // The default must reach every row present at the alter. After a committed insert that
            // is 3 + 1 = 4 rows, otherwise 3.
            EXPECT_EQ(sql("SELECT count(*) FROM ttalt001000 WHERE t_city = 'Oslo'"), Strings{std::to_string(3 + k.row4)});
        }
        EXPECT_EQ(sql("SELECT count(*) FROM ttalt001000 WHERE t_k = 4"), Strings{std::to_string(k.row4)});
        // The table as it was, for the next order.
        if (c.ok()) detach();
        // Only a kept alter left a city column; dropping it in the other cases would be an SQL
        // error.
        if (k.kept) sql("ALTER TABLE ttalt001000 DROP COLUMN t_city");
        sql("DELETE FROM ttalt001000 WHERE t_k = 4");
        // The case has ended its session, so the next one gets a new client and session, and the
        // old definition is sent to it again.
        c = start();
        s1 = open();
        ASSERT_EQ(send_dd(kOld, s1), 0);
    }
}

TEST_F(Alter, DropColumnAndIndex) {
    ASSERT_EQ(c.table(s1, "ttalt001", 0, T_CRIDX, 9999).err, 0);
    // The new definition leaves out name. This is the one alter here run in mode 3, and result 0
    // says it was carried out.
    zt::AlterReply r = alter(new_dd("column k long\n"), 3);
    EXPECT_EQ(r.err, 0) << log();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(columns(), (Strings{"t_Refcntd", "t_Refcntu", "t_k"}));
    EXPECT_EQ(sql("SELECT count(*) FROM ttalt001000"), Strings{"3"});
}

TEST_F(Alter, AFailedAlterLeavesTheTableWhole) {
    // The new unique index meets two rows named "bob": the added column goes too.
    zt::AlterReply r = alter(new_dd("column k long\ncolumn name string 10\ncolumn city string 12\n",
                                    "index 1 unique k\nindex 2 unique name\n"),
                             2, defaults("Rome"));
    // Any error code will do here; what matters is the result -1 and the untouched table checked
    // below.
    EXPECT_NE(r.err, 0);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(columns(), (Strings{"t_Refcntd", "t_Refcntu", "t_k", "t_name"}));
    // Index 1 has to survive as well: neither the new index nor the loss of the existing one is
    // accepted.
    EXPECT_EQ(indexes(), Strings{"ttalt001000_i1"});
    EXPECT_EQ(sql("SELECT count(*) FROM ttalt001000"), Strings{"3"});
}

TEST_F(Alter, AnswersOfTheComparison) {
    struct Case {
        const char* what;
        std::string columns;
        // Across these tests 0 means altered, or alterable when only asked, 1 nothing to do, 2 not
        // possible as one atomic step, 3 a rebuild is needed, and -1 comes with an error.
        int32_t result;
    } cases[] = {
        {"identical", "column k long\ncolumn name string 10\n", 1},
        {"a wider string needs nothing in SQLite", "column k long\ncolumn name string 20\n", 1},
        {"string to Tstring", "column k long\ncolumn name mbstring 10\n", 3},
        {"a long that becomes a short needs a rebuild", "column k short\ncolumn name string 10\n", 3},
    };
    // The cases share one table. This works because the answers 1 and 3 both leave it unchanged,
    // which the column check after the loop confirms.
    for (const Case& k : cases) {
        zt::AlterReply r = alter(new_dd(k.columns), 2);
        EXPECT_EQ(r.err, 0) << k.what << log();
        EXPECT_EQ(r.result, k.result) << k.what << log();
    }
    EXPECT_EQ(columns(), (Strings{"t_Refcntd", "t_Refcntu", "t_k", "t_name"}));
}

TEST_F(Alter, MissingDictionariesAndUnknownSessions) {
    // The set-up sent only the lower-case definition, so exactly one is missing, the new one. For
    // ttnone01 below both are, and the old name is listed first.
    zt::AlterReply r = c.alter_table("ttalt001", 0, 2, s1, defaults(""));
    EXPECT_EQ(r.err, 513);
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.missing[0], (zt::Missing{"Ttalt001", 0}));
    r = c.alter_table("ttnone01", 0, 2, s1, defaults(""));
    EXPECT_EQ(r.err, 513);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.missing, (std::vector<zt::Missing>{{"ttnone01", 0}, {"Ttnone01", 0}}));
    // With both definitions present, the wrong session number is the only thing left to refuse.
    // This definition would drop name, so four columns at the end show that nothing ran.
    ASSERT_EQ(send_dd(new_dd("column k long\n"), s1), 0);
    EXPECT_EQ(c.alter_table("ttalt001", 0, 2, s1 + 77, defaults("")).err, 505);
    EXPECT_EQ(columns().size(), 4u);
}

TEST_F(Alter, AMultiLanguageColumnGoesIntoTheTableAndItsShadowTable) {
    const char* old_dd = "table ttmlf001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                         "column name string 10 mlf 2\nindex 1 unique k\n";
    ASSERT_EQ(send_dd(old_dd, s1), 0);
    ASSERT_EQ(c.table(s1, "ttmlf001", 0, T_CRTBL).err, 0);
    // "table " is six characters long, so position 6 is the first letter of the name and ttmlf001
    // becomes Ttmlf001. The added column may follow the index line.
    std::string new_text = std::string(old_dd).replace(6, 1, "T") + "column note string 8 mlf 2\n";
    ASSERT_EQ(send_dd(new_text, s1), 0);
    auto has_note = [&](const char* table) {
        std::vector<std::string> cols = sql(std::string("SELECT name FROM pragma_table_info('") + table + "')");
        return std::find(cols.begin(), cols.end(), "t_note") != cols.end();
    };
    // Asked only, two alters cannot be one atomic step.
    EXPECT_EQ(c.alter_table("ttmlf001", 0, 1, s1, std::string(64, '\0')).result, 2);
    // Mode 2 goes ahead although asking answered 2, and must change both the table and its _sh
    // table.
    zt::AlterReply r = c.alter_table("ttmlf001", 0, 2, s1, std::string(64, '\0'));
    EXPECT_EQ(r.err, 0) << log();
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(has_note("ttmlf001000"));
    EXPECT_TRUE(has_note("ttmlf001000_sh"));
}

}  // namespace
