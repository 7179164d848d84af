// The fixture of the SQLite driver's tests: a driver server over a
// socketpair on a temporary installation root whose information files log
// the user on, the client, and SQL run on the database file directly.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dd_builder.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/cipher/cipher.h"
#include "support/installation.h"
#include "support/tempdir.h"

namespace sqt {

enum {
    T_CRIDX = 1, T_DRIDX = 2, T_CRTBL = 4, T_CLTBL = 5, T_DRTBL = 6, T_LOCK = 7, T_NRROWS = 8,
    IN_TRANS = 0x2000, D_COMMIT = 1, D_ABORT = 3,
};

inline const char* kTable =
    "table ttcus001\n"
    "column Refcntd long\n"
    "column Refcntu long\n"
    "column custno string 10\n"
    "column name string 30 mlf 2\n"
    "column rate double\n"
    "index 1 unique custno\n"
    "index 2 dupl rate\n";

// The cipher keys of the whole process (read once) and the servers'.
inline std::string keys_file() { return zt::Installation::cipher_keys(); }

inline std::string enciphered(const std::string& plain) {
    std::string out = zt::Installation::encipher(plain);
    EXPECT_FALSE(out.empty());
    return out;
}

// A driver server of the installation over a socketpair, initialised,
// the user allowed everything; lock_timeout is its lock wait in seconds,
// before_init a request sent first (a company-number set).
inline zt::DbsClient start_server(const zt::Installation& root, const std::string& lock_timeout,
                                  const std::vector<std::string>& extra = {}, zt::InitReply* init = nullptr,
                                  const std::string& before_init = "") {
    std::vector<std::string> env = {"QHV_USER=tester", "ZELK_CIPHER_KEYS=" + keys_file(),
                                    "INFENV_LOCK_TIMEOUT=" + lock_timeout};
    env.insert(env.end(), extra.begin(), extra.end());
    zt::DbsClient k = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server", root.env(env));
    if (!before_init.empty()) k.errno_only(before_init);
    zt::InitReply r = k.init(zt::InitArgs{});
    if (init) *init = r;
    k.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
    return k;
}

struct Sqlite : ::testing::Test {
    zt::Installation root{zt::Installation::USERS};
    zt::DbsClient c;
    int32_t s1 = 0;

    void SetUp() override {
        c = start();
        ASSERT_TRUE(c.ok());
        s1 = open();
        ASSERT_GT(s1, 0) << log();
    }
    void TearDown() override {
        c.detach();
        c.finish();
    }
    // The lock wait of the servers that start() starts, in seconds: none
    // unless a test asks for one.
    std::string lock_timeout = "0";
    // A server of its own, with extra environment entries, initialised.
    // The user may do everything unless a test sends other roles.
    zt::DbsClient start(const std::vector<std::string>& extra = {}, zt::InitReply* init = nullptr) {
        return start_server(root, lock_timeout, extra, init);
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

inline std::string key10(const std::string& k) { return k + std::string(10 - k.size(), '\0'); }

}  // namespace sqt
