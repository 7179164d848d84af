// Rows per second of statements over 10^5 rows: through the driver
// server's SQL-packet request over a socketpair (ours: prepare, attach,
// execute, fetches of the argument's number of rows, destroy; every value
// of every row decoded from the replies, the SELECT's into a client's row
// record), against the same SQL prepared and stepped by SQLite on the same
// database file in this process (base: every column read from each row,
// the SELECT's into the same row record; its argument only pairs it with
// ours).
//
// select_4_columns: a 4-column SELECT, which the database runs.
// group_by: GROUP BY with COUNT(*) and SUM over 10^3 or 10^4 groups, and
// order_by_text: ORDER BY of every row on a text column: here the SQL
// layer does the work itself. The database cannot take it: the SUM's
// argument and the sort key are expressions (t_id + 0, t_name || ''), which
// the query processor does not compute, so the grouping and the sort stay
// with the layer's operators; SQLite runs the same expressions.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbssql.h"
#include "dbsclient/dd_builder.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "support/installation.h"

namespace {

namespace p = zt::sqlp;
using namespace zt::sqlt;

constexpr int kRows = 100000;
const char* kTable =
    "table ttbnc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn id long\ncolumn name string 10\n"
    "column amount double\ncolumn grp long\ncolumn grp3 long\ncolumn grp4 long\nindex 1 unique id\n";
const char* kSelect = "SELECT t_id, t_name, t_amount, t_grp FROM ttbnc001000";

// The server with session 1, the table made and filled; empty error text
// when all went well.
struct Setup {
    zt::Installation root{zt::Installation::USERS};
    zt::DbsClient c;
    int32_t session = 0;
    std::string error;

    Setup() {
        c = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server",
                                      root.env({"CHKPNT=0", "USE_LOGFILE"}));
        c.init(zt::InitArgs{});
        int32_t err = c.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
        session = err ? 0 : c.open_session("bench").id;
        if (!err && session > 0) err = c.errno_only(zt::dbsclient::dd_encode_request8(kTable, session));
        if (!err && session > 0) err = c.table(session, "ttbnc001", 0, 4).err;
        if (err || session <= 0) {
            error = "set-up: errno " + std::to_string(err) + ", session " + std::to_string(session);
            return;
        }
        sqlite3* db = open();
        if (!db) return;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO ttbnc001000 (t_Refcntd, t_Refcntu, t_id, t_name, t_amount, t_grp, t_grp3, t_grp4) "
                           "VALUES (0, 0, ?, ?, ?, ?, ?, ?)",
                           -1, &st, nullptr);
        for (int i = 0; i < kRows && st; ++i) {
            std::string name = "n" + std::to_string((static_cast<int64_t>(i) * 7919) % 99991);
            sqlite3_bind_int(st, 1, i);
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 3, i * 0.25);
            sqlite3_bind_int(st, 4, i % 10);
            sqlite3_bind_int(st, 5, static_cast<int>((static_cast<int64_t>(i) * 7919) % 1000));  // groups in no order
            sqlite3_bind_int(st, 6, static_cast<int>((static_cast<int64_t>(i) * 7919) % 10000));
            if (sqlite3_step(st) != SQLITE_DONE) error = sqlite3_errmsg(db);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~Setup() {
        c.detach();
        c.finish();
    }
    // Opened as the server's driver opens its connection: no mutexes (one
    // thread uses it), the file already in WAL mode.
    sqlite3* open() {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(root.file("db/grp1.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite_register_collations(db) != 0) {
            error = "cannot open the database file";
            sqlite3_close(db);
            return nullptr;
        }
        return db;
    }
};

Setup& setup() {
    static Setup* s = new Setup;  // one server for both cases
    return *s;
}

std::string request(const std::vector<zt::SqlTokens>& packets) {
    zt::SqlTokens r;
    for (const zt::SqlTokens& x : packets) r.add(x);
    return r.bytes;
}

// A client's row record of the SELECT's four columns.
struct Row {
    int32_t id;
    char name[11];
    double amount;
    int32_t grp;
};
void CopyName(Row& row, const char* name, size_t bytes) {
    const size_t k = bytes < 10 ? bytes : 10;
    if (name) memcpy(row.name, name, k);
    row.name[name ? k : 0] = 0;
}

// Rows of one run of the statement through the SQL request, each row's
// values (of the column kinds, as DecodeSqlRows reads them) decoded and
// handed to use; -1 on a diagnostic or a reply that does not decode.
template <class Use>
int64_t run_tree(zt::DbsClient& c, int32_t session, int32_t id, int32_t batch, const zt::SqlTokens& tree,
                 const std::string& kinds, Use use) {
    std::string next = request({p::Prepare(id, tree), p::Attach(id, session), p::Exec(id), p::Fetch(id, batch)});
    const std::string more = request({p::Fetch(id, batch)});
    int64_t rows = 0;
    std::string reply;  // one receive buffer for the statement's replies
    std::vector<zt::SqlValue> values(kinds.size());
    for (;;) {
        bool end = false;
        try {
            c.sql_packet(next, reply);
            std::vector<zt::SqlReply> replies = zt::DecodeSqlReplies(reply);
            end = replies.empty();
            for (const zt::SqlReply& r : replies) {
                if (r.token == 29) return -1;
                if (r.token == 200) {
                    size_t pos = 0;
                    for (int32_t k = 0; k < r.count; k++) {
                        pos = zt::DecodeSqlRow(r.rows, pos, kinds, values.data(), rows == 0);
                        use(values.data());
                        rows++;
                    }
                }
                end = end || r.token == 201;
            }
        } catch (...) {
            return -1;
        }
        if (end) break;
        next = more;
    }
    c.sql_packet(request({p::Stmt(id, 20)}));
    return rows;
}

// Each value read as the SQLite side reads it: a text's length, a number.
int64_t read_values(zt::DbsClient& c, int32_t session, int32_t id, int32_t batch, const zt::SqlTokens& tree,
                    const std::string& kinds) {
    int64_t sum = 0;
    int64_t n = run_tree(c, session, id, batch, tree, kinds, [&](const zt::SqlValue* v) {
        for (size_t k = 0; k < kinds.size(); k++) {
            if (v[k].null) continue;
            if (v[k].kind == 's') {
                benchmark::DoNotOptimize(v[k].s.data());
                sum += static_cast<int64_t>(v[k].s.size());
            } else sum += v[k].kind == 'd' ? static_cast<int64_t>(v[k].d) : v[k].i;
        }
    });
    benchmark::DoNotOptimize(sum);
    return n;
}

int64_t run_select(zt::DbsClient& c, int32_t session, int32_t id, int32_t batch) {
    Row row;
    return run_tree(c, session, id, batch, Project(false, {Col(0, 0), Col(0, 1), Col(0, 2), Col(0, 3)}, Table("ttbnc001", 0)),
                    "isdi", [&](const zt::SqlValue* v) {
                        row.id = static_cast<int32_t>(v[0].i);
                        CopyName(row, v[1].null ? nullptr : v[1].s.data(), v[1].s.size());
                        row.amount = v[2].d;
                        row.grp = static_cast<int32_t>(v[3].i);
                        benchmark::DoNotOptimize(row);
                    });
}

// Every row of the SQL read as SQLite hands it out; the row count.
int64_t lite_rows(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
    int64_t n = 0, sum = 0;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int k = 0; k < columns; k++) {
            if (sqlite3_column_type(st, k) == SQLITE_TEXT) {
                benchmark::DoNotOptimize(sqlite3_column_text(st, k));
                sum += sqlite3_column_bytes(st, k);
            } else {
                sum += sqlite3_column_int(st, k);
            }
        }
        n++;
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    return n;
}

// Columns of the table in the tree: 0 id, 1 name, 2 amount, 3 grp, 4 grp3,
// 5 grp4.
zt::SqlTokens group_tree(int keyColumn) {
    const zt::SqlTokens sumArg = Binary(500, Col(0, 0), Int(0));
    return Group({{keyColumn, -1}}, {{60, keyColumn, -1, {}}, {61, 0, 0, {}}, {65, 0, 0, sumArg}}, Table("ttbnc001", 0));
}
const char* group_sql(int groups) {
    return groups == 1000 ? "SELECT t_grp3, COUNT(*), SUM(t_id + 0) FROM ttbnc001000 GROUP BY t_grp3"
                          : "SELECT t_grp4, COUNT(*), SUM(t_id + 0) FROM ttbnc001000 GROUP BY t_grp4";
}

void ours_group_by(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    const int groups = static_cast<int>(state.range(0));
    const zt::SqlTokens tree = group_tree(groups == 1000 ? 4 : 5);
    int32_t id = 100000;
    for (auto _ : state) {
        int64_t n = read_values(s.c, s.session, id++, 10000, tree, "???");
        if (n != groups) return state.SkipWithError(("groups: " + std::to_string(n)).c_str());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void base_group_by(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    sqlite3* db = s.open();
    if (!db) return state.SkipWithError(s.error.c_str());
    const int groups = static_cast<int>(state.range(0));
    for (auto _ : state)
        if (lite_rows(db, group_sql(groups)) != groups) return state.SkipWithError("wrong groups");
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void ours_order_by_text(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    const zt::SqlTokens tree =
        Sort({{0, -1, false}}, Project(false, {Binary(510, Col(0, 1), Str("")), Col(0, 0)}, Table("ttbnc001", 0)));
    int32_t id = 200000;
    for (auto _ : state) {
        int64_t n = read_values(s.c, s.session, id++, 10000, tree, "??");
        if (n != kRows) return state.SkipWithError(("rows: " + std::to_string(n)).c_str());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void base_order_by_text(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    sqlite3* db = s.open();
    if (!db) return state.SkipWithError(s.error.c_str());
    for (auto _ : state)
        if (lite_rows(db, "SELECT t_name || '', t_id FROM ttbnc001000 ORDER BY 1") != kRows)
            return state.SkipWithError("short result");
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void ours_select_4_columns(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    int32_t id = 1;
    for (auto _ : state) {
        int64_t n = run_select(s.c, s.session, id++, static_cast<int32_t>(state.range(0)));
        if (n != kRows) return state.SkipWithError(("rows: " + std::to_string(n)).c_str());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void base_select_4_columns(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    sqlite3* db = s.open();
    if (!db) return state.SkipWithError(s.error.c_str());
    // Each row's four values go into a client's row record, as ours are
    // decoded from the reply.
    Row row;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
        int64_t n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            row.id = sqlite3_column_int(st, 0);
            const unsigned char* name = sqlite3_column_text(st, 1);
            CopyName(row, reinterpret_cast<const char*>(name), static_cast<size_t>(sqlite3_column_bytes(st, 1)));
            row.amount = sqlite3_column_double(st, 2);
            row.grp = sqlite3_column_int(st, 3);
            benchmark::DoNotOptimize(row);
            n++;
        }
        sqlite3_finalize(st);
        if (n != kRows) return state.SkipWithError("short result");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(ours_select_4_columns)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(base_select_4_columns)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_group_by)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(base_group_by)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_order_by_text)->Unit(benchmark::kMillisecond);
BENCHMARK(base_order_by_text)->Unit(benchmark::kMillisecond);

}  // namespace
