// The slow-query cases (diff_slow_shapes.h), on two roads:
// - server: through the driver server's SQL-packet request (the
//   differential test's tree of the shape, prepared, executed and fetched
//   to the end over a socketpair, every row decoded), where the fetches
//   hand what they can to the database;
// - layer: the same tree read by the network agent's tree reader in this
//   process over in-memory leaves with the dump's rows, which take no
//   push-down, so every join, filter and subquery runs in the SQL layer;
//   read, optimised and prepared once, then executed and fetched to the end;
// each against SQLite running the SQL the shape was found as on the same
// rows in this process (base: the dump loaded into a file database with the
// driver's collations, the query stepped to its last row). The rows are the
// dumps' of tests/sqlnet/diff/slow; the differential test checks the
// answers (DifferentialSlow); here the server's rows must be those of the
// dump's query in SQLite, the layer's as many, else the case fails.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "diff_run.h"
#include "diff_slow_shapes.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "sql/common/sqlexception.h"
#include "sqlnet/sqlcreatepending.h"
#include "sqlnet/sqlnetagentstatement.h"
#include "sqlnet/sqltokenstring.h"
#include "support/memrowsource/memrowsource.h"
#include "../sql_null_logger.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The dump of a shape in a file database of its own, with its query.
class Lite {
public:
    explicit Lite(const std::string& name) {
        char path[] = "/tmp/sqlcases_XXXXXX";
        close(mkstemp(path));
        file = path;
        query = ReadFile(std::string(ZELK_DIFF_SLOW_DIR) + "/" + name + "_query.sql");
        const std::string dump = ReadFile(std::string(ZELK_DIFF_SLOW_DIR) + "/" + name + "_tables.sql");
        ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite_register_collations(db) == 0 &&
             sqlite3_exec(db, dump.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && !query.empty();
    }
    ~Lite() {
        sqlite3_close(db);
        unlink(file.c_str());
    }
    // The rows of the query; -1 on an error.
    long Rows() {
        sqlite3_stmt* st = nullptr;
        if (!ok || sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) != SQLITE_OK) return -1;
        long rows = 0;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); i++) benchmark::DoNotOptimize(sqlite3_column_text(st, i));
            rows++;
        }
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? rows : -1;
    }

private:
    sqlite3* db = nullptr;
    std::string file, query;
    bool ok = false;
};

// The tables the tree reader's leaves read (the layer road's case).
const std::vector<zd::Table>* g_tables = nullptr;

}  // namespace

// The reader's table leaf: the case's table of that name, in memory, with
// the record time (0) as its last column.
SQLRowSourcePtr SQLNetCreateTableLeaf(const char name[9], int32_t, const IndexHint*) {
    for (const zd::Table& t : *g_tables) {
        if (t.name != name) continue;
        std::vector<int> types;
        for (const zd::Column& c : t.columns)
            types.push_back(c.kind == "string" ? ZSQL_STRING : c.kind == "double" ? ZSQL_REAL : ZSQL_INTEGER);
        types.push_back(ZSQL_TIMESTAMP);
        MemRowSource* leaf = new MemRowSource(types);
        for (const std::vector<zd::Value>& row : t.rows) {
            std::vector<MemCell> cells;
            for (size_t i = 0; i < row.size(); i++) {
                const zd::Value& v = row[i];
                std::string text = v.text;
                text.resize(static_cast<size_t>(t.columns[i].width), ' ');
                cells.push_back(v.null     ? MemCell::Null()
                                : v.isText ? MemCell(text.c_str())
                                : t.columns[i].kind == "double" ? MemCell::Real(v.num)
                                                                : MemCell(static_cast<int32_t>(v.num)));
            }
            cells.push_back(MemCell(0));
            leaf->AddRow(cells);
        }
        return SQLRowSourcePtr(leaf);
    }
    throw SQLException("QP513", 513, String("Table ") + String(name) + String(" has no schema"));
}

namespace {

void Layer(benchmark::State& state, const char* name) {
    BenchSqlLogger()->flags = 0;
    std::string error;
    const zd::Case c = zd::SlowShape(ZELK_DIFF_SLOW_DIR, name, error);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    const long want = Lite(name).Rows();
    g_tables = &c.tables;
    const std::string bytes = zd::TreeBytes(c.tree, c.tables, c.params);
    SQLTokenString request(static_cast<int32_t>(bytes.size()), bytes.data());
    long rows = 0;
    try {
        SQLNetAgentStatement statement(0, request);
        statement.Optimize();
        statement.Prepare(1);
        for (const zd::Param& p : c.params) {
            // the cases' parameters are NULL integers
            if (!p.value.null || p.type.type != zd::I) return state.SkipWithError("a parameter not a NULL integer");
            SQLValueStore v;
            v.SetInteger(0);
            v.SetNull();
            statement.BindParam(p.id, v);
        }
        for (auto _ : state) {
            rows = 0;
            statement.Exec();
            while (statement.Fetch()) rows++;
            statement.Break();
        }
    } catch (const SQLException& x) {
        return state.SkipWithError(x.GetMessage().c_str());
    }
    if (rows != want)
        state.SkipWithError((std::to_string(rows) + " rows, SQLite's " + std::to_string(want)).c_str());
}

void Ours(benchmark::State& state, const char* name) {
    std::string error;
    const zd::Case c = zd::SlowShape(ZELK_DIFF_SLOW_DIR, name, error);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    const long want = Lite(name).Rows();
    zd::Server server(c.tables);
    if (!server.ok()) return state.SkipWithError(server.failure().c_str());
    zd::Answer got;
    for (auto _ : state) {
        got = server.Tree(c);
        if (got.error || got.crashed) return state.SkipWithError(("the server: " + got.text).c_str());
    }
    const long rows = static_cast<long>(got.rows.size());
    if (rows != want)
        return state.SkipWithError((std::to_string(rows) + " rows, SQLite's " + std::to_string(want)).c_str());
    const std::string query = zd::SlowQuery(ZELK_DIFF_SLOW_DIR, name, c.tables, error);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    std::vector<std::pair<int, bool>> ordered;
    for (const zd::SortSpec& k : c.tree.sort) ordered.push_back({k.column, k.descending});
    const std::string diff = zd::Compare(server.Reference(query, c.tree.cols), got, ordered, c.tree.cols);
    if (!diff.empty()) state.SkipWithError(diff.c_str());
    state.counters["rows"] = static_cast<double>(rows);
}

void Base(benchmark::State& state, const char* name) {
    Lite lite(name);
    long rows = 0;
    for (auto _ : state) rows = lite.Rows();
    if (rows < 0) state.SkipWithError("SQLite refused the query");
}

}  // namespace

// Each road's case beside its own run of the baseline.
BENCHMARK_CAPTURE(Ours, server_q1, "q1")->Name("ours_server_q1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, server_q1, "q1")->Name("base_server_q1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Layer, layer_q1, "q1")->Name("ours_layer_q1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, layer_q1, "q1")->Name("base_layer_q1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, server_q2, "q2")->Name("ours_server_q2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, server_q2, "q2")->Name("base_server_q2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Layer, layer_q2, "q2")->Name("ours_layer_q2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, layer_q2, "q2")->Name("base_layer_q2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, server_q3, "q3")->Name("ours_server_q3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, server_q3, "q3")->Name("base_server_q3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Layer, layer_q3, "q3")->Name("ours_layer_q3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, layer_q3, "q3")->Name("base_layer_q3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, server_q4, "q4")->Name("ours_server_q4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, server_q4, "q4")->Name("base_server_q4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Layer, layer_q4, "q4")->Name("ours_layer_q4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, layer_q4, "q4")->Name("base_layer_q4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, server_q5, "q5")->Name("ours_server_q5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, server_q5, "q5")->Name("base_server_q5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Layer, layer_q5, "q5")->Name("ours_layer_q5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, layer_q5, "q5")->Name("base_layer_q5")->Unit(benchmark::kMillisecond);
