// The SQLite reference driver through the driver server and the client, on
// a temporary installation root: the logon from the information files,
// table commands checked in SQLite, keyed reads, locks between two
// sessions, and key order against the framework's comparison.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dd_builder.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/cipher/cipher.h"
#include "support/installation.h"
#include "support/tempdir.h"

namespace {

enum {
    T_CRIDX = 1, T_DRIDX = 2, T_CRTBL = 4, T_CLTBL = 5, T_DRTBL = 6, T_LOCK = 7, T_NRROWS = 8,
    IN_TRANS = 0x2000, D_COMMIT = 1, D_ABORT = 3,
};

const char* kTable =
    "table ttcus001\n"
    "column Refcntd long\n"
    "column Refcntu long\n"
    "column custno string 10\n"
    "column name string 30 mlf 2\n"
    "column rate double\n"
    "index 1 unique custno\n"
    "index 2 dupl rate\n";

// The cipher keys of the whole process (read once) and the servers'.
std::string keys_file() {
    static zt::TempDir* dir = new zt::TempDir;
    static std::string path = dir->file("cipher_keys");
    setenv("ZELK_CIPHER_KEYS", path.c_str(), 1);
    return path;
}

std::string enciphered(const std::string& plain) {
    keys_file();
    char out[600];
    int n = pw_encrypt(1, plain.c_str(), out, sizeof out, 0);
    EXPECT_GT(n, 0);
    return out;
}

struct Sqlite : ::testing::Test {
    zt::Installation root;
    zt::DbsClient c;
    int32_t s1 = 0;

    void SetUp() override {
        mkdir(root.file("lib/informix").c_str(), 0700);
        std::string pw = enciphered("secret-of-the-user");
        root.write("lib/informix/inf_users", "tester:dbtester:" + pw + ":grp1\nzelk:dbtester:" + pw + ":grp1\n");
        root.write("lib/informix/inf_groups", "grp1:" + enciphered("secret-of-the-group") + "\n");
        c = start();
        ASSERT_TRUE(c.ok());
        s1 = open();
        ASSERT_GT(s1, 0) << log();
    }
    void TearDown() override {
        c.detach();
        c.finish();
    }
    zt::DbsClient start() {
        zt::DbsClient k = zt::DbsClient::socketpair(
            std::string(ZELK_BIN_DIR) + "/dbs_server",
            root.env({"QHV_USER=tester", "ZELK_CIPHER_KEYS=" + keys_file()}));
        k.init(zt::InitArgs{});
        // The user may do everything unless a test sends other roles.
        k.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
        return k;
    }
    int32_t open(zt::DbsClient* k = nullptr) {
        zt::SessionReply r = (k ? k : &c)->open_session("sq");
        return r.id;
    }
    int32_t send_dd(const std::string& text, int32_t session, zt::DbsClient* k = nullptr) {
        return (k ? k : &c)->errno_only(zt::dbsclient::dd_encode_request8(text, session));
    }
    std::string db_file() const { return root.file("db/grp1.sqlite"); }
    std::string log() { return root.log("dbs_server"); }
    // Runs SQL on the database file directly; the first column of each row.
    std::vector<std::string> sql(const std::string& text) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite_register_collations(db), 0);
        std::vector<std::string> out;
        char* error = nullptr;
        sqlite3_exec(
            db, text.c_str(),
            [](void* v, int, char** cols, char**) {
                static_cast<std::vector<std::string>*>(v)->push_back(cols[0] ? cols[0] : "NULL");
                return 0;
            },
            &out, &error);
        EXPECT_EQ(error, nullptr) << error << " in " << text;
        sqlite3_free(error);
        sqlite3_close(db);
        return out;
    }
    void create(const std::string& dd = kTable) {
        ASSERT_EQ(send_dd(dd, s1), 0);
        ASSERT_EQ(c.table(s1, "ttcus001", 0, T_CRTBL).err, 0);
    }
};

std::string key10(const std::string& k) { return k + std::string(10 - k.size(), '\0'); }

TEST_F(Sqlite, CreateMakesTheTableAndItsIndexesInThePrivateFile) {
    create();
    struct stat st{};
    ASSERT_EQ(stat(db_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(root.file("db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u);
    EXPECT_EQ(sql("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    std::vector<std::string> tables = sql("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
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
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
    // Clearing with argument 1 is refused inside a transaction, 0 runs.
    ASSERT_EQ(c.table(s1, "ttcus001", 0, T_NRROWS).err, 0);  // starts the transaction
    EXPECT_EQ(c.table(s1, "ttcus001", 0, IN_TRANS | T_CLTBL, 1).err, 203);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, IN_TRANS | T_CLTBL, 0).err, 0);
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
    EXPECT_EQ(sql("SELECT count(*) FROM ttcus001000"), std::vector<std::string>{"0"});
}

TEST_F(Sqlite, DropOfAMissingTableAnswers506) {
    ASSERT_EQ(send_dd(kTable, s1), 0);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_DRTBL).err, 506);
    ASSERT_EQ(c.table(s1, "ttcus001", 0, T_CRTBL).err, 0);
    EXPECT_EQ(c.table(s1, "ttcus001", 0, T_DRTBL).err, 0);
    EXPECT_TRUE(sql("SELECT name FROM sqlite_master WHERE name='ttcus001000'").empty());
}

TEST_F(Sqlite, ReadByKeyGivesTheRowWithTheCountersZeroed) {
    create();
    sql("INSERT INTO ttcus001000 (t_custno, t_name, t_rate, t_Refcntd, t_Refcntu) VALUES ('c42', 'Smith', 2.25, 7, 9)");
    zt::ReadReply r = c.read_eq(s1, "ttcus001", 0, 0, key10("c42"));
    ASSERT_EQ(r.err, 0) << log();
    ASSERT_GE(r.row.size(), 18u) << log();
    EXPECT_EQ(r.row.substr(0, 8), std::string(8, '\0'));  // Refcntd, Refcntu
    EXPECT_EQ(r.row.substr(8, 3), "c42");
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 0, key10("nope")).err, 111);
    // Mode 5 looks at Refcntd only when the reference mode asks for it; 3 waits for the reference checks.
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 5, key10("c42")).err, 0);
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 3, key10("c42")).err, 215);
    EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, 2, key10("c42")).err, 215);
    // Roles that do not let the user read the table: the row is "not found".
    ASSERT_EQ(c.errno_only(zt::encode_roles({zt::Role{"none", {{{"ttcus001:*", 1, ""}}}}})), 0);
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
    EXPECT_EQ(other.read_eq(s2, "ttcus001", 0, 0, key10("k1")).err, 0);  // a plain read is not blocked
    EXPECT_EQ(other.transaction(s2, D_ABORT).err, 0);
    EXPECT_EQ(other.table(s2, "ttcus001", 0, IN_TRANS | T_LOCK, 0).err, 202);
    EXPECT_EQ(other.transaction(s2, D_ABORT).err, 0);
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
    EXPECT_EQ(other.read_eq(s2, "ttcus001", 0, 1, key10("k1")).err, 0);
    other.transaction(s2, D_COMMIT);
    other.detach();
    other.finish();
}

TEST_F(Sqlite, TableLockInsideATransactionNeedsALockHeld) {
    create();
    ASSERT_EQ(c.table(s1, "ttcus001", 0, T_NRROWS).err, 0);  // starts the transaction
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
    b.locator = std::string(21, 'L') + "1";
    auto run = [&](int action, const std::string& data, int32_t offset = 0) {
        b.action = action;
        b.data = data;
        b.length = int32_t(data.size());
        b.offset = offset;
        return c.blob(b);
    };
    EXPECT_EQ(run(111, "hello").err, 0);
    EXPECT_EQ(run(111, std::string(" world\0\xff", 8)).err, 0);
    zt::BlobReply size = run(113, "");
    EXPECT_EQ(size.err, 0);
    EXPECT_EQ(size.size, 13);
    zt::BlobReply part = run(110, std::string(5, '.'), 6);
    EXPECT_EQ(part.err, 0);
    EXPECT_EQ(part.data, "world");
    EXPECT_EQ(run(110, "....", 11).data, std::string("\0\xff", 2));  // bytes as they came, to the end
    EXPECT_EQ(run(112, "").err, 0);
    EXPECT_EQ(run(113, "").size, 0);
    EXPECT_EQ(c.transaction(s1, D_COMMIT).err, 0);
}

TEST_F(Sqlite, UnlistedUserCannotOpenASession) {
    root.write("lib/informix/inf_users", "someone:x:" + enciphered("pw") + ":grp1\n");
    zt::DbsClient k = start();
    EXPECT_EQ(k.open_session("x").err, 514);
    k.detach();
    k.finish();
    EXPECT_EQ(log().find("secret"), std::string::npos);
}

}  // namespace
