// Shapes that once ran far slower than SQLite, through the driver server's
// SQL-packet request (ours: the differential test's tree of the shape,
// prepared, executed and fetched to the end over a socketpair, every row
// decoded), against SQLite running the SQL the shape was found as on the
// same rows in this process (base: the dump loaded into a file database
// with the driver's collations, the query stepped to its last row). The
// rows are the dumps' of tests/sqlnet/diff/slow; the differential test
// checks the answers (DifferentialSlow), here the number of rows must agree.
//
// q2: a filter over LEFT(LEFT(b, b), b) with a correlated IN, LIKEs and a
//     row comparison with NULL, DISTINCT and a sort above.
// q3: a correlated COUNT over b RIGHT JOIN c per row of a RIGHT JOIN b,
//     whose filter has a conjunct that reads only the outer row.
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
        char path[] = "/tmp/sqlslow_XXXXXX";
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

void Ours(benchmark::State& state, const char* name) {
    std::string error;
    const zd::Case c = zd::SlowShape(ZELK_DIFF_SLOW_DIR, name, error);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    const long want = Lite(name).Rows();
    zd::Server server(c.tables);
    if (!server.ok()) return state.SkipWithError(server.failure().c_str());
    long rows = 0;
    for (auto _ : state) {
        const zd::Answer a = server.Tree(c);
        if (a.error || a.crashed) return state.SkipWithError(("the server: " + a.text).c_str());
        rows = static_cast<long>(a.rows.size());
    }
    if (rows != want)
        state.SkipWithError((std::to_string(rows) + " rows, SQLite's " + std::to_string(want)).c_str());
}

void Base(benchmark::State& state, const char* name) {
    Lite lite(name);
    long rows = 0;
    for (auto _ : state) rows = lite.Rows();
    if (rows < 0) state.SkipWithError("SQLite refused the query");
}

}  // namespace

BENCHMARK_CAPTURE(Ours, slow_q2, "q2")->Name("ours_slow_q2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, slow_q2, "q2")->Name("base_slow_q2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, slow_q3, "q3")->Name("ours_slow_q3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Base, slow_q3, "q3")->Name("base_slow_q3")->Unit(benchmark::kMillisecond);
