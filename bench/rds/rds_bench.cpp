// Result data sets: append and fetch of packed rows, and sorted, distinct
// and grouped inserts of 10^4 to 10^6 rows (in pages, past the 16 pages
// into the overflow file, and group rows with state bitmaps), each read back through the cursor, against the
// same work on the same rows with std::vector + std::sort and
// std::unordered_set / std::unordered_map. The RDS hands out distinct and
// group rows in sorted order, so the baselines sort theirs before reading
// them back; packed rows are delta-coded in the baseline too, and its group
// rows keep the whole row with the accumulators in place (and, with
// bitmaps, the row's states in the key and behind the row). A row is a
// 4-byte key and a 4-byte value (high byte first) and an 8-byte double.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rds/rds.h"

namespace {

struct Row {
    char b[16];
};

int32_t be(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>((uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3]);
}
void put_be(char* p, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(u >> (24 - 8 * i));
}

// n rows whose keys take `keys` values.
std::vector<Row> make_rows(int64_t n, int64_t keys) {
    std::vector<Row> rows(static_cast<size_t>(n));
    uint64_t x = 88172645463325252ull;
    for (auto& r : rows) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        put_be(r.b, static_cast<int32_t>(x % static_cast<uint64_t>(keys)));
        put_be(r.b + 4, static_cast<int32_t>(x >> 40) & 0xffff);
        double d = static_cast<double>(x % 1000) / 8;
        memcpy(r.b + 8, &d, 8);
    }
    return rows;
}

RDS_COL cols[3] = {{RDS_LNG, 1, 0, 4, 0, 1}, {RDS_LNG, 1, 0, 4, 4, 1}, {RDS_DBL, 1, 0, 8, 8, 1}};

RDS* open(uint32_t flags) { return rds_open(flags, 0, flags & RDS_PACKED ? 16 + 4 + 9 : 16, 16, 3, cols); }

// Compare as the RDS does: key descending, then the double.
bool row_less(const Row& a, const Row& b) {
    int32_t x = be(a.b), y = be(b.b);
    if (x != y) return x > y;
    double p, q;
    memcpy(&p, a.b + 8, 8);
    memcpy(&q, b.b + 8, 8);
    return p < q;
}

int16_t sort_desc[] = {-1, 3, 0};
int16_t group_by[] = {1, 0};
RDS_FUNC funcs[] = {{1, RDS_FN_COUNT}, {2, RDS_FN_SUM_DBL}};
RDS_GROUP group{group_by, 2, funcs};

void args(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

void ours_append_fetch(benchmark::State& st) {
    auto rows = make_rows(st.range(0), 1000);
    for (auto _ : st) {
        RDS* r = open(RDS_PACKED | RDS_GROWING);
        for (const Row& row : rows) rds_append(r, row.b);
        rds_rewind(r);
        Row out;
        int64_t sum = 0;
        while (rds_fetch(r, out.b) == 0) sum += be(out.b);
        benchmark::DoNotOptimize(sum);
        rds_close(r);
    }
}
// The rows delta-coded as a packed RDS keeps them: a row number (4 bytes),
// then each column whose bytes differ from the row before as its number (2
// bytes), a state byte (the last one marked) and its bytes; fetched back
// into a row buffer.
void base_append_fetch(benchmark::State& st) {
    auto rows = make_rows(st.range(0), 1000);
    struct Span {
        int off, n;
    };
    const Span spans[3] = {{0, 4}, {4, 4}, {8, 8}};
    for (auto _ : st) {
        std::vector<char> packed;
        Row last{};
        uint32_t nr = 0;
        for (const Row& row : rows) {
            char out[4 + 3 * 3 + 16 + 3];
            put_be(out, static_cast<int32_t>(++nr));
            int n = 4, mark = -1;
            for (int c = 0; c < 3; ++c) {
                const Span& sp = spans[c];
                if (nr > 1 && memcmp(row.b + sp.off, last.b + sp.off, static_cast<size_t>(sp.n)) == 0) continue;
                out[n] = 0;
                out[n + 1] = static_cast<char>(c + 1);
                out[n + 2] = RDS_VALUE;
                mark = n + 2;
                memcpy(out + n + 3, row.b + sp.off, static_cast<size_t>(sp.n));
                n += 3 + sp.n;
            }
            if (mark < 0) {
                out[n] = 0;
                out[n + 1] = 1;
                out[n + 2] = RDS_END_ROW | RDS_EMPTY_ROW;
                n += 3;
            } else {
                out[mark] = static_cast<char>(out[mark] | RDS_END_ROW);
            }
            packed.insert(packed.end(), out, out + n);
            last = row;
        }
        Row cur{}, out;
        int64_t sum = 0;
        for (size_t at = 0; at < packed.size();) {
            at += 4;
            for (;;) {
                const Span& sp = spans[packed[at + 1] - 1];
                const auto flag = static_cast<uint8_t>(packed[at + 2]);
                at += 3;
                if (flag & RDS_VALUE) {
                    memcpy(cur.b + sp.off, packed.data() + at, static_cast<size_t>(sp.n));
                    at += static_cast<size_t>(sp.n);
                }
                if (flag & RDS_END_ROW) break;
            }
            memcpy(out.b, cur.b, sizeof out.b);
            sum += be(out.b);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void sorted(benchmark::State& st, uint32_t extra) {
    auto rows = make_rows(st.range(0), st.range(0));
    for (auto _ : st) {
        RDS* r = open(RDS_PLAIN | RDS_SORTED | extra);
        r->sort_index = sort_desc;
        for (const Row& row : rows) rds_add_sorted(row.b, r);
        rds_rewind(r);
        Row out;
        int64_t sum = 0;
        while (rds_fetch(r, out.b) == 0) sum += be(out.b);
        benchmark::DoNotOptimize(sum);
        r->sort_index = nullptr;
        rds_close(r);
    }
}
// A stable sort of the same rows (the RDS puts an equal row where its
// search meets one).
void base_sorted(benchmark::State& st) {
    auto rows = make_rows(st.range(0), st.range(0));
    for (auto _ : st) {
        std::vector<Row> v(rows);
        std::stable_sort(v.begin(), v.end(), row_less);
        int64_t sum = 0;
        for (const Row& row : v) sum += be(row.b);
        benchmark::DoNotOptimize(sum);
    }
}

void distinct(benchmark::State& st, uint32_t extra) {
    auto rows = make_rows(st.range(0), st.range(0) / 4);
    for (auto _ : st) {
        RDS* r = open(RDS_PLAIN | RDS_SORTED | extra);
        for (const Row& row : rows) rds_add_distinct(r, row.b);
        rds_rewind(r);
        Row out;
        int64_t sum = 0;
        while (rds_fetch(r, out.b) == 0) sum += be(out.b);
        benchmark::DoNotOptimize(sum);
        rds_close(r);
    }
}
void base_distinct(benchmark::State& st) {
    auto rows = make_rows(st.range(0), st.range(0) / 4);
    struct Hash {
        size_t operator()(const Row& r) const { return std::hash<std::string_view>()(std::string_view(r.b, 16)); }
    };
    struct Eq {
        bool operator()(const Row& a, const Row& b) const { return memcmp(a.b, b.b, 16) == 0; }
    };
    // The RDS order without a description: every column ascending.
    auto less = [](const Row& a, const Row& b) {
        if (be(a.b) != be(b.b)) return be(a.b) < be(b.b);
        if (be(a.b + 4) != be(b.b + 4)) return be(a.b + 4) < be(b.b + 4);
        double p, q;
        memcpy(&p, a.b + 8, 8);
        memcpy(&q, b.b + 8, 8);
        return p < q;
    };
    for (auto _ : st) {
        std::unordered_set<Row, Hash, Eq> s;
        for (const Row& row : rows) s.insert(row);
        std::vector<Row> v(s.begin(), s.end());
        std::sort(v.begin(), v.end(), less);
        int64_t sum = 0;
        for (const Row& row : v) sum += be(row.b);
        benchmark::DoNotOptimize(sum);
    }
}

void grouped(benchmark::State& st, uint32_t extra) {
    auto rows = make_rows(st.range(0), st.range(0) / 16);
    for (auto _ : st) {
        RDS* r = open(RDS_PLAIN | RDS_SORTED | extra);
        r->group = &group;
        for (const Row& row : rows) rds_add_grouped(r, row.b);
        rds_rewind(r);
        Row out;
        int64_t sum = 0;
        while (rds_fetch(r, out.b) == 0) sum += be(out.b + 4);
        benchmark::DoNotOptimize(sum);
        r->group = nullptr;
        rds_close(r);
    }
}
void base_grouped(benchmark::State& st) {
    auto rows = make_rows(st.range(0), st.range(0) / 16);
    for (auto _ : st) {
        // A group row is the group's first row with the accumulators in
        // its place: COUNT of column 2 (4 bytes, high byte first) and the
        // sum of column 3, which an input of 0 leaves alone.
        std::unordered_map<int32_t, Row> g;
        for (const Row& row : rows) {
            auto [it, added] = g.try_emplace(be(row.b), row);
            Row& grp = it->second;
            if (added) {
                put_be(grp.b + 4, 1);
                continue;
            }
            put_be(grp.b + 4, be(grp.b + 4) + 1);
            double d, s;
            memcpy(&d, row.b + 8, 8);
            if (d != 0) {
                memcpy(&s, grp.b + 8, 8);
                s += d;
                memcpy(grp.b + 8, &s, 8);
            }
        }
        // Group rows in the order of the grouping column, each read back.
        std::vector<Row> v;
        v.reserve(g.size());
        for (const auto& [k, row] : g) v.push_back(row);
        std::sort(v.begin(), v.end(), [](const Row& a, const Row& b) { return be(a.b) < be(b.b); });
        int64_t sum = 0;
        Row out;
        for (const Row& row : v) {
            memcpy(out.b, row.b, sizeof out.b);
            sum += be(out.b + 4);
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The same with a state bitmap behind each group row, as the RDS keeps it:
// a row's column states (read where the RDS reads them) are coded 2 bits a
// column into a byte; the grouping column's code goes into the group key
// (its value only when it has one), and the byte is kept with the group
// row. An input without a value changes no accumulator; an accumulator
// without one takes the input's as its first. Group rows sort by the code,
// then the value, and reading one back turns its bitmap into states.
void base_grouped_bitmap(benchmark::State& st) {
    auto rows = make_rows(st.range(0), st.range(0) / 16);
    static constexpr uint8_t state_of[4] = {RDS_VALUE, RDS_UNREF, RDS_CLEAR, RDS_NULL};
    auto code_of = [](uint8_t s) -> unsigned {
        switch (s & RDS_STATE_MASK) {
        case RDS_VALUE: return RDS_BM_VALUE;
        case RDS_UNREF: return RDS_BM_UNREF;
        case RDS_CLEAR: return RDS_BM_CLEAR;
        default: return RDS_BM_NULL;
        }
    };
    struct GroupRow {
        Row row;
        uint8_t bm;
    };
    uint8_t own_states[3] = {cols[0].state, cols[1].state, cols[2].state}, out_states[3];
    const uint8_t* states = own_states;
    uint8_t* out_to = out_states;
    benchmark::DoNotOptimize(states);
    benchmark::DoNotOptimize(out_to);
    for (auto _ : st) {
        std::unordered_map<uint64_t, GroupRow> g;
        for (const Row& row : rows) {
            uint8_t bm = 0;
            for (int c = 0; c < 3; ++c) bm = static_cast<uint8_t>(bm | code_of(states[c]) << (2 * c));
            const unsigned kc = bm & 3u;
            const uint64_t key = (uint64_t{kc} << 32) | (kc == RDS_BM_VALUE ? static_cast<uint32_t>(be(row.b)) : 0u);
            auto [it, added] = g.try_emplace(key);
            GroupRow& grp = it->second;
            const bool counted = ((bm >> 2) & 3u) == RDS_BM_VALUE;
            if (added) {
                grp.row = row;
                put_be(grp.row.b + 4, counted ? 1 : 0);
                grp.bm = static_cast<uint8_t>(bm & ~(3u << 2));
                continue;
            }
            if (counted) put_be(grp.row.b + 4, be(grp.row.b + 4) + 1);
            if (((bm >> 4) & 3u) != RDS_BM_VALUE) continue;
            double d, s;
            memcpy(&d, row.b + 8, 8);
            if ((grp.bm >> 4) & 3u) {
                memcpy(grp.row.b + 8, &d, 8);
                grp.bm = static_cast<uint8_t>(grp.bm & ~(3u << 4));
            } else if (d != 0) {
                memcpy(&s, grp.row.b + 8, 8);
                s += d;
                memcpy(grp.row.b + 8, &s, 8);
            }
        }
        std::vector<GroupRow> v;
        v.reserve(g.size());
        for (const auto& [k, grp] : g) v.push_back(grp);
        std::sort(v.begin(), v.end(), [](const GroupRow& a, const GroupRow& b) {
            const unsigned x = a.bm & 3u, y = b.bm & 3u;
            if (x != y) return x < y;
            return x == RDS_BM_VALUE && be(a.row.b) < be(b.row.b);
        });
        int64_t sum = 0;
        Row out;
        for (const GroupRow& grp : v) {
            memcpy(out.b, grp.row.b, sizeof out.b);
            for (int c = 0; c < 3; ++c) out_to[c] = state_of[(grp.bm >> (2 * c)) & 3u];
            benchmark::ClobberMemory();
            sum += be(out.b + 4);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void ours_sorted(benchmark::State& st) { sorted(st, RDS_GROWING); }
void ours_distinct(benchmark::State& st) { distinct(st, RDS_GROWING); }
void ours_grouped(benchmark::State& st) { grouped(st, RDS_GROWING); }
void ours_sorted_overflow(benchmark::State& st) { sorted(st, 0); }
void ours_distinct_overflow(benchmark::State& st) { distinct(st, 0); }
void ours_grouped_overflow(benchmark::State& st) { grouped(st, 0); }
// Group rows with state bitmaps, as a grouping view keeps them.
void ours_grouped_bitmap(benchmark::State& st) { grouped(st, RDS_GROWING | RDS_BITMAP); }
void base_sorted_overflow(benchmark::State& st) { base_sorted(st); }
void base_distinct_overflow(benchmark::State& st) { base_distinct(st); }
void base_grouped_overflow(benchmark::State& st) { base_grouped(st); }

}  // namespace

BENCHMARK(ours_append_fetch)->Apply(args);
BENCHMARK(base_append_fetch)->Apply(args);
BENCHMARK(ours_sorted)->Apply(args);
BENCHMARK(base_sorted)->Apply(args);
BENCHMARK(ours_distinct)->Apply(args);
BENCHMARK(base_distinct)->Apply(args);
BENCHMARK(ours_grouped)->Apply(args);
BENCHMARK(base_grouped)->Apply(args);
BENCHMARK(ours_sorted_overflow)->Apply(args);
BENCHMARK(base_sorted_overflow)->Apply(args);
BENCHMARK(ours_distinct_overflow)->Apply(args);
BENCHMARK(base_distinct_overflow)->Apply(args);
BENCHMARK(ours_grouped_overflow)->Apply(args);
BENCHMARK(base_grouped_overflow)->Apply(args);
BENCHMARK(ours_grouped_bitmap)->Apply(args);
BENCHMARK(base_grouped_bitmap)->Apply(args);

BENCHMARK_MAIN();
