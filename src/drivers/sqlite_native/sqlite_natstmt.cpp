// The SQLite native statement: prepare, bind the parameters by their value
// types, step, and write each row's columns into the defined value stores.
// A schema change that SQLite cannot absorb asks the fetch for a new text.
#include <sqlite3.h>

#include <cstring>

#include "dbs/session/dbs_session.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "drivers/sqlite_native/sqlite_native.h"
#include "sql/common/sqlexception.h"
#include "sql/native/sqlnatfactory.h"
#include "sql/native/sqlnatstmt.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"

namespace {

// "QP999" with the driver code of the SQLite result and SQLite's message.
[[noreturn]] void Fail(sqlite3* db, int rc) {
    // SQLite keeps the message of the latest call on the connection, so Fail must run before
    // another call on the same connection replaces it.
    throw SQLException("QP999", sq_errno(db, rc, 107), String(sqlite3_errmsg(db)));
}

// The expected order is Prepare, BindParameters, DefineOutput, Execute, then Fetch until it
// returns 0. The pending field links Execute and Fetch.
class SQLiteNatStmt : public SQLRSNatStmt {
public:
    explicit SQLiteNatStmt(sqlite3* db) : db(db) {}
    ~SQLiteNatStmt() override { sqlite3_finalize(st); }

    void Prepare(const char* text) override {
        // Finalizing a null statement does nothing, so the first Prepare needs no test. Clearing
        // st keeps the destructor from finalizing the old statement again if the new text fails.
        sqlite3_finalize(st);
        st = nullptr;
        pending = 0;
        int rc = sq_prepare_one(db, text, &st);
        if (rc != SQLITE_OK) Fail(db, rc);
    }

    void BindParameters(Array<SQLParameter*>& parameters) override {
        assert(st);
        // SQLite rejects binding to a statement that is still being stepped, so the reset comes
        // first. A reset keeps old bindings, which is why they are cleared separately.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        // SQLite numbers parameters from 1, so element 0 goes to index 1.
        for (int32_t i = 0; i < parameters.Count(); i++) Bind(i + 1, (*parameters.At(i))->Value());
    }

    void DefineOutput(Array<ColumnDescriptor>& descriptors, Array<SQLValueStore*>& targets) override {
        // The three arrays run in parallel and are rebuilt together. The targets are the caller's
        // stores, held by pointer, and must outlive the fetches.
        types.Clear();
        depths.Clear();
        this->targets.Clear();
        for (int32_t i = 0; i < descriptors.Count(); i++) {
            types.Append(descriptors.At(i)->type);
            depths.Append(descriptors.At(i)->type == ZSQL_ML_STRING ? 1 : descriptors.At(i)->depth);
            this->targets.Append(*targets.At(i));
        }
    }

    void Execute() override {
        assert(st);
        sqlite3_reset(st);
        // The first step happens here, so run-time errors show up in Execute and the first row
        // already waits for Fetch.
        int rc = sqlite3_step(st);
        if (rc == SQLITE_SCHEMA) throw SQLExReprepareRequested(String("database schema changed"));
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(db, rc);
        pending = rc == SQLITE_ROW ? 1 : 2;
    }

    int Fetch() override {
        if (!st || pending == 0) return 0;
        if (pending == 2) return 0;
        if (pending == 3) {
            // With two rows, the first Fetch takes the row from Execute, the second steps to the
            // next, and the third meets SQLITE_DONE and returns 0.
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) return pending = 2, 0;
            if (rc != SQLITE_ROW) Fail(db, rc);
        }
        pending = 3;  // the next Fetch steps first
        // An array buffer takes as many columns as it has elements.
        const int n = sqlite3_column_count(st);
        // Columns are counted apart from targets: depths 1, 3, 1 read column 0, columns 1 to 3,
        // then column 4.
        int column = 0;
        for (int32_t i = 0; i < targets.Count() && column < n; i++) {
            const int32_t depth = *depths.At(i);
            SQLValueStore& out = **targets.At(i);
            if (depth <= 1) {
                Read(column++, *types.At(i), out);
                continue;
            }
            out.SetArray(uint32_t(depth));
            for (int32_t k = 0; k < depth && column < n; k++) Read(column++, *types.At(i), out.GetElement(uint32_t(k)));
        }
        return 1;
    }

    void Break() override {
        // The reset ends the running read but keeps the statement prepared. Fetch then returns 0
        // until the next Execute.
        if (st) sqlite3_reset(st);
        pending = 0;
    }

private:
    void Bind(int i, const SQLValueStore& v) {
        int rc;
        // Null is tested before the type, so a null of any type can be bound.
        if (v.IsNull()) {
            rc = sqlite3_bind_null(st, i);
        } else {
            switch (v.GetType()) {
            case ZSQL_INTEGER:
            case ZSQL_DATE:
            case ZSQL_INTERVAL_DAYS: rc = sqlite3_bind_int(st, i, v.GetInteger()); break;
            case ZSQL_TIMESTAMP:
            case ZSQL_INTERVAL_SECONDS: rc = sqlite3_bind_int64(st, i, v.GetTimestamp()); break;
            case ZSQL_REAL: rc = sqlite3_bind_double(st, i, v.GetReal()); break;
            case ZSQL_STRING:
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the store may change after the
                // call.
                rc = sqlite3_bind_text(st, i, v.GetString(), int(v.GetLength()), SQLITE_TRANSIENT);
                break;
            case ZSQL_RAW:
            case ZSQL_BLOB: rc = sqlite3_bind_blob(st, i, v.GetBytes(), int(v.GetLength()), SQLITE_TRANSIENT); break;
            default: throw SQLExUnsupported(String("value type not bindable in SQLite"));
            }
        }
        if (rc != SQLITE_OK) Fail(db, rc);
    }

    void Read(int i, int type, SQLValueStore& out) {
        // The type must be asked before a column is read, since a conversion can make it
        // undefined. Without this test a NULL integer would read as 0.
        if (sqlite3_column_type(st, i) == SQLITE_NULL) {
            out.SetType(type);
            out.SetNull();
            return;
        }
        switch (type) {
        case ZSQL_INTEGER: out.SetInteger(sqlite3_column_int(st, i)); break;
        case ZSQL_DATE: out.SetDate(sqlite3_column_int(st, i)); break;
        case ZSQL_INTERVAL_DAYS: out.SetIntervalDays(sqlite3_column_int(st, i)); break;
        case ZSQL_TIMESTAMP: out.SetTimestamp(sqlite3_column_int64(st, i)); break;
        case ZSQL_INTERVAL_SECONDS: out.SetIntervalSeconds(sqlite3_column_int64(st, i)); break;
        case ZSQL_REAL: out.SetReal(sqlite3_column_double(st, i)); break;
        case ZSQL_RAW:
        case ZSQL_BLOB: {
            const void* b = sqlite3_column_blob(st, i);
            const int n = sqlite3_column_bytes(st, i);
            if (type == ZSQL_RAW)
                out.SetRaw(uint32_t(n), b);
            else
                out.SetBlob(uint32_t(n), b);
            break;
        }
        default: {
            // The text is fetched before its length, because the conversion to UTF-8 can change
            // the byte count.
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            const int n = sqlite3_column_bytes(st, i);
            out.SetString(uint32_t(n), t ? t : "");
        }
        }
    }

    // Borrowed: the destructor finalizes the statement but leaves the connection open, so the
    // connection must outlive this object.
    sqlite3* db;
    sqlite3_stmt* st = nullptr;
    int pending = 0;  // 0 not executed, 1 a row waits, 2 done, 3 step before the next row
    Array<int> types;
    Array<int32_t> depths;
    Array<SQLValueStore*> targets;
};

SQLRSNatStmt* CreateForSession(dbs_session* session) {
    // Without a session or its connection the creator returns null instead of a statement.
    sq_conn* c = session ? sq_conn_of(session) : nullptr;
    return c ? new SQLiteNatStmt(c->db) : nullptr;
}

}  // namespace

SQLRSNatStmt* sqlite_native_stmt(sqlite3* db) { return new SQLiteNatStmt(db); }

void sqlite_native_register(void) {
    SQLRSNatSetStmtCreator(CreateForSession);
    SQLRSNatSetStatementFactory(sqlite_native_factory());
}
