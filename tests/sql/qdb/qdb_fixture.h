// The QDB fetch tests' fixture: the SQLite driver in process with one
// logged-on session, two tables built through request 8 and created in the
// session's database, and helpers that run a row-source tree and the same
// query straight in SQLite.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/vmc/vmc_init.h"
#include "sql/common/sqlexception.h"
#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/qdb/sqlrsqdbfetch.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlvaluetype.h"
#include "support/dbsclient/dd_builder.h"
#include "support/fakedriver/dbs_test_support.h"
#include "support/installation.h"
#include "support/tempdir.h"

namespace qx {

// The installation root, with its national case table loaded as the
// server's init does (UPPER and LOWER evaluated by the layer fold case).
inline const std::string& Root() {
    // Allocated once and not deleted, so the path stays valid for code that still runs while the
    // process exits.
    static zt::Installation* dir = new zt::Installation;
    // The initializer of a static runs once per process, however many tests call Root. QHV is set
    // before the case table is loaded, so the load already runs with the variable in place.
    static bool set = [] {
        bool done = setenv("QHV", dir->path().c_str(), 1) == 0;
        VMCload_nls_table(nullptr);
        return done;
    }();
    (void)set;
    return dir->path();
}

// ttqda001 (id long, name string 10, amount double, grp long) and
// ttqdb001 (id long, label string 8).
struct QdbTest : ::testing::Test {
    zt::DbsClean clean;
    // The driver's capability block points at this group from SetUp until TearDown clears the
    // block, so the group has to live as long as the fixture.
    dbs_logon_group group = {};
    dbs_session session = {};
    int32_t sessionId = 0;
    // Borrowed from the session: closing the session's connection in TearDown ends its use.
    sq_conn* conn = nullptr;
    dbs_dd* a = nullptr;
    dbs_dd* b = nullptr;

    // A derived fixture calls this first, because its own Install and Exec calls need the open
    // connection.
    void SetUp() override {
        Root();
        // Counts through the whole process, so successive tests log on under different group
        // names: qdb1, qdb2 and so on.
        static int n = 0;
        snprintf(group.name, sizeof group.name, "qdb%d", ++n);
        dbs_dict_pool_free();
        cleanup_pending_dd();
        dbs_dd_mapping_reset();
        dbs_dd_svc = dbs_dd_svc_default;
        dbs_server_flags = DBS_FLAGS_START;
        VMCset_store_mode(VMC_STORE_CLASSIC);
        // The block is cleared before the driver registers in it, and the group pointer is set
        // last; clearing later would wipe both.
        dbs_desc.caps = dbs_capability_block{};
        sqlite_driver_register(&dbs_desc);
        dbs_desc.caps.logon_group = &group;
        session.flags = DBS_SES_OPEN | DBS_SES_LOGGED_ON;
        sessionId = dbs_session_id_add(&session);
        // The id is known only after registration, so it is copied back before the connection is
        // opened on the session.
        session.session_id = sessionId;
        ASSERT_EQ(sq_conn_open(&session), 0);
        conn = sq_conn_of(&session);
        // Fetch outputs leave out the two Refcnt columns and count from id: 0 id, 1 name, 2
        // amount, 3 grp, 4 rcd_utc. Tests use these numbers, so a column added in between would
        // shift them.
        a = Install("table ttqda001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn id long\ncolumn name string 10\ncolumn amount double\n"
                    "column grp long\ncolumn rcd_utc time\nindex 1 unique id\n");
        b = Install("table ttqdb001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn id long\ncolumn label string 8\ncolumn rcd_utc time\nindex 1 unique id\n");
        ASSERT_TRUE(a && b);
        const char* rows[] = {"1,'ann',2.5,1", "2,'bob',1.0,2", "3,'cy',4.0,1", "4,'dee',0.0,2", "5,'eve',3.5,3"};
        // Rows as the driver writes them: with their record time (0).
        for (const char* r : rows)
            Exec("INSERT INTO " + T(a) + "(" + C(a, "id") + "," + C(a, "name") + "," + C(a, "amount") + "," +
                 C(a, "grp") + "," + C(a, "rcd_utc") + ") VALUES (" + r + ",0)");
        // Ids 1, 3 and 5 are in both tables and 7 only here. Tests rely on it: a left join from
        // this table counts four rows, an inner join three.
        const char* labels[] = {"1,'one'", "3,'three'", "5,'five'", "7,'seven'"};
        for (const char* r : labels)
            Exec("INSERT INTO " + T(b) + "(" + C(b, "id") + "," + C(b, "label") + "," + C(b, "rcd_utc") + ") VALUES (" +
                 r + ",0)");
        // Texts full width, as the driver writes a row's.
        Exec("UPDATE " + T(a) + " SET " + C(a, "name") + " = printf('%-10s', " + C(a, "name") + ")");
        // The width repeats the column's declared length, so 'one' is stored with five blanks
        // after it and expected rows must contain them.
        Exec("UPDATE " + T(b) + " SET " + C(b, "label") + " = printf('%-8s', " + C(b, "label") + ")");
    }
    // Undoes SetUp while the session member still exists: the connection is closed before the
    // session id is removed. Derived fixtures release their own trees first and then call this.
    void TearDown() override {
        SQLSchemaCache::Free();
        sq_conn_close(&session);
        dbs_session_id_remove(sessionId);
        dbs_desc.caps = dbs_capability_block{};
        dbs_dict_pool_free();
    }
    // Turns the table text into request bytes, reads those into a description, installs it and
    // creates the table in SQLite. The text must start with "table " and an eight-character name,
    // because the lookup takes characters 6 to 13. Null means failure, so callers assert on the
    // result.
    dbs_dd* Install(const std::string& text) {
        std::vector<uint8_t> bytes = zt::dbsclient::dd_request8(text, 1);
        // The source refers to the buffer of bytes, which therefore has to outlive the read.
        dbs_mem_source m{bytes.data(), int32_t(bytes.size())};
        dbs_byte_source src = dbs_mem_source_of(&m);
        dbs_ddinfo info;
        // The comma operator records the failure first and then returns the null pointer.
        if (dbs_ddinfo_read(&src, &info) != 0) return ADD_FAILURE() << "read " << dbs_errno, nullptr;
        int r = dbs_ddinfo_install(nullptr, &info);
        // The result is kept in r so that the description is freed whether or not the install
        // succeeded.
        dbs_ddinfo_free(&info);
        if (r != 0) return ADD_FAILURE() << "install " << dbs_errno, nullptr;
        dbs_dd* dd = dbs_dd_find_local(0, text.substr(6, 8).c_str());
        if (dd && sq_create_table(conn, dd, sq_table_name(dd)) != 0) return nullptr;
        return dd;
    }
    // A failed assertion leaves only this function; the calling test goes on, marked as failed.
    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(conn->db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    }
    static std::string T(dbs_dd* dd) { return sq_table_name(dd); }
    // A text as a column of n bytes holds it: blank-padded.
    static std::string Pad(const std::string& text, size_t n) { return text + std::string(n - text.size(), ' '); }
    // The name must be a column of the table, since the record found is dereferenced at once.
    static std::string C(dbs_dd* dd, const char* name) { return dbs_dd_find_column(dd, name)->db_name; }

    // SQLite's own rows of sql, "v1|v2" each, in its order.
    std::vector<std::string> Sqlite(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(conn->db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        // After a failed prepare the statement is null, and the result is an empty list beside the
        // recorded failure.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) r += "|";
                const unsigned char* t = sqlite3_column_text(st, i);
                if (sqlite3_column_type(st, i) == SQLITE_FLOAT) {
                    char b[32];
                    // The same format as Text uses for reals, so both sides compare as strings:
                    // 4.0 gives "4" in each.
                    snprintf(b, sizeof b, "%g", sqlite3_column_double(st, i));
                    r += b;
                } else {
                    r += t ? reinterpret_cast<const char*>(t) : "NULL";
                }
            }
            out.push_back(r);
        }
        sqlite3_finalize(st);
        return out;
    }
    // Writes a value in the form Sqlite gives its columns, so rows from a tree can be compared
    // with SQLite's directly. A type without a case gives "?".
    static std::string Text(const SQLValueStore& v) {
        if (v.IsNull()) return "NULL";
        char b[64];
        switch (v.GetType()) {
        case ZSQL_INTEGER: snprintf(b, sizeof b, "%d", int(v.GetInteger())); return b;
        case ZSQL_REAL: snprintf(b, sizeof b, "%g", v.GetReal()); return b;
        case ZSQL_TIMESTAMP: snprintf(b, sizeof b, "%lld", static_cast<long long>(v.GetTimestamp())); return b;
        // Built from the length, which keeps the trailing blanks of a padded column.
        case ZSQL_STRING: return std::string(v.GetString(), v.GetLength());
        default: return "?";
        }
    }
    // Optimizes, prepares, attaches, executes and fetches the tree; the
    // optimized root stays in root.
    std::vector<std::string> Run(SQLRowSourcePtr& root, int32_t session = -1) {
        // Only an SQLException becomes a test failure with no rows; tests that expect an error
        // call RunThrowing or catch it themselves.
        try {
            return RunThrowing(root, session);
        } catch (SQLException& e) {
            ADD_FAILURE() << e.sqlstate << " " << e.GetNativeCode() << " " << e.GetMessage().c_str();
            return {};
        }
    }
    std::vector<std::string> RunThrowing(SQLRowSourcePtr& root, int32_t session = -1) {
        // The optimizer takes the tree and may return another root, for example a single fetch in
        // place of a filter over one. The caller's pointer is replaced, so tests can check
        // afterwards which kind it became.
        root = SQLOptimizeRowSource(std::move(root));
        SQLPrepareContext context;
        root->Prepare(context);
        // A negative session stands for the fixture's own.
        root->Attach(session < 0 ? sessionId : session);
        root->Exec();
        std::vector<std::string> out;
        while (root->Fetch()) {
            std::string r;
            // The value stores are read for the current row, so they become text before the next
            // Fetch.
            for (int32_t i = 0; i < root->GetNumCols(); ++i) r += (i ? "|" : "") + Text(*root->GetValueStoreAddr(i));
            out.push_back(r);
        }
        return out;
    }
    static SQLRowSourcePtr Fetch(const char* table) { return SQLRowSourcePtr(new SQLRSQDBFetch(table, 0, nullptr)); }
    // Null when the node is not a fetch; ownership stays with p.
    static SQLRSQDBFetch* AsFetch(const SQLRowSourcePtr& p) { return dynamic_cast<SQLRSQDBFetch*>(p.get()); }
    // A reference to column i of the row source (outer level 0).
    static SQLRSSCColumnRef* Col(SQLRowSource& rs, int32_t i, int32_t level = 0) {
        // Level 0 refers to the row source's own row, and -1 inside a subquery to the enclosing
        // row. The caller hands the new node to a list or condition.
        return new SQLRSSCColumnRef(*rs.GetColumnDescriptor(i), i, level);
    }
    static pSQLRSSCValueExprList* L(SQLRSSCValueExpr* e) {
        // Comparison sides are row values, so even a single expression needs a list.
        auto* l = new pSQLRSSCValueExprList;
        l->Append(e);
        return l;
    }
    // Tests pass 0 for equality and 2 for less-than.
    static SQLRSSCSearchCond* Cmp(SQLRSSCValueExpr* l, int op, SQLRSSCValueExpr* r) {
        return new SQLRSSCComparison(L(l), L(r), op);
    }
};

}  // namespace qx
