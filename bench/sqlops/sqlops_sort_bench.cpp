// Sort, grouping, DISTINCT and UNION over in-memory rows, in rows per
// second, against the standard library doing the same work on the same rows
// (std::stable_sort, std::unordered_map, std::unordered_set) and against
// SQLite running the same query on a file database with a small page cache.
// The sort of multibyte texts orders by the layer's collation on both
// sides; DISTINCT and UNION against std::unordered_set read their keys from
// the same leaf as ours, row by row through its value store.
// Each case runs at the default buffer cache (71 rows, past which rows go to
// the temporary file) and with a cache that holds every row. Arguments are
// named where the cases are registered.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../sql_null_logger.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/vmc/uni_bridge.h"
#include "sql/common/sqllogger.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlrsunion.h"
#include "support/memrowsource/memrowsource.h"

namespace {

// Run first in the Ours cases, before a tree is built. The flags belong to a logger that outlives
// the case, and nothing here sets them back.
void QuietLogger() { BenchSqlLogger()->flags = 0; }

// The kind decides the column layout of Leaf, the column of the SQLite table that takes the NULLs,
// and the comparison in StdSort.
enum Kind { INT_KEY, STR_KEY, MB_KEY, TWO_KEYS };
// The values are the second argument of the sort cases, cast straight from state.range(1), so
// their order must stay 0 random, 1 sorted, 2 reverse.
enum Order { RANDOM, SORTED, REVERSE };

// The rows of a case: key (10% NULL), a text and a payload.
struct Rows {
    // All vectors run in parallel, one entry per row. The payload is the row's input position.
    std::vector<int32_t> key, payload;
    // 1 marks a NULL key. For the kinds with a text it is the text that becomes NULL; the integer
    // in key keeps its value.
    std::vector<uint8_t> null;
    // Stays empty for INT_KEY, so it may be indexed only for the other kinds.
    std::vector<std::string> text;
};

// A linear congruential step modulo 2^64. The state is the caller's, so one seed gives the same
// rows in each run, and the shift drops the weaker low bits and leaves a value below 2^31.
uint64_t Next(uint64_t& s) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return s >> 33;
}

// Spells v in six characters, dividing by 7 after each. Without wide characters 100 runs through
// 100, 14, 2, 0, 0, 0 and gives "wocaaa". Since 7 is less than 26, neighbouring characters overlap
// enough that different values below 26 * 7^5 = 436982 give different texts, which covers the
// 400000 reached at 100000 rows.
std::string Text(uint64_t v, bool multibyte) {
    std::string t;
    for (int i = 0; i < 6; i++) {
        // Positions 1, 3 and 5 are wide, so a multibyte text has 3 + 3 * 4 = 15 bytes.
        if (multibyte && i % 2 == 1) {
            t.push_back(static_cast<char>(0x9B));  // one wide character: 0x9B and three non-zero bytes
            t.push_back(static_cast<char>(0x81));
            t.push_back(static_cast<char>(0x40 + v % 26));
            t.push_back(static_cast<char>(0x41 + (v / 26) % 26));
        } else {
            t.push_back(static_cast<char>('a' + v % 26));
        }
        v /= 7;
    }
    return t;
}

// With distinct = 0 the keys follow the order and about a tenth of the rows are NULL. With
// distinct > 0 the keys are random in 0..distinct-1, whatever the order says, and no row is NULL.
Rows MakeRows(Kind kind, int64_t n, Order order, int64_t distinct = 0, uint64_t seed = 42) {
    Rows r;
    uint64_t s = seed;
    for (int64_t i = 0; i < n; i++) {
        // For n = 1000, SORTED gives 0..999, REVERSE 1000..1, and RANDOM draws from 0..4000, so
        // random keys repeat now and then.
        int64_t v = order == SORTED ? i : order == REVERSE ? n - i : static_cast<int64_t>(Next(s) % (n * 4 + 1));
        // Under RANDOM this is a second draw that replaces the first. Removing either draw would
        // change the keys that a seed produces.
        if (distinct > 0) v = static_cast<int64_t>(Next(s) % static_cast<uint64_t>(distinct));
        r.key.push_back(static_cast<int32_t>(v));
        r.payload.push_back(static_cast<int32_t>(i));
        // The test of distinct comes first, so no number is drawn for NULLs when the distinct
        // count is given.
        r.null.push_back(distinct == 0 && Next(s) % 10 == 0 ? 1 : 0);
        // Two-key rows take their text from v % 97, so at most 97 texts exist and the integer has
        // to settle many ties: keys 5 and 102 share a text.
        if (kind != INT_KEY) r.text.push_back(Text(static_cast<uint64_t>(kind == TWO_KEYS ? v % 97 : v), kind == MB_KEY));
    }
    return r;
}

// Copies the rows into a new leaf that the caller must take over, here through a SQLRowSourcePtr
// or a unique_ptr. INT_KEY gives columns key, payload; the other kinds give text, key, payload,
// and the column numbers in the sort specs and column references rely on this.
MemRowSource* Leaf(Kind kind, const Rows& r) {
    if (kind == INT_KEY) {
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER});
        for (size_t i = 0; i < r.key.size(); i++)
            m->AddRow({r.null[i] ? MemCell::Null() : MemCell(r.key[i]), MemCell(r.payload[i])});
        return m;
    }
    // Text keys: column 0 the text; the 2-key case adds the integer as key 2.
    MemRowSource* m = new MemRowSource({ZSQL_STRING, ZSQL_INTEGER, ZSQL_INTEGER});
    // Text never produces a zero byte, so passing c_str() loses nothing of a multibyte text.
    for (size_t i = 0; i < r.key.size(); i++)
        m->AddRow({r.null[i] ? MemCell::Null() : MemCell(r.text[i].c_str()), MemCell(r.key[i]), MemCell(r.payload[i])});
    return m;
}

// The counter takes the rows of one iteration; the library multiplies by the iterations and
// divides by the time. 200000 rows in 10 iterations over 2 seconds show as 1,000,000 rows per
// second.
void Rate(benchmark::State& state, int64_t rows) {
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// Exec, every row, Break: what one execution of the statement costs.
void RunTree(benchmark::State& state, SQLRowSource& tree, int64_t rows) {
    // Prepared once, outside the timed loop; the same tree is then executed again in each
    // iteration, with Break closing one execution before the next Exec.
    SQLPrepareContext ctx;
    tree.Prepare(ctx);
    int64_t seen = 0;
    for (auto _ : state) {
        tree.Exec();
        while (tree.Fetch()) seen++;
        tree.Break();
    }
    // Gives the fetch count a use, so that the compiler can't drop it as dead.
    benchmark::DoNotOptimize(seen);
    Rate(state, rows);
}

// --- SQLite ------------------------------------------------------------------

// A file database with tables a (the rows) and b (a second set), 71 pages of
// cache and temporary results in files.
class Lite {
public:
    // Loads the rows at SQLite's own cache size and shrinks the cache only afterwards. The setting
    // belongs to the connection, which therefore stays open for the queries. b may be null when
    // the query needs just one table.
    Lite(Kind kind, const Rows& a, const Rows* b) {
        char name[] = "/tmp/sqlops_bench_XXXXXX";
        // mkstemp creates an empty file under a unique name, which SQLite accepts as a new
        // database once the descriptor is closed.
        int fd = mkstemp(name);
        close(fd);
        path = name;
        sqlite3_open(path.c_str(), &db);
        Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA temp_store=FILE;");
        Load("a", kind, a);
        if (b) Load("b", kind, *b);
        Exec("PRAGMA cache_size=71;");
    }
    ~Lite() {
        sqlite3_close(db);
        unlink(path.c_str());
    }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // The columns have no declared type, so SQLite stores integers and texts as they are bound.
    // One transaction around the inserts avoids a commit per row.
    void Load(const char* table, Kind kind, const Rows& r) {
        std::string create = std::string("CREATE TABLE ") + table + "(k, s, p)";
        Exec(create.c_str());
        Exec("BEGIN");
        sqlite3_stmt* st;
        std::string insert = std::string("INSERT INTO ") + table + " VALUES(?, ?, ?)";
        sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
        for (size_t i = 0; i < r.key.size(); i++) {
            bool textKey = kind != INT_KEY;
            // The NULL goes to the column that is sorted on: k for integer keys, s for text keys,
            // where k is bound even if the text is NULL. This mirrors Leaf.
            if (r.null[i] && !textKey) sqlite3_bind_null(st, 1);
            else sqlite3_bind_int(st, 1, r.key[i]);
            // SQLITE_STATIC makes SQLite use the string in place, without a copy. That holds
            // because r outlives the statement and isn't changed while it is loaded.
            if (textKey && !r.null[i]) sqlite3_bind_text(st, 2, r.text[i].data(), static_cast<int>(r.text[i].size()), SQLITE_STATIC);
            else sqlite3_bind_null(st, 2);
            sqlite3_bind_int(st, 3, r.payload[i]);
            sqlite3_step(st);
            // A reset keeps the old bindings, so each pass binds all three parameters anew.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Exec("COMMIT");
    }
    // Runs the query and reads every column of every row.
    int64_t Query(const char* sql) {
        sqlite3_stmt* st;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        // Not a row count but a sink that every value feeds: a text adds its bytes, a number its
        // value, a NULL 0, and each row 1. The row ('wocaaa', 5, 9) adds 6 + 5 + 9 + 1 = 21.
        int64_t n = 0;
        int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < columns; c++) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT) n += sqlite3_column_bytes(st, c);
                else n += sqlite3_column_int(st, c);
            }
            n++;
        }
        sqlite3_finalize(st);
        return n;
    }

private:
    sqlite3* db = nullptr;
    std::string path;
};

// Each iteration goes through Query, which prepares the statement again, so parsing and planning
// are part of the time. The rate is based on the rows passed in, not on the result of the query.
void RunLite(benchmark::State& state, Lite& lite, const char* sql, int64_t rows) {
    int64_t seen = 0;
    for (auto _ : state) seen += lite.Query(sql);
    benchmark::DoNotOptimize(seen);
    Rate(state, rows);
}

// --- sort --------------------------------------------------------------------

void OursSort(benchmark::State& state, Kind kind) {
    QuietLogger();
    int64_t n = state.range(0);
    Rows rows = MakeRows(kind, n, static_cast<Order>(state.range(1)));
    // One more than the number of rows lets all of them fit in the cache; -1 selects the default.
    // It is set before the sort is built and put back to -1 at the end, because the setting is
    // shared with the cases that follow.
    dbs_res.zelk_sql_cacherows = state.range(2) ? static_cast<int32_t>(n + 1) : -1;
    SQLSortSpecList* specs = new SQLSortSpecList();
    specs->Append(SQLSortSpec(0, -1, 0));
    // The second key is column 1 of the leaf, the integer, which orders rows whose texts are
    // equal.
    if (kind == TWO_KEYS) specs->Append(SQLSortSpec(1, -1, 0));
    SQLRSSort sort(SQLRowSourcePtr(Leaf(kind, rows)), specs, 1);
    RunTree(state, sort, n);
    dbs_res.zelk_sql_cacherows = -1;
}

// One row as the standard sort moves it, whole and with its text. The text stays empty for
// INT_KEY.
struct StdRow {
    uint8_t null;
    int32_t key;
    std::string text;
    int32_t payload;
};

// The layer's order of two texts (without NULLs): the classic collation of
// the texts padded with blanks, which weighs character by character and
// decodes the wide ones (VmcMbsPadCmp), then the bytes, the shorter text
// padded with blanks, so that texts equal by collation still order one way.
int CollatedOrder(const std::string& a, const std::string& b) {
    int r = VmcMbsPadCmp(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
    if (r != 0) return r;
    const size_t common = std::min(a.size(), b.size());
    r = a.compare(0, common, b, 0, common);
    if (r != 0) return r;
    const std::string& longer = a.size() > b.size() ? a : b;
    // Reached when the common part is equal; the shorter text counts as blanks from here. For "ab"
    // and "ab\x01" the extra byte is below a blank, so the longer text comes first and the result
    // is 1. The cast matters because a plain char may be signed, and 0x9B would then fall below
    // the blank.
    for (size_t i = common; i < longer.size(); i++)
        if (longer[i] != ' ') return (static_cast<unsigned char>(longer[i]) < ' ') == (a.size() > b.size()) ? -1 : 1;
    return 0;
}

void StdSort(benchmark::State& state, Kind kind) {
    int64_t n = state.range(0);
    Rows rows = MakeRows(kind, n, static_cast<Order>(state.range(1)));
    int64_t seen = 0;
    for (auto _ : state) {
        // Rebuilt in each iteration, since sorting in place would hand the next iteration sorted
        // input. The copying is therefore part of the measured time.
        std::vector<StdRow> v;
        v.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; i++)
            v.push_back({rows.null[i], rows.key[i], kind == INT_KEY ? std::string() : rows.text[i], rows.payload[i]});
        std::stable_sort(v.begin(), v.end(), [kind](const StdRow& a, const StdRow& b) {
            if (a.null != b.null) return b.null != 0;  // NULLs last
            // Two NULLs must compare as equal, or the order would not be a strict weak one as
            // std::stable_sort demands; they keep their input order.
            if (a.null) return false;
            if (kind == INT_KEY) return a.key < b.key;
            int c = kind == MB_KEY ? CollatedOrder(a.text, b.text) : a.text.compare(b.text);
            // Only equal texts of the two-key case get past this line; for the other kinds the
            // text alone decides.
            if (c != 0 || kind != TWO_KEYS) return c < 0;
            return a.key < b.key;
        });
        for (const StdRow& r : v) seen += r.payload;
    }
    benchmark::DoNotOptimize(seen);
    Rate(state, n);
}

void LiteSort(benchmark::State& state, Kind kind) {
    int64_t n = state.range(0);
    Rows rows = MakeRows(kind, n, static_cast<Order>(state.range(1)));
    Lite lite(kind, rows, nullptr);
    // NULLS LAST is needed because SQLite puts NULLs first in an ascending order, while StdSort
    // puts them last. The selected columns match those of the leaf for the kind.
    const char* sql = kind == INT_KEY ? "SELECT k, p FROM a ORDER BY k NULLS LAST"
                      : kind == TWO_KEYS ? "SELECT s, k, p FROM a ORDER BY s NULLS LAST, k"
                                         : "SELECT s, k, p FROM a ORDER BY s NULLS LAST";
    RunLite(state, lite, sql, n);
}

// Cases come in pairs, ours_X and base_X, registered with the same arguments. An ours case with
// _sqlite runs the same code as the one without; it exists to stand beside the SQLite base.
void ours_sort_int(benchmark::State& s) { OursSort(s, INT_KEY); }
void base_sort_int(benchmark::State& s) { StdSort(s, INT_KEY); }
void ours_sort_int_sqlite(benchmark::State& s) { OursSort(s, INT_KEY); }
void base_sort_int_sqlite(benchmark::State& s) { LiteSort(s, INT_KEY); }
void ours_sort_str(benchmark::State& s) { OursSort(s, STR_KEY); }
void base_sort_str(benchmark::State& s) { StdSort(s, STR_KEY); }
void ours_sort_str_sqlite(benchmark::State& s) { OursSort(s, STR_KEY); }
void base_sort_str_sqlite(benchmark::State& s) { LiteSort(s, STR_KEY); }
void ours_sort_mbstr(benchmark::State& s) { OursSort(s, MB_KEY); }
void base_sort_mbstr(benchmark::State& s) { StdSort(s, MB_KEY); }
void ours_sort_2key(benchmark::State& s) { OursSort(s, TWO_KEYS); }
void base_sort_2key(benchmark::State& s) { StdSort(s, TWO_KEYS); }
void ours_sort_2key_sqlite(benchmark::State& s) { OursSort(s, TWO_KEYS); }
void base_sort_2key_sqlite(benchmark::State& s) { LiteSort(s, TWO_KEYS); }

// Arguments: rows, order (0 random, 1 sorted, 2 reverse), cache (0 default 71, 1 all rows).
void IntSortArgs(benchmark::internal::Benchmark* b) {
    for (int64_t n : {1000, 10000, 100000, 1000000}) {
        for (int64_t order : {0, 1, 2}) b->Args({n, order, 0});
        b->Args({n, 0, 1});
    }
}
// Only random order and the default cache, one case for each size.
void IntSortLiteArgs(benchmark::internal::Benchmark* b) {
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, 0, 0});
}
// Stops at 100000 rows, and only that size is repeated with the large cache.
void TextSortArgs(benchmark::internal::Benchmark* b) {
    for (int64_t n : {1000, 10000, 100000}) b->Args({n, 0, 0});
    b->Args({100000, 0, 1});
}

// --- group -------------------------------------------------------------------

const int64_t kGroupRows = 200000;

// The buffer cache of a case: 0 the default (71 rows), 1 every row.
void CacheRows(benchmark::State& state, int64_t rows) {
    dbs_res.zelk_sql_cacherows = state.range(1) ? static_cast<int32_t>(rows + 1) : -1;
}

void OursGroup(benchmark::State& state) {
    QuietLogger();
    CacheRows(state, kGroupRows);
    // The argument is an upper bound on the groups: keys are drawn at random from 0..groups-1, and
    // with 100000 groups over 200000 rows some values never come up.
    Rows rows = MakeRows(INT_KEY, kGroupRows, RANDOM, state.range(0));
    SQLGroupColumns* cols = new SQLGroupColumns();
    cols->Append(SQLRSGroupCol(0, -1));
    SQLGroupSpecList* specs = new SQLGroupSpecList();
    // The specs line up with the select list in LiteGroup: the key, then the sum over column 1,
    // which is the payload, and then the count.
    specs->Append(SQLRSGroupSpec(0, -1));
    ColumnDescriptor d;
    d.Init("p", ZSQL_INTEGER, 1, TV_FALSE);
    specs->Append(SQLRSGroupSpec(new SQLRSSCColumnRef(d, 1, 0), SQL_SET_SUM));
    specs->Append(SQLRSGroupSpec());
    SQLRSGroup g(SQLRowSourcePtr(Leaf(INT_KEY, rows)), cols, specs);
    RunTree(state, g, kGroupRows);
    dbs_res.zelk_sql_cacherows = -1;
}

void StdGroup(benchmark::State& state) {
    Rows rows = MakeRows(INT_KEY, kGroupRows, RANDOM, state.range(0));
    int64_t seen = 0;
    for (auto _ : state) {
        // Maps the key to its sum and count, both starting at 0 when a key is first seen. The sum
        // needs 64 bits: with a single group the payloads 0..199999 add up to 19,999,900,000.
        std::unordered_map<int32_t, std::pair<int64_t, int64_t>> groups;
        for (int64_t i = 0; i < kGroupRows; i++) {
            auto& g = groups[rows.key[i]];
            g.first += rows.payload[i];
            g.second++;
        }
        for (auto& g : groups) seen += g.second.first + g.second.second;
    }
    benchmark::DoNotOptimize(seen);
    Rate(state, kGroupRows);
}

void LiteGroup(benchmark::State& state) {
    Rows rows = MakeRows(INT_KEY, kGroupRows, RANDOM, state.range(0));
    Lite lite(INT_KEY, rows, nullptr);
    RunLite(state, lite, "SELECT k, SUM(p), COUNT(*) FROM a GROUP BY k", kGroupRows);
}

void ours_group(benchmark::State& s) { OursGroup(s); }
void base_group(benchmark::State& s) { StdGroup(s); }
void ours_group_sqlite(benchmark::State& s) { OursGroup(s); }
void base_group_sqlite(benchmark::State& s) { LiteGroup(s); }

// --- DISTINCT and UNION ------------------------------------------------------

const int64_t kSetRows = 100000;

// Keys with the given percentage of duplicates.
Rows DupRows(int64_t n, int64_t percent, uint64_t seed) {
    // The percentage sets the range of the keys: 100000 rows at 99 percent draw from 1000 values.
    // The lower bound of 1 matters because MakeRows reads 0 as no limit and would then add NULLs.
    Rows r = MakeRows(INT_KEY, n, RANDOM, std::max<int64_t>(1, n * (100 - percent) / 100), seed);
    // Random draws would repeat some keys even at 0 percent, so they are replaced. 1000000007 is
    // prime and does not divide the multiplier, so different i below it give different remainders,
    // and all of them fit an int32_t.
    if (percent == 0)
        for (int64_t i = 0; i < n; i++) r.key[static_cast<size_t>(i)] = static_cast<int32_t>((i * 2654435761u + seed) % 1000000007u);
    return r;
}

void OursDistinct(benchmark::State& state) {
    QuietLogger();
    CacheRows(state, kSetRows);
    Rows rows = DupRows(kSetRows, state.range(0), 1);
    SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
    ColumnDescriptor d;
    d.Init("k", ZSQL_INTEGER, 1, TV_TRUE);
    // Only column 0 is projected. The payload differs in every row, so with it no two rows would
    // be duplicates.
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(d, 0, 0)));
    SQLRSProject p(SQLRowSourcePtr(Leaf(INT_KEY, rows)), list, 1);
    RunTree(state, p, kSetRows);
    dbs_res.zelk_sql_cacherows = -1;
}

// The keys of every row of the leaf, read from its store as a parent reads
// them, into the set; the keys that were new.
int64_t InsertKeys(MemRowSource& leaf, std::unordered_set<int32_t>& set) {
    // The store is looked up once and read after each Fetch, so its address must stay the same
    // from row to row. The leaf must have been prepared by the caller. NULL is not tested, as
    // DupRows makes none.
    const SQLValueStore* key = leaf.GetValueStoreAddr(0);
    int64_t added = 0;
    leaf.Exec();
    while (leaf.Fetch())
        if (set.insert(key->GetInteger()).second) added++;
    leaf.Break();
    return added;
}

void StdDistinct(benchmark::State& state) {
    Rows rows = DupRows(kSetRows, state.range(0), 1);
    std::unique_ptr<MemRowSource> leaf(Leaf(INT_KEY, rows));
    SQLPrepareContext ctx;
    leaf->Prepare(ctx);
    int64_t seen = 0;
    for (auto _ : state) {
        // A fresh set per iteration; a kept one would find every key already present from the
        // second iteration on.
        std::unordered_set<int32_t> set;
        seen += InsertKeys(*leaf, set);
    }
    benchmark::DoNotOptimize(seen);
    Rate(state, kSetRows);
}

void LiteDistinct(benchmark::State& state) {
    Rows rows = DupRows(kSetRows, state.range(0), 1);
    for (auto& n : rows.null) n = 0;
    Lite lite(INT_KEY, rows, nullptr);
    RunLite(state, lite, "SELECT DISTINCT k FROM a", kSetRows);
}

// UNION of two one-column halves drawn with the given percentage of duplicates.
MemRowSource* KeyLeaf(const Rows& r) {
    // Only the keys are copied, without payload or NULL flags, since UNION compares whole rows.
    MemRowSource* m = new MemRowSource({ZSQL_INTEGER});
    for (int32_t k : r.key) m->AddRow({MemCell(k)});
    return m;
}

void OursUnion(benchmark::State& state) {
    QuietLogger();
    CacheRows(state, kSetRows);
    // Each side has half of kSetRows, so both together match the rate's row count. Above 0 percent
    // both draw from the same range and so overlap as well: at 50 percent the union has at most
    // 25000 keys.
    Rows a = DupRows(kSetRows / 2, state.range(0), 1), b = DupRows(kSetRows / 2, state.range(0), 2);
    SQLRSUnion u(SQLRowSourcePtr(KeyLeaf(a)), SQLRowSourcePtr(KeyLeaf(b)), 0);
    RunTree(state, u, kSetRows);
    dbs_res.zelk_sql_cacherows = -1;
}

void StdUnion(benchmark::State& state) {
    Rows a = DupRows(kSetRows / 2, state.range(0), 1), b = DupRows(kSetRows / 2, state.range(0), 2);
    std::unique_ptr<MemRowSource> left(KeyLeaf(a)), right(KeyLeaf(b));
    SQLPrepareContext ctx;
    left->Prepare(ctx);
    right->Prepare(ctx);
    int64_t seen = 0;
    for (auto _ : state) {
        std::unordered_set<int32_t> set;
        // Both leaves share one set, so the sum is the size of the union whichever call runs
        // first: {1, 2, 2} and {2, 3} give 2 + 1 = 3 either way.
        seen += InsertKeys(*left, set) + InsertKeys(*right, set);
    }
    benchmark::DoNotOptimize(seen);
    Rate(state, kSetRows);
}

void LiteUnion(benchmark::State& state) {
    Rows a = DupRows(kSetRows / 2, state.range(0), 1), b = DupRows(kSetRows / 2, state.range(0), 2);
    for (Rows* r : {&a, &b})
        for (auto& n : r->null) n = 0;
    Lite lite(INT_KEY, a, &b);
    RunLite(state, lite, "SELECT k FROM a UNION SELECT k FROM b", kSetRows);
}

void ours_distinct(benchmark::State& s) { OursDistinct(s); }
void base_distinct(benchmark::State& s) { StdDistinct(s); }
void ours_distinct_sqlite(benchmark::State& s) { OursDistinct(s); }
void base_distinct_sqlite(benchmark::State& s) { LiteDistinct(s); }
void ours_union(benchmark::State& s) { OursUnion(s); }
void base_union(benchmark::State& s) { StdUnion(s); }
void ours_union_sqlite(benchmark::State& s) { OursUnion(s); }
void base_union_sqlite(benchmark::State& s) { LiteUnion(s); }

}  // namespace

// Apply hands the registered benchmark to the args function, which adds the argument lists. The
// semicolon is left to the use.
#define SQLOPS_CASE(name, args) BENCHMARK(name)->Apply(args)->Unit(benchmark::kMillisecond)

SQLOPS_CASE(ours_sort_int, IntSortArgs);
SQLOPS_CASE(base_sort_int, IntSortArgs);
SQLOPS_CASE(ours_sort_int_sqlite, IntSortLiteArgs);
SQLOPS_CASE(base_sort_int_sqlite, IntSortLiteArgs);
SQLOPS_CASE(ours_sort_str, TextSortArgs);
SQLOPS_CASE(base_sort_str, TextSortArgs);
SQLOPS_CASE(ours_sort_str_sqlite, TextSortArgs);
SQLOPS_CASE(base_sort_str_sqlite, TextSortArgs);
SQLOPS_CASE(ours_sort_mbstr, TextSortArgs);
SQLOPS_CASE(base_sort_mbstr, TextSortArgs);
SQLOPS_CASE(ours_sort_2key, TextSortArgs);
SQLOPS_CASE(base_sort_2key, TextSortArgs);
SQLOPS_CASE(ours_sort_2key_sqlite, TextSortArgs);
SQLOPS_CASE(base_sort_2key_sqlite, TextSortArgs);
// Arguments: the number of groups among 200000 rows; the cache (0 the default 71 rows, 1 every row).
void GroupArgs(benchmark::internal::Benchmark* b) {
    // The order of the two arguments must match the case functions, which read the number of
    // groups from range(0) and the cache from range(1). The large cache is added for the two
    // highest group counts only.
    for (int64_t g : {1, 100, 10000, 100000}) b->Args({g, 0});
    for (int64_t g : {10000, 100000}) b->Args({g, 1});
}
// Arguments: the percentage of duplicate rows among 100000; the cache.
void SetArgs(benchmark::internal::Benchmark* b) {
    // Each percentage runs with both caches, six cases in all, so the effect of the cache can be
    // read at equal input.
    for (int64_t d : {0, 50, 99}) b->Args({d, 0});
    for (int64_t d : {0, 50, 99}) b->Args({d, 1});
}
SQLOPS_CASE(ours_group, GroupArgs);
SQLOPS_CASE(base_group, GroupArgs);
SQLOPS_CASE(ours_group_sqlite, GroupArgs);
SQLOPS_CASE(base_group_sqlite, GroupArgs);
SQLOPS_CASE(ours_distinct, SetArgs);
SQLOPS_CASE(base_distinct, SetArgs);
SQLOPS_CASE(ours_distinct_sqlite, SetArgs);
SQLOPS_CASE(base_distinct_sqlite, SetArgs);
SQLOPS_CASE(ours_union, SetArgs);
SQLOPS_CASE(base_union, SetArgs);
SQLOPS_CASE(ours_union_sqlite, SetArgs);
SQLOPS_CASE(base_union_sqlite, SetArgs);
