// The native tests' fixture: three data languages, dictionaries built
// through request 8, the SQLite factory installed, and an in-memory SQLite
// database that runs the generated texts.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../../dbs/dd/dd_fixture.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "drivers/sqlite_native/sqlite_native.h"
#include "sql/common/sqlsettings.h"
#include "sql/native/sqlnatfactory.h"
#include "sql/native/sqlnatstatement.h"
#include "sql/native/sqlnatstmt.h"
#include "sql/schema/sqlschema.h"

namespace nx {

// The text of a statement, as a fresh context writes it.
inline std::string Text(SQLRSNatStatement* s) {
    StringPrinter p;
    SQLRSNatGenContext c;
    SQLRSNatStatement::GenerateSQL(c, s, p);
    p.Terminate();
    return p.Buffer();
}

// Rows "r1 r2 ..." in sorted order: for results whose order is not fixed.
inline std::string Sorted(const std::string& rows) {
    std::istringstream in(rows);
    std::vector<std::string> v;
    for (std::string r; in >> r;) v.push_back(r);
    std::sort(v.begin(), v.end());
    std::string out;
    for (auto& r : v) out += (out.empty() ? "" : " ") + r;
    return out;
}

struct Db {
    sqlite3* db = nullptr;
    Db() { sqlite3_open(":memory:", &db); }
    ~Db() { sqlite3_close(db); }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    }
    // Prepares text; the error message, or "" when SQLite takes it.
    std::string Prepares(const std::string& text) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
        std::string r = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return r;
    }
};

// Two tables: ttaaa001 (a long, b string 10, c double) and ttbbb001
// (k long, v long), database names with the prefix t_.
struct NativeTest : zt::DdTest {
    void SetUp() override {
        zt::DdTest::SetUp();
        dbs_desc.caps.column_prefix = "t_";
        ASSERT_NE(build("table ttaaa001 compnr 0\n" + std::string(zt::counters()) +
                        "column a long\ncolumn b string 10\ncolumn c double\ncolumn rcd_utc time\nindex 1 unique a\n"),
                  nullptr);
        ASSERT_NE(build("table ttbbb001 compnr 0\n" + std::string(zt::counters()) +
                        "column k long\ncolumn v long\ncolumn rcd_utc time\nindex 1 unique k\n"),
                  nullptr);
        old = SQLRSNatSetStatementFactory(sqlite_native_factory());
        db.Exec("CREATE TABLE ttaaa001000 (t_a INTEGER, t_b TEXT, t_c REAL, t_rcd_utc INTEGER)");
        db.Exec("CREATE TABLE ttbbb001000 (t_k INTEGER, t_v INTEGER, t_rcd_utc INTEGER)");
    }
    void TearDown() override {
        SQLRSNatSetStatementFactory(old);
        SQLSettings::OneRowTableName()[0] = 0;  // the driver hook's answer outlives a query
        SQLSchemaCache::Free();
        zt::DdTest::TearDown();
    }
    // A statement over all columns of table.
    static SQLRSNatStatement* Table(const char* table) {
        SQLSchema* s = SQLSchemaCache::Get(table, 0);
        return SQLRSNatStatement::CreateForTable((std::string(table) + "000").c_str(), s);
    }
    SQLRSNatStatementFactory* old = nullptr;
    Db db;
};

// With a driver session in a transaction, for fetches that execute; the
// statement creator is reset afterwards.
struct SessionTest : NativeTest {
    dbs_session session{};
    int32_t sessionId = 0;
    void SetUp() override {
        NativeTest::SetUp();
        session.flags = DBS_SES_TRANS;
        sessionId = dbs_session_id_add(&session);
    }
    void TearDown() override {
        SQLRSNatSetStmtCreator(nullptr);
        dbs_session_id_remove(sessionId);
        NativeTest::TearDown();
    }
};

}  // namespace nx
