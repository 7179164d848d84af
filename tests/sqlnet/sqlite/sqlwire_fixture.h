// The fixture of the SQL statements run end to end: the driver server with
// the SQLite driver, reached through DB_MANUAL FIFOs, its tables made from
// dictionaries and filled by SQL on the database file, statements sent as
// trees in SQL-packet requests, and SQLite's own answer on the same file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbssql.h"
#include "dbsclient/dd_builder.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "sqlnet/sqlnwtokentype.h"
#include "support/installation.h"

namespace sqlwire {

using namespace zt::sqlt;
namespace p = zt::sqlp;
using Strings = std::vector<std::string>;

struct SqlWire : ::testing::Test {
    zt::Installation root{zt::Installation::USERS};
    zt::DbsClient c;
    int32_t session = 0;
    int32_t nextStmt = 1;
    sqlite3* db = nullptr;

    // The dictionaries of the tables to create, then their rows (SQL on the
    // database file).
    virtual std::vector<const char*> Tables() const = 0;
    virtual void Fill() = 0;

    void SetUp() override {
        c = zt::DbsClient::manual_fifo(std::string(ZELK_BIN_DIR) + "/dbs_server", root.path(), "e2e", root.env());
        ASSERT_TRUE(c.ok());
        c.init(zt::InitArgs{});
        ASSERT_EQ(c.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}})), 0);
        session = c.open_session("sq").id;
        ASSERT_GT(session, 0) << root.log("dbs_server");
        for (const char* dd : Tables()) {
            ASSERT_EQ(c.errno_only(zt::dbsclient::dd_encode_request8(dd, session)), 0) << root.log("dbs_server");
            ASSERT_EQ(c.table(session, std::string(dd + 6, 8), 0, 4).err, 0) << root.log("dbs_server");
        }
        ASSERT_EQ(sqlite3_open(root.file("db/grp1.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite_register_collations(db), 0);
        Fill();
    }
    void TearDown() override {
        if (db) sqlite3_close(db);
        EXPECT_EQ(c.detach(), 0);
        EXPECT_EQ(c.finish(), 0) << root.log("dbs_server");  // the server ends cleanly
    }
    void Sql(const std::string& text) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << text << ": " << error;
        sqlite3_free(error);
    }
    // SQLite's rows of text, the columns joined by "|"; a float as "%f".
    Strings Sqlite(const std::string& text) {
        Strings out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr), SQLITE_OK) << text << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) r += "|";
                if (sqlite3_column_type(st, i) == SQLITE_NULL) r += "NULL";
                else if (sqlite3_column_type(st, i) == SQLITE_FLOAT) r += std::to_string(sqlite3_column_double(st, i));
                else r += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            }
            out.push_back(r);
        }
        sqlite3_finalize(st);
        return out;
    }
    // The replies of one SQL-packet request.
    std::vector<zt::SqlReply> Send(const std::vector<zt::SqlTokens>& packets) {
        zt::SqlTokens r;
        for (const zt::SqlTokens& x : packets) r.add(x);
        return zt::DecodeSqlReplies(c.sql_packet(r.bytes));
    }
    static std::string Diag(const std::vector<zt::SqlReply>& replies) {
        std::string out;
        for (const zt::SqlReply& r : replies)
            if (r.token == SQLNWTDiagRec) out += r.sqlstate + " " + std::to_string(r.code) + " " + r.text + "\n";
        return out;
    }
    // Prepares tree as a fresh statement, binds, executes and fetches all its
    // rows (columns by kinds, as DecodeSqlRows), destroys it. The first
    // diagnostic ends the fetching and goes to *diag (else it fails the test).
    Strings Query(const zt::SqlTokens& tree, const std::string& kinds,
                  const std::vector<std::pair<int32_t, zt::SqlTokens>>& binds = {}, std::string* diag = nullptr) {
        int32_t id = nextStmt++;
        std::vector<zt::SqlTokens> packets = {p::Prepare(id, tree), p::Attach(id, session)};
        if (!binds.empty()) packets.push_back(p::BindParams(id, binds));
        packets.push_back(p::Exec(id));
        packets.push_back(p::Fetch(id, 3));  // several fetches, rows carried over
        std::vector<zt::SqlReply> r = Send(packets);
        Strings out;
        for (bool end = false; !end;) {
            if (r.empty()) {
                ADD_FAILURE() << "no reply" << root.log("dbs_server");  // the server is gone
                break;
            }
            if (diag) *diag = Diag(r);
            else EXPECT_EQ(Diag(r), "") << root.log("dbs_server");
            if (!Diag(r).empty()) break;
            for (const zt::SqlReply& x : r) {
                if (x.token == SQLNWTResultSet)
                    for (const Strings& row : zt::DecodeSqlRows(x.rows, x.count, kinds)) {
                        std::string line;
                        for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i];
                        out.push_back(line);
                    }
                end = end || x.token == SQLNWTEndOfSet;
            }
            if (!end) r = Send({p::Fetch(id, 3)});
        }
        Send({p::Stmt(id, SQLNWTPacketDestroy)});
        return out;
    }
    // Runs a data-changing tree that is to fail: the SQLSTATE of its first
    // diagnostic ("" without one).
    std::string Refused(const zt::SqlTokens& tree, const std::vector<std::pair<int32_t, zt::SqlTokens>>& binds = {}) {
        int32_t id = nextStmt++;
        std::vector<zt::SqlTokens> packets = {p::Prepare(id, tree), p::Attach(id, session)};
        if (!binds.empty()) packets.push_back(p::BindParams(id, binds));
        packets.push_back(p::Exec(id));
        packets.push_back(p::Stmt(id, SQLNWTPacketDestroy));
        return Diag(Send(packets)).substr(0, 5);
    }
    // Runs a data-changing tree and commits; its row count, -1 on a diagnostic.
    int32_t Change(const zt::SqlTokens& tree, const std::vector<std::pair<int32_t, zt::SqlTokens>>& binds = {}) {
        int32_t id = nextStmt++;
        std::vector<zt::SqlTokens> packets = {p::Prepare(id, tree), p::Attach(id, session)};
        if (!binds.empty()) packets.push_back(p::BindParams(id, binds));
        packets.push_back(p::Exec(id));
        packets.push_back(p::Stmt(id, SQLNWTPacketDestroy));
        std::vector<zt::SqlReply> r = Send(packets);
        EXPECT_EQ(Diag(r), "") << root.log("dbs_server");
        EXPECT_EQ(c.transaction(session, 1).err, 0) << root.log("dbs_server");
        for (const zt::SqlReply& x : r)
            if (x.token == SQLNWTNrRowsProcessed) return x.count;
        return -1;
    }
    // SQLite's answer to a change: its row count and the table's rows after
    // it (by SQL select), the change rolled back again.
    std::pair<int, Strings> SqliteChange(const std::string& change, const std::string& select) {
        Sql("BEGIN");
        Sql(change);
        int n = sqlite3_changes(db);
        Strings rows = Sqlite(select);
        Sql("ROLLBACK");
        return {n, rows};
    }
};

inline Strings Sorted(Strings v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace sqlwire
