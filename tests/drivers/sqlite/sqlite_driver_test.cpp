// The SQLite reference driver through the driver server and the client, on
// a temporary installation root: the logon from the information files,
// table commands checked in SQLite, keyed reads, locks between two
// sessions, and key order against the framework's comparison.
#include <algorithm>

#include "sqlite_fixture.h"

namespace {

using namespace sqt;

TEST_F(Sqlite, CreateMakesTheTableAndItsIndexesInThePrivateFile) {
    create();
    struct stat st{};
    ASSERT_EQ(stat(db_file().c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in st_mode. What is left must be 0600, read
    // and write for the owner alone, although the folder around it is open to the group as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(root.file("db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u);
    EXPECT_EQ(sql("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    std::vector<std::string> tables = sql("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    // Company number 0 becomes the suffix 000, so ttcus001 is stored as ttcus001000.
    EXPECT_NE(std::find(tables.begin(), tables.end(), "ttcus001000"), tables.end()) << ::testing::PrintToString(tables);
    std::vector<std::string> idx = sql("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='ttcus001000'");
    EXPECT_EQ(idx.size(), 2u) << ::testing::PrintToString(idx);
    // A second create answers "exists".
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_CRTBL).err, 507);
}

TEST_F(Sqlite, RowCountAndClear) {
    create();
    sql("INSERT INTO ttcus001000 (t_custno, t_rate, t_Refcntd, t_Refcntu) VALUES ('a', 1.5, 3, 4), ('b', 2.5, 0, 0)");
    zt::TableReply r = c.table(s1, "ttcus001", 0, T_NRROWS);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.argument, 2);
    // The row count opened a transaction; the commit ends it, so the next count starts a new one
    // for the two clears below.
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
    // Clearing with argument 1 is refused inside a transaction, 0 runs.
    ASSERT_EQ(c.table(s1, "ttcus001", 0, T_NRROWS).err, 0);  // starts the transaction
    EXPECT_EQ(c.table(s1, "ttcus001", 0, IN_TRANS | T_CLTBL, 1).err, 203);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, IN_TRANS | T_CLTBL, 0).err, 0);
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
    // count(*) gives one row even for an empty table, so the expected result is the text "0" and
    // not an empty vector.
    EXPECT_EQ(sql("SELECT count(*) FROM ttcus001000"), std::vector<std::string>{"0"});
}

TEST_F(Sqlite, DropOfAMissingTableAnswers506) {
    // The description is sent without a create, so the session knows the table while the database
    // has none; that is the state in which the drop answers 506.
    ASSERT_EQ(send_dd(kTable, s1), 0);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_DRTBL).err, 506);
    ASSERT_EQ(c.table(s1, "ttcus001", 0, T_CRTBL).err, 0);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_DRTBL).err, 0);
    EXPECT_TRUE(sql("SELECT name FROM sqlite_master WHERE name='ttcus001000'").empty());
}

TEST_F(Sqlite, ReadByKeyGivesTheRowWithTheCountersZeroed) {
    create();
    // The counters are stored as 7 and 9 so that zeros in the reply can only come from the read
    // and not from the row.
    sql("INSERT INTO ttcus001000 (t_custno, t_name, t_rate, t_Refcntd, t_Refcntu) VALUES ('c42', 'Smith', 2.25, 7, 9)");
    zt::ReadReply r = c.read_eq(s1, "ttcus001", 0, 0, key10("c42"));
    ASSERT_EQ(r.err, 0) << log();
    // Two counters of 4 bytes and the 10 bytes of custno make 18. The check has to stop the test
    // here, since substr throws when its start lies beyond the end of a shorter row.
    ASSERT_GE(r.row.size(), 18u) << log();
    EXPECT_EQ(r.row.substr(0, 8), std::string(8, '\0'));  // Refcntd, Refcntu
    // A text stored short reads back blank-padded; trailing blanks of the
    // key do not count.
    EXPECT_EQ(r.row.substr(8, 10), "c42       ");
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 0, "c42       ").err, 0);
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 0, key10("nope")).err, 111);
    // Mode 5 looks at Refcntd only when the reference mode asks for it; 3
    // finds no referring rows (a table without references).
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 5, key10("c42")).err, 0);
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 3, key10("c42")).err, 0);
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 2, key10("c42")).err, 215);
    // Roles that do not let the user read the table: the row is "not found".
    ASSERT_EQ(c.errno_only(zt::encode_roles({zt::Role{"none", {{{"ttcus001:*", 1, ""}}}}})), 0);
    // The row was read under this key above, so 111 now comes from the roles and not from a wrong
    // key. Sending the same role pattern with 2 in place of 1 makes the row readable again in the
    // same session.
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 0, key10("c42")).err, 111);
    ASSERT_EQ(c.errno_only(zt::encode_roles({zt::Role{"reader", {{{"ttcus001:*", 2, ""}}}}})), 0);
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 0, key10("c42")).err, 0) << log();
}

TEST_F(Sqlite, LockedReadOfASecondSessionAnswers107AndATableLock202) {
    create();
    sql("INSERT INTO ttcus001000 (t_custno, t_rate) VALUES ('k1', 1)");
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
    zt::DbsClient other = start();
    int32_t s2 = open(&other);
    ASSERT_GT(s2, 0);
    ASSERT_EQ(send_dd(kTable, s2, &other), 0);
    ASSERT_EQ(c.read_eq(s1, "ttcus001", 0, 1, key10("k1")).err, 0);  // session 1 holds the write lock
    EXPECT_EQ(other.read_eq(s2, "ttcus001", 0, 1, key10("k1")).err, 107);
    // In WAL mode a reader works on the last committed state beside the one writer, so only reads
    // that want the lock are turned away.
    EXPECT_EQ(other.read_eq(s2, "ttcus001", 0, 0, key10("k1")).err, 0);  // a plain read is not blocked
    // Ends what the reads began, so that the table lock is tried in a transaction of its own and
    // its 202 is due to session 1 alone.
    EXPECT_EQ(other.transaction(s2, D_ABORT).err, 0);
    EXPECT_EQ(other.table(s2, "ttcus001", 0, IN_TRANS | T_LOCK, 0).err, 202);
    EXPECT_EQ(other.transaction(s2, D_ABORT).err, 0);
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
    // The same read that gave 107 now succeeds, which shows that the commit of session 1 released
    // the lock. Session 2 holds it from here until its own commit.
    EXPECT_EQ(other.read_eq(s2, "ttcus001", 0, 1, key10("k1")).err, 0);
    other.transaction(s2, D_COMMIT);
    other.detach();
    other.finish();
}

TEST_F(Sqlite, TableLockInsideATransactionNeedsALockHeld) {
    create();
    ASSERT_EQ(c.table(s1, "ttcus001", 0, T_NRROWS).err, 0);  // starts the transaction
    // The transaction is already open but holds no lock, hence 203. After the abort the same
    // command succeeds as the first one of a new transaction.
    EXPECT_EQ(c.table(s1, "ttcus001", 0, IN_TRANS | T_LOCK, 0).err, 203);
    EXPECT_EQ(c.transaction(s1, D_ABORT).err, 0);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, IN_TRANS | T_LOCK, 0).err, 0);
    // Now a lock is held: a second lock in the transaction runs.
    EXPECT_EQ(c.table(s1, "ttcus001", 0, IN_TRANS | T_LOCK, 0).err, 0);
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
}

TEST_F(Sqlite, IndexCommands) {
    create();
    auto count = [&] { return sql("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='ttcus001000'"); };
    EXPECT_EQ(count(), std::vector<std::string>{"2"});
    // The multi-language column's hidden uuid index comes with the 9998 loop.
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_CRIDX, 9998).err, 0);
    EXPECT_EQ(count(), std::vector<std::string>{"3"});
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_DRIDX, 2).err, 0);
    EXPECT_EQ(count(), std::vector<std::string>{"2"});
    // With 9999 the dropped index comes back and the ones still present cause no error: the count
    // goes from 2 to 3.
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_CRIDX, 9999).err, 0);
    EXPECT_EQ(count(), std::vector<std::string>{"3"});
}

TEST_F(Sqlite, BlobAppendSizeReadAndClear) {
    ASSERT_EQ(send_dd("table ttdoc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                      "column body blob 16\nindex 1 unique k\n",
                      s1),
              0);
    zt::BlobArgs b;
    b.session = s1;
    b.table = "ttdoc001";
    b.column = "body";
    // The locator is 22 characters long and stays the same in b for all calls, so each action
    // works on the same blob.
    b.locator = std::string(21, 'L') + "1";
    // For a read, the content of data does not matter but its size does: it sets how many bytes
    // are asked for.
    auto run = [&](int action, const std::string& data, int32_t offset = 0) {
        b.action = action;
        b.data = data;
        b.length = int32_t(data.size());
        b.offset = offset;
        return c.blob(b);
    };
    EXPECT_EQ(run(111, "hello").err, 0);
    // The length is given because the literal holds a zero byte, where a plain C string would end:
    // 6 characters, the zero and 0xff make 8.
    EXPECT_EQ(run(111, std::string(" world\0\xff", 8)).err, 0);
    zt::BlobReply size = run(113, "");
    EXPECT_EQ(size.err, 0);
    // 5 bytes of the first append and 8 of the second.
    EXPECT_EQ(size.size, 13);
    // Offsets count from 0: "hello " fills 0 to 5, so five bytes from 6 on are "world".
    zt::BlobReply part = run(110, std::string(5, '.'), 6);
    EXPECT_EQ(part.err, 0);
    EXPECT_EQ(part.data, "world");
    // Four bytes are asked for at offset 11, but only 13 - 11 = 2 are left; the read returns those
    // without padding.
    EXPECT_EQ(run(110, "....", 11).data, std::string("\0\xff", 2));  // bytes as they came, to the end
    EXPECT_EQ(run(112, "").err, 0);
    EXPECT_EQ(run(113, "").size, 0);
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
}

TEST_F(Sqlite, MultiLanguageColumnsGetTheirShadowTable) {
    create();
    std::vector<std::string> cols = sql("SELECT name FROM pragma_table_info('ttcus001000_sh') ORDER BY cid");
    ASSERT_EQ(cols.size(), 4u) << log();  // uuid, lang, name and its translation indicator
    EXPECT_NE(std::find(cols.begin(), cols.end(), "t_name"), cols.end()) << ::testing::PrintToString(cols);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_CLTBL).err, 0);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_DRTBL).err, 0);
    // The pattern also catches the shadow table and any index whose name starts with the table's,
    // so the drop must leave none of them behind.
    EXPECT_TRUE(sql("SELECT name FROM sqlite_master WHERE name LIKE 'ttcus001000%'").empty());
}

TEST_F(Sqlite, StorageClausesAreReadNotApplied) {
    // The rule for {someone} comes first and fits the table too, but must be passed over for the
    // one with EXTENT SIZE 64. The last rule reaches the index through its wildcards.
    root.write("lib/informix/inf_storage_param",
               "# tables of the customer module\n{someone}ttcus:*:T:IN elsewhere\nttcus:000:T:EXTENT SIZE 64\n*:*:I:IN idxspace\n");
    // A server with the driver log's table category on.
    root.write("lib/defaults/db_resource", "dbslog: 20\ndbslog_name: " + root.file("dbs.log") + "\n");
    zt::DbsClient k = start();
    int32_t s = open(&k);
    ASSERT_EQ(send_dd(kTable, s, &k), 0);
    ASSERT_EQ(k.table(s, "ttcus001", 0, T_CRTBL).err, 0);
    EXPECT_EQ(k.table(s, "ttcus001", 0, T_CRIDX, 2).err, 0);
    k.detach();
    k.finish();
    std::string text = zt::TempDir::read(root.file("dbs.log"));
    EXPECT_NE(text.find("Storage clause of ttcus001000 (T) not applied by SQLite: EXTENT SIZE 64"), std::string::npos)
        << text;
    EXPECT_NE(text.find("(I2) not applied by SQLite: IN idxspace"), std::string::npos);
    // The word stands only in the rule for {someone}, so its absence shows that this rule was not
    // taken.
    EXPECT_EQ(text.find("elsewhere"), std::string::npos);
}

TEST_F(Sqlite, CounterRefusalsLogTheKeyValues) {
    root.write("lib/defaults/db_resource", "enable_refmsg: 1\n");
    zt::DbsClient k = start();
    int32_t s = open(&k);
    ASSERT_EQ(send_dd("table ttref001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn code string 6\n"
                      "column nr long\nindex 1 unique code nr\n",
                      s, &k),
              0);
    ASSERT_EQ(k.table(s, "ttref001", 0, T_CRTBL).err, 0);
    // One counter is set and the other is zero, so the two reads below must differ if each looks
    // at its own counter.
    sql("INSERT INTO ttref001000 (t_Refcntd, t_Refcntu, t_code, t_nr) VALUES (2, 0, 'c42', 7)");
    // Key bytes as the columns lie in the index: code filled with zeros to 6, then nr as 4 bytes
    // with the highest first. Both lengths are explicit because of the zero bytes.
    std::string key = std::string("c42\0\0\0", 6) + std::string("\0\0\0\x07", 4);
    EXPECT_EQ(k.read_eq(s, "ttref001", 0, 6, key).err, 0);    // Refcntu is 0: may be updated
    EXPECT_EQ(k.read_eq(s, "ttref001", 0, 5, key).err, 605);  // Refcntd is 2: not deleted
    k.detach();
    k.finish();
    // The message shows the key as text: code padded with blanks to its six characters, a tab,
    // then nr in decimal.
    EXPECT_NE(log().find("Refcntd = 2 for ttref001 ( key `c42   \t7` ) => can't delete"), std::string::npos) << log();
}

TEST_F(Sqlite, UnlistedUserCannotOpenASession) {
    root.write("lib/informix/inf_users", "someone:x:" + enciphered("pw") + ":grp1\n");
    zt::DbsClient k = start();
    // Starting the client still works for a user missing from the list; the refusal comes when the
    // session is opened.
    EXPECT_EQ(k.open_session("x").err, 514);
    k.detach();
    k.finish();
    EXPECT_EQ(log().find("secret"), std::string::npos);
}

}  // namespace
