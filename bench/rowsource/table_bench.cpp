// project_table: a projection of three expressions (i1 + i2, i1 * 2, i2)
// over 10^6 rows of a SQLite table read by the table leaf through the
// driver in process (its array fills, the row image's integers), against
// the same SELECT prepared and stepped by SQLite on the same connection,
// its two columns read into value stores and the expressions computed by
// hand. The ratio is the cost of the leaf, the driver's fills and the
// projection over SQLite's own stepping.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/vmc/vmc_init.h"
#include "sql/common/sqllogger.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/qdb/sqlrsqdbfetch.h"
#include "sql/rowsource/sqlrsproject.h"
#include "support/dbsclient/dd_builder.h"
#include "support/installation.h"

namespace {

// Sets both the number of rows the fill inserts and the divisor of ns_per_row, so changing it here
// keeps the two in step.
const int64_t kTableRows = 1000000;

// The driver in process with one session and the table ttbpr001 (id, i1,
// i2) filled; error text empty when all went well.
struct Table {
    zt::Installation root;
    // The driver descriptor is given a pointer to this member, so it has to outlive every use of
    // the driver.
    dbs_logon_group group = {};
    dbs_session session = {};
    int32_t sessionId = 0;
    sq_conn* conn = nullptr;
    std::string selectText;
    std::string error;

    // Each failing step records a short word in error and returns, leaving later members at their
    // defaults; the benchmarks therefore test error before they touch conn or selectText.
    Table() {
        setenv("QHV", root.path().c_str(), 1);
        VMCload_nls_table(nullptr);
        dbs_dd_svc = dbs_dd_svc_default;
        dbs_server_flags = DBS_FLAGS_START;
        VMCset_store_mode(VMC_STORE_CLASSIC);
        sqlite_driver_register(&dbs_desc);
        snprintf(group.name, sizeof group.name, "bench");
        dbs_desc.caps.logon_group = &group;
        session.flags = DBS_SES_OPEN | DBS_SES_LOGGED_ON;
        // The id is kept twice: in the session itself, and in sessionId, which the benchmark later
        // hands to Attach so that the tree runs on this session.
        sessionId = dbs_session_id_add(&session);
        session.session_id = sessionId;
        if (sq_conn_open(&session) != 0) {
            error = "connection";
            return;
        }
        conn = sq_conn_of(&session);
        const std::string text =
            "table ttbpr001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn id long\ncolumn i1 long\ncolumn i2 long\n"
            "index 1 unique id\n";
        std::vector<uint8_t> bytes = zt::dbsclient::dd_request8(text, 1);
        // The source holds a pointer into bytes, not a copy, so bytes must stay alive and
        // unresized until dbs_ddinfo_read has returned.
        dbs_mem_source m{bytes.data(), int32_t(bytes.size())};
        dbs_byte_source src = dbs_mem_source_of(&m);
        dbs_ddinfo info;
        if (dbs_ddinfo_read(&src, &info) != 0) {
            error = "dictionary";
            return;
        }
        int r = dbs_ddinfo_install(nullptr, &info);
        dbs_ddinfo_free(&info);
        // A failed install skips the lookup and leaves dd null, so both failures end in the same
        // "table" error.
        dbs_dd* dd = r == 0 ? dbs_dd_find_local(0, "ttbpr001") : nullptr;
        if (!dd || sq_create_table(conn, dd, sq_table_name(dd)) != 0) {
            error = "table";
            return;
        }
        // The SQL text is built from the names the driver uses in the database, which need not
        // equal the dictionary names.
        const std::string t = sq_table_name(dd), id = dbs_dd_find_column(dd, "id")->db_name,
                          i1 = dbs_dd_find_column(dd, "i1")->db_name, i2 = dbs_dd_find_column(dd, "i2")->db_name;
        // The recursion yields n from 0 to kTableRows - 1, and both values stay within 0 to 999.
        // Row n = 1, for example, gets i1 = 7919 % 1000 = 919 and i2 = 104729 % 1000 = 729.
        const std::string fill = "INSERT INTO " + t + "(" + id + "," + i1 + "," + i2 +
                                 ") WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < " +
                                 std::to_string(kTableRows - 1) + ") SELECT n, (n * 7919) % 1000, (n * 104729) % 1000 FROM k";
        if (sqlite3_exec(conn->db, fill.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) error = "fill";
        selectText = "SELECT " + i1 + "," + i2 + " FROM " + t;
    }
};
Table& Data() {
    // Built on the first call and shared by both benchmarks, which call this ahead of their timed
    // loops, so the fill is not measured. The object is never deleted and stays valid until the
    // process ends.
    static Table* t = new Table;
    return *t;
}

SQLRSSCColumnRef* Col(SQLRowSource& rs, int32_t i) { return new SQLRSSCColumnRef(*rs.GetColumnDescriptor(i), i, 0); }

void ours_project_table(benchmark::State& state) {
    Table& d = Data();
    if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
    SQLLogger::Instance()->flags = 0;
    SQLRowSourcePtr f(new SQLRSQDBFetch("ttbpr001", 0, nullptr));
    // Taken before f is moved into the projection: the move passes on ownership but leaves the row
    // source where it is, so the reference serves to build the column expressions.
    SQLRowSource& t = *f;
    auto* list = new SQLRSSCValueExprRefPtrList;
    // Positions count from 0 with id first, so 1 is i1 and 2 is i2.
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCAdd(Col(t, 1), Col(t, 2))));
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCMultiply(Col(t, 1), new SQLRSSCIntegerConst(2))));
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(t, 2)));
    // The optimizer takes over the tree and returns the root to use, so everything after this goes
    // through root.
    SQLRowSourcePtr root = SQLOptimizeRowSource(SQLRowSourcePtr(new SQLRSProject(std::move(f), list, 0)));
    SQLPrepareContext ctx;
    root->Prepare(ctx);
    // Prepare and Attach run once, outside the timing; each iteration repeats just Exec, the
    // fetches and Break.
    root->Attach(d.sessionId);
    int64_t total = 0;
    for (auto _ : state) {
        root->Exec();
        while (root->Fetch())
            total += root->GetValueStoreAddr(0)->GetInteger() + root->GetValueStoreAddr(1)->GetInteger() +
                     root->GetValueStoreAddr(2)->GetInteger();
        root->Break();
    }
    root->Close();
    benchmark::DoNotOptimize(total);
    // Rate and invert together give elapsed time divided by rows: 2 iterations taking 0.1 s are
    // 0.1 / 2,000,000, or 50 ns a row.
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kTableRows),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void base_project_table(benchmark::State& state) {
    Table& d = Data();
    if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(d.conn->db, d.selectText.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return state.SkipWithError("prepare");
    SQLValueStore a, b, sum, twice, two;
    two.SetInteger(2);
    int64_t total = 0;
    for (auto _ : state) {
        // Rewinds the statement so that each iteration steps through the whole table again; it is
        // prepared only once.
        sqlite3_reset(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            a.SetInteger(sqlite3_column_int(st, 0));
            b.SetInteger(sqlite3_column_int(st, 1));
            SQLValueStore::Add(a, b, sum);
            // Multiplying as unsigned makes an overflow wrap instead of being undefined.
            twice.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(a.GetInteger()) *
                                                  static_cast<uint32_t>(two.GetInteger())));
            // Adds the same three outputs as the tree does; for i1 = 919 and i2 = 729 that is 1648
            // + 1838 + 729 = 4215.
            total += sum.GetInteger() + twice.GetInteger() + b.GetInteger();
        }
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(total);
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kTableRows),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(ours_project_table)->Unit(benchmark::kMillisecond);
BENCHMARK(base_project_table)->Unit(benchmark::kMillisecond);
