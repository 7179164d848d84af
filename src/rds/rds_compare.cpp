// Typed comparison of RDS columns and rows by a sort description, the state
// order (a value before UNREF, CLEAR and NULL), and the sorting of a whole
// index. Every comparison here is a strict weak order: texts compare by the
// blank-padded collation, floats put NaN last.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/container/place_counts.h"
#include "platform/mem/mem.h"
#include "platform/vmc/uni_bridge.h"
#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

template <typename T>
int sign(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }


int cmp_double(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    return sign(a, b);
}

// Element by element, stored low byte first (the processor's own form).
template <typename T>
int cmp_floats(const char* a, const char* b, int bytes) {
    for (int off = 0; off + static_cast<int>(sizeof(T)) <= bytes; off += static_cast<int>(sizeof(T))) {
        T x, y;
        memcpy(&x, a + off, sizeof(T));
        memcpy(&y, b + off, sizeof(T));
        int r = cmp_double(x, y);
        if (r) return r;
    }
    return 0;
}

// Texts by the blank-padded collation alone: texts it finds equal are
// equal (DISTINCT, grouping and MIN/MAX merge them).
int cmp_text(const char* a, const char* b, int n) {
    if (memcmp(a, b, static_cast<size_t>(n)) == 0) return 0;
    const int r = VmcMbsPadCmp(a, n, b, n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

int rds_compare_values(const RDS_COL* col, const char* a, const char* b) {
    const int dept = col->dept > 0 ? col->dept : 1;
    const int bytes = col->width * dept;
    switch (col->type) {
    case RDS_STR: case RDS_VSTR: return cmp_text(a, b, bytes);
    case RDS_RAW: case RDS_VRAW: case RDS_CHR: {
        int r = memcmp(a, b, static_cast<size_t>(bytes));
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case RDS_SHT: case RDS_LNG: {
        const int w = col->width >= 1 && col->width <= 8 ? col->width : 4;
        for (int off = 0; off + w <= bytes; off += w) {
            int r = sign(rds_be_get(a + off, w), rds_be_get(b + off, w));
            if (r) return r;
        }
        return 0;
    }
    case RDS_FLT: return cmp_floats<float>(a, b, bytes);
    case RDS_DBL: return cmp_floats<double>(a, b, bytes);
    default:
        qs_error("Unknown type %d in rds_compare_col", col->type);
        return 0;
    }
}

int rds_compare_col(int col, const char* new_row, const char* new_bm, const char* row, const char* bm, const RDS* rds) {
    const int c = col < 0 ? -col : col;
    if (c < 1 || c > rds->nr_cols) {
        qs_error("RdsId out of range: %d (nr_cols %d)\n", c, rds->nr_cols);
        return 0;
    }
    int r;
    if (new_bm && bm) {
        const int i = c - 1;
        const int a = (static_cast<unsigned char>(new_bm[i / 4]) >> (2 * (i % 4))) & 3;
        const int b = (static_cast<unsigned char>(bm[i / 4]) >> (2 * (i % 4))) & 3;
        if (a != b) r = a < b ? -1 : 1;
        else if (a != RDS_BM_VALUE) r = 0;
        else r = rds_compare_values(&rds->cols[c - 1], new_row + rds->cols[c - 1].offset, row + rds->cols[c - 1].offset);
    } else {
        r = rds_compare_values(&rds->cols[c - 1], new_row + rds->cols[c - 1].offset, row + rds->cols[c - 1].offset);
    }
    return col < 0 ? -r : r;
}

int rds_compare_rows(const int16_t* sort, const char* new_row, const char* new_bm, const char* row, const char* bm,
                     const RDS* rds) {
    if (sort) {
        for (const int16_t* s = sort; *s != 0; ++s) {
            int r = rds_compare_col(*s, new_row, new_bm, row, bm, rds);
            if (r) return r;
        }
        return 0;
    }
    for (int c = 1; c <= rds->nr_cols; ++c) {
        int r = rds_compare_col(c, new_row, new_bm, row, bm, rds);
        if (r) return r;
    }
    return 0;
}

namespace {

// Two stored rows side by side for comparisons by row number.
struct RowPair {
    RDS* rds;
    const int16_t* desc;
    std::vector<char> a, b;
    bool failed = false;
    RowPair(RDS* r, const int16_t* d) : rds(r), desc(d), a(static_cast<size_t>(rds_stored_size(r)) + 8),
                                        b(static_cast<size_t>(rds_stored_size(r)) + 8) {}
    const char* view(int32_t row, std::vector<char>& buf) {
        if (row < 0 || static_cast<uint32_t>(row) >= rds->tot_bytes / static_cast<uint32_t>(rds_stored_size(rds))) {
            failed = true;
            return nullptr;
        }
        const int32_t size = rds_stored_size(rds);
        const char* p = rds_bytes_view(rds, static_cast<uint32_t>(row) * static_cast<uint32_t>(size), size, buf.data());
        if (!p) failed = true;
        return p;
    }
    int compare(int32_t x, int32_t y) {
        const char* p = view(x, a);
        const char* q = view(y, b);
        if (!p || !q) return 0;
        const bool bm = (rds->flags & RDS_BITMAP) != 0;
        return rds_compare_rows(desc, p, bm ? p + rds->len : nullptr, q, bm ? q + rds->len : nullptr, rds);
    }
};

}  // namespace

int rds_sort_compare(RDS* rds, int32_t a, int32_t b) {
    if (a > rds->tot_idx) qp_trace(0, "Arg1 (%d) > rds->tot_idx (%d)\n", a, rds->tot_idx);
    if (b > rds->tot_idx) qp_trace(0, "Arg2 (%d) > rds->tot_idx (%d)\n", b, rds->tot_idx);
    RowPair pair(rds, rds->sort_index);
    return pair.compare(a, b);
}

namespace {

// The value of a column as 64 bits that order as the comparison does, left
// aligned, and the count of leading bits that carry it (0: texts, ordered
// by collation, give none). *whole tells that the bits hold the whole value.
uint64_t value_bits(const RDS_COL& col, const char* p, int* precision, bool* whole) {
    const int n = col.width * (col.dept > 0 ? col.dept : 1);
    *precision = 0;
    *whole = false;
    switch (col.type) {
    case RDS_CHR:
        *precision = 8;
        *whole = n == 1;
        return static_cast<uint64_t>(static_cast<unsigned char>(*p)) << 56;
    case RDS_SHT:
        if (col.width != 2) return 0;  // elements of another width: no key
        *precision = 16;
        *whole = n == 2;
        return ((static_cast<uint64_t>(rds_be_get(p, 2)) ^ 0x8000u) & 0xffff) << 48;
    case RDS_LNG: {
        if (col.width != 2 && col.width != 4 && col.width != 8) return 0;  // as above
        const int w = col.width;
        const uint64_t flip = static_cast<uint64_t>(rds_be_get(p, w)) ^ (uint64_t{1} << (8 * w - 1));
        *precision = 8 * w;
        *whole = n == w;
        return w == 8 ? flip : (flip & ((uint64_t{1} << (8 * w)) - 1)) << (64 - 8 * w);
    }
    case RDS_FLT: case RDS_DBL: {
        double d;
        if (col.type == RDS_FLT) {
            float f;
            memcpy(&f, p, 4);
            d = f;
        } else {
            memcpy(&d, p, 8);
        }
        // A float widened to a double leaves the low 29 bits of the double 0.
        *precision = col.type == RDS_FLT ? 35 : 64;
        *whole = n == (col.type == RDS_FLT ? 4 : 8);
        if (std::isnan(d)) return ~uint64_t{0};
        if (d == 0) d = 0.0;  // -0 equals 0
        uint64_t bits;
        memcpy(&bits, &d, 8);
        return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
    }
    case RDS_RAW: case RDS_VRAW: {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | (i < n ? static_cast<unsigned char>(p[i]) : 0u);
        *precision = 64;
        *whole = n <= 8;
        return v;
    }
    default: return 0;
    }
}

// A 64-bit key of one entry of a description that orders as the
// comparison does: with states, the state code in the top two bits and
// the value's leading 62 bits; without, the value's 64. *exact tells that
// equal keys mean equal columns.
uint64_t order_key(const RDS* rds, int s, const char* row, const char* bm, bool* exact) {
    *exact = false;
    const int c = (s < 0 ? -s : s) - 1;
    if (s == 0 || c < 0 || c >= rds->nr_cols) return 0;
    const RDS_COL& col = rds->cols[c];
    const int code = bm ? (static_cast<unsigned char>(bm[c / 4]) >> (2 * (c % 4))) & 3 : RDS_BM_VALUE;
    uint64_t key;
    int precision;
    bool whole;
    const uint64_t v = value_bits(col, row + col.offset, &precision, &whole);
    if (!bm) {
        key = v;
        *exact = whole && precision > 0;
    } else if (code != RDS_BM_VALUE) {
        key = static_cast<uint64_t>(code) << 62;
        *exact = true;  // equal codes without a value compare equal
    } else {
        key = v >> 2;
        *exact = whole && precision > 0 && precision <= 62;
    }
    return s < 0 ? ~key : key;
}

enum { RDS_SORT_KEYS = 2 };

struct Keyed {
    uint64_t key[RDS_SORT_KEYS];
    int32_t nr;
    int32_t at;  // place in the rows to sort
};

// Sorts a[0, n) by less, which orders by key[0] first, and only by the
// key's bits below bit `below` (the ones above are equal): counting passes
// of about log2 n bits (at most 11) from the highest bit in which the keys
// differ (diff: the bits in which they differ, 0 when not known), each
// bucket on its own (tmp holds n items), small ones by less. A pass takes
// at least 5 bits (or all that are left): the recursion stays shallow.
// Without emit the items end sorted in a; with it the sorted items are
// handed to emit(items, count, place) in runs, in order, and a is left as
// it may be.
template <typename Less, typename Emit = std::nullptr_t>
void radix_sort(Keyed* a, Keyed* tmp, size_t n, int below, Less less, uint64_t diff = 0, Emit emit = nullptr) {
    constexpr bool emits = !std::is_same_v<Emit, std::nullptr_t>;
    const uint64_t low = below >= 64 ? ~uint64_t{0} : (uint64_t{1} << below) - 1;
    if (n >= 24 && below > 0 && !diff)
        for (size_t i = 1; i < n; ++i) diff |= a[i].key[0] ^ a[0].key[0];
    diff &= low;
    if (n < 24 || below <= 0 || diff == 0) {
        std::sort(a, a + n, less);
        if constexpr (emits) emit(a, n, size_t{0});
        return;
    }
    const int top = 64 - __builtin_clzll(diff);  // bits below top differ
    // About one bucket per item, so that few are empty.
    const int bits = std::min({top, 11, static_cast<int>(std::bit_width(n))});
    const int shift = top - bits;
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    const size_t buckets = size_t{1} << bits;
    // Counts, then starts, then (after the scatter) ends of the buckets.
    uint32_t end[(1 << 11) + 1];
    std::fill(end, end + buckets + 1, 0u);
    for (size_t i = 0; i < n; ++i) end[((a[i].key[0] >> shift) & mask) + 1]++;
    for (size_t b = 1; b <= buckets; ++b) end[b] += end[b - 1];
    for (size_t i = 0; i < n; ++i) tmp[end[(a[i].key[0] >> shift) & mask]++] = a[i];
    if constexpr (!emits) {
        std::copy(tmp, tmp + n, a);
        for (size_t b = 0; b < buckets; ++b) {
            const uint32_t lo = b ? end[b - 1] : 0;
            if (end[b] - lo > 1) radix_sort(a + lo, tmp + lo, end[b] - lo, shift, less);
        }
    } else {
        // Each bucket is sorted where the scatter left it and handed on
        // while it is in the cache.
        for (size_t b = 0; b < buckets; ++b) {
            const uint32_t lo = b ? end[b - 1] : 0;
            const uint32_t len = end[b] - lo;
            if (len > 1) radix_sort(tmp + lo, a + lo, len, shift, less);
            if (len > 0) emit(tmp + lo, size_t{len}, size_t{lo});
        }
    }
}

// A work array of n items from the RDS's pool, whose memory stays with it
// between sorts (fresh heap pages cost a fault each), or from the heap when
// it is larger than a block of the pool.
template <typename T>
class WorkArray {
  public:
    WorkArray(int32_t pool, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes > 0 && bytes <= static_cast<size_t>(INT32_MAX))
            p_ = static_cast<T*>(mal_alloc(static_cast<int32_t>(bytes), MAL_BY_ID | MAL_TRACKED, pool));
        if (p_) rds_huge_pages(p_, bytes);
        pooled_ = p_ != nullptr;
        if (!p_) {
            heap_.resize(n);
            p_ = heap_.data();
        }
    }
    ~WorkArray() {
        if (pooled_) mal_free(p_);
    }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;
    T* data() { return p_; }
    T& operator[](size_t i) { return p_[i]; }

  private:
    T* p_ = nullptr;
    bool pooled_ = false;
    std::vector<T> heap_;
};

// Sorts items [from, n) by less (see radix_sort; diff as there) and hands
// them to emit(items, count, place) in runs, in order.
template <typename Less, typename Emit>
void bucket_sort(const RDS* rds, Keyed* items, size_t count, size_t from, uint64_t diff, Less less, Emit emit) {
    const size_t n = count - from;
    Keyed* a = items + from;
    if (n < 256) {
        std::sort(a, a + n, less);
        emit(a, n, size_t{0});
        return;
    }
    WorkArray<Keyed> tmp(rds->pool, n);
    radix_sort(a, tmp.data(), n, 64, less, diff, emit);
}

// order_key of the usual exact entries, worked out once per sort: a 4-byte
// integer or a double; with bitmaps a 4-byte integer that has a value
// (shift 2: below the state code's bits).
enum { FAST_NONE, FAST_LNG4, FAST_DBL };
struct FastKey {
    int kind;
    int32_t offset;
    bool desc;
    int col;
    int shift;
};
FastKey fast_key_of(const RDS* rds, int s, bool bm) {
    const int c = (s < 0 ? -s : s) - 1;
    if (s == 0 || c < 0 || c >= rds->nr_cols) return {};
    const RDS_COL& col = rds->cols[c];
    if (col.dept > 1) return {};
    if (col.type == RDS_LNG && col.width == 4) return {FAST_LNG4, col.offset, s < 0, c, bm ? 2 : 0};
    if (col.type == RDS_DBL && col.width == 8 && !bm) return {FAST_DBL, col.offset, s < 0, c, 0};
    return {};
}
// Whether the fast key serves a row with bitmap bm (NULL: none).
inline bool fast_fits(const FastKey& f, const char* bm) {
    const auto c = static_cast<unsigned>(f.col);
    return f.kind != FAST_NONE && (!bm || ((static_cast<unsigned char>(bm[c / 4]) >> (2 * (c % 4))) & 3) == RDS_BM_VALUE);
}
inline uint64_t fast_key(const FastKey& f, const char* row) {
    const char* p = row + f.offset;
    uint64_t key;
    if (f.kind == FAST_LNG4) {
        key = static_cast<uint64_t>(rds_be_u32(p) ^ 0x80000000u) << 32;
    } else {
        double d;
        memcpy(&d, p, 8);
        if (std::isnan(d)) {
            key = ~uint64_t{0};
        } else {
            if (d == 0) d = 0.0;
            uint64_t bits;
            memcpy(&bits, &d, 8);
            key = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
        }
    }
    key >>= f.shift;
    return f.desc ? ~key : key;
}

// The rows of a sort and, for each sorted place, where the row came from
// (its place in the rows before) and whether it is equal to the row before it.
struct SortedTies {
    std::vector<int32_t> at;
    std::vector<uint8_t> same;
    bool any = false;
};

// Sorts items [from, n) by desc and merges them behind the sorted [0, from).
// The keys of the first two entries decide; rows are read and compared only
// when the keys are equal and do not tell the whole order. With ties, it
// also tells where each sorted row came from and which rows are equal.
bool sort_keyed(RDS* rds, const int16_t* desc, std::vector<int32_t>& rows, int32_t from, SortedTies* ties = nullptr) {
    const int32_t size = rds_stored_size(rds);
    const bool bm = (rds->flags & RDS_BITMAP) != 0;
    // The entries of the description (none: every column, ascending).
    std::vector<int> entries;
    if (desc) {
        for (const int16_t* e = desc; *e; ++e) entries.push_back(*e);
    } else {
        for (int c = 1; c <= rds->nr_cols; ++c) entries.push_back(c);
    }
    const int nr_keys = static_cast<int>(std::min<size_t>(entries.size(), RDS_SORT_KEYS));
    bool exact = entries.size() <= RDS_SORT_KEYS;
    FastKey fast[RDS_SORT_KEYS] = {};
    for (int k = 0; k < nr_keys; ++k) fast[k] = fast_key_of(rds, entries[static_cast<size_t>(k)], bm);
    std::vector<char> buf(static_cast<size_t>(size) + 8);
    WorkArray<Keyed> items(rds->pool, rows.size());
    RdsRun run;  // new rows come in stored order
    uint64_t diff = 0;  // the bits of key[0] in which items [from, n) differ
    for (size_t i = 0; i < rows.size(); ++i) {
        const char* p = rds_run_view(rds, run, static_cast<uint32_t>(rows[i]) * static_cast<uint32_t>(size), size, buf.data());
        if (!p) return false;
        Keyed& it = items[i];
        it.nr = rows[i];
        it.at = static_cast<int32_t>(i);
        // A key orders ties of the one before only when that one is exact
        // (for rows with equal keys exactness is the same).
        const char* const row_bm = bm ? p + rds->len : nullptr;
        bool before = true;
        if (nr_keys == 1) {
            // One entry (a grouping by one column, say): its key, no second.
            if (fast_fits(fast[0], row_bm)) it.key[0] = fast_key(fast[0], p);
            else it.key[0] = order_key(rds, entries[0], p, row_bm, &before);
            it.key[1] = 0;
        } else {
            for (int k = 0; k < RDS_SORT_KEYS; ++k) {
                bool e = true;
                if (!before || k >= nr_keys) it.key[k] = 0;
                else if (fast_fits(fast[k], row_bm)) it.key[k] = fast_key(fast[k], p);
                else it.key[k] = order_key(rds, entries[static_cast<size_t>(k)], p, row_bm, &e);
                before = before && e;
            }
        }
        exact = exact && before;
        if (i >= static_cast<size_t>(from)) diff |= it.key[0] ^ items[static_cast<size_t>(from)].key[0];
    }
    RowPair pair(rds, desc);
    auto less = [&pair, exact](const Keyed& x, const Keyed& y) {
        if (x.key[0] != y.key[0]) return x.key[0] < y.key[0];
        if (x.key[1] != y.key[1]) return x.key[1] < y.key[1];
        return !exact && pair.compare(x.nr, y.nr) < 0;
    };
    // The sorted items go back to be merged behind [0, from), or, with
    // nothing before them, their row numbers straight to rows.
    Keyed* back = items.data() + from;
    const bool keep = from > 0 || ties;  // the sorted items are kept
    auto emit = [&](const Keyed* sorted, size_t count, size_t at) {
        if (keep) {
            if (sorted != back + at) std::copy(sorted, sorted + count, back + at);
        } else {
            for (size_t i = 0; i < count; ++i) rows[at + i] = sorted[i].nr;
        }
    };
    // Equal rows keep the order in which they came (their place in rows;
    // the merge is stable).
    if (exact) {
        bucket_sort(rds, items.data(), rows.size(), static_cast<size_t>(from), diff, [](const Keyed& x, const Keyed& y) {
            if (x.key[0] != y.key[0]) return x.key[0] < y.key[0];
            return x.key[1] != y.key[1] ? x.key[1] < y.key[1] : x.at < y.at;
        }, emit);
    } else {
        bucket_sort(rds, items.data(), rows.size(), static_cast<size_t>(from), diff, [&pair](const Keyed& x, const Keyed& y) {
            if (x.key[0] != y.key[0]) return x.key[0] < y.key[0];
            if (x.key[1] != y.key[1]) return x.key[1] < y.key[1];
            const int r = pair.compare(x.nr, y.nr);
            return r != 0 ? r < 0 : x.at < y.at;
        }, emit);
    }
    if (from > 0) std::inplace_merge(items.data(), items.data() + from, items.data() + rows.size(), less);
    if (keep)
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = items[i].nr;
    if (ties) {
        ties->at.resize(rows.size());
        ties->same.assign(rows.size(), 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            ties->at[i] = items[i].at;
            if (i == 0 || items[i].key[0] != items[i - 1].key[0] || items[i].key[1] != items[i - 1].key[1]) continue;
            if (exact || pair.compare(items[i - 1].nr, items[i].nr) == 0) ties->same[i] = ties->any = true;
        }
    }
    return !pair.failed;
}

}  // namespace

namespace {

// The place the binary search of rds_search gives a new row among m rows
// when the rows equal to it are the k rows from place a: the first equal
// row it meets, or the place behind the smaller rows when there is none.
int32_t search_place(int32_t m, int32_t a, int32_t k) {
    if (k == 0) return a;  // no equal row: behind the smaller ones
    int32_t lo = 0, hi = m - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (uint32_t(mid - a) < uint32_t(k)) return mid;
        // which way the search goes is not to be guessed: no branch
        const int32_t before = -int32_t(mid < a);
        lo = (before & (mid + 1)) | (~before & lo);
        hi = (~before & (mid - 1)) | (before & hi);
    }
    return lo;
}

// The sorted rows put equal rows in the order the rows would have had when
// each new row (from place `from` of the rows before the sort, in the order
// they came) had been inserted where the search meets it: ahead of the equal
// row the search met. Rows before `from` were in that order already.
void place_equal_rows(std::vector<int32_t>& rows, const SortedTies& ties, int32_t from) {
    const size_t n = rows.size(), pending = n - size_t(from);
    // Runs of equal rows in sorted order: start, rows stored before, size;
    // per new row (in the order they came) its run and its row number.
    std::vector<int32_t> run_start, run_stored, run_size;
    std::vector<int32_t> new_run(pending), new_nr(pending);
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 || !ties.same[i]) {
            run_start.push_back(int32_t(i));
            run_stored.push_back(0);
            run_size.push_back(0);
        }
        const int32_t r = int32_t(run_start.size() - 1);
        run_size.back()++;
        if (ties.at[i] >= from) {
            new_run[size_t(ties.at[i] - from)] = r;
            new_nr[size_t(ties.at[i] - from)] = rows[i];
        } else {
            run_stored.back()++;
        }
    }
    const size_t runs = run_start.size();
    // The rows stored before each run, and the new rows of the runs of
    // several rows grouped by run in the order they came (first[r] ..).
    std::vector<int32_t> stored_before(runs), first(runs + 1, 0);
    for (size_t r = 0, sum = 0; r < runs; ++r) {
        stored_before[r] = int32_t(sum);
        sum += size_t(run_stored[r]);
        first[r + 1] = first[r] + (run_size[r] > 1 ? run_size[r] - run_stored[r] : 0);
    }
    // Each new row's place among the equal rows stored when it came: the
    // search over the m rows then stored, of which a are smaller and k equal.
    std::vector<int32_t> offsets(static_cast<size_t>(first[runs]));
    std::vector<int32_t> fill(first.begin(), first.end() - 1), count(runs, 0);
    // The new rows come in the runs before r: those of whole blocks of 64
    // runs from counts per block (a tree small enough to stay in the
    // cache), those of r's own block from the counts per run.
    AlPlaceCounts block_arrived((runs + 63) / 64);
    auto arrived_before = [&](size_t r) {
        int32_t n = int32_t(block_arrived.below(r / 64));
        for (size_t q = r & ~size_t{63}; q < r; ++q) n += count[q];
        return n;
    };
    for (size_t j = 0; j < pending; ++j) {
        const size_t r = size_t(new_run[j]);
        if (run_size[r] > 1) {
            // (with one equal row or none the search meets it or ends there)
            const int32_t k = run_stored[r] + count[r];
            int32_t offset = 0;
            if (k > 1) {
                const int32_t a = stored_before[r] + arrived_before(r);
                offset = search_place(from + int32_t(j), a, k) - a;
            }
            offsets[size_t(fill[r]++)] = offset;
        }
        count[r]++;
        block_arrived.add(r / 64, 1);
    }
    // The new rows of each run by their order of coming, then each run of
    // several rows put in its order.
    std::vector<int32_t> members(offsets.size());
    std::copy(first.begin(), first.end() - 1, fill.begin());
    for (size_t j = 0; j < pending; ++j)
        if (run_size[size_t(new_run[j])] > 1) members[size_t(fill[size_t(new_run[j])]++)] = new_nr[j];
    std::vector<int32_t> order, run_rows;
    for (size_t r = 0; r < runs; ++r) {
        const int32_t inserted = first[r + 1] - first[r];
        if (run_size[r] < 2 || inserted == 0) continue;
        al_insertion_order(run_stored[r], offsets.data() + first[r], inserted, order);
        // the stored rows stand first in the run (the merge keeps them ahead)
        const size_t start = size_t(run_start[r]);
        run_rows.assign(rows.begin() + std::ptrdiff_t(start), rows.begin() + std::ptrdiff_t(start) + run_stored[r]);
        for (size_t i = 0; i < order.size(); ++i) {
            const int32_t m = order[i];
            rows[start + i] = m < run_stored[r] ? run_rows[size_t(m)] : members[size_t(first[r] + m - run_stored[r])];
        }
    }
}

}  // namespace

int rds_settle(RDS* rds) {
    if (!rds->idx || rds->pending == 0) return 0;
    const int32_t n = rds_idx_count(rds->idx), from = n - rds->pending;
    rds->pending = 0;
    std::vector<int32_t> rows(static_cast<size_t>(n));
    rds_idx_copy(rds->idx, rows.data());
    SortedTies ties;
    if (!sort_keyed(rds, rds->pending_sort, rows, from, &ties)) return -1;
    if (ties.any) place_equal_rows(rows, ties, from);
    return rds_idx_assign(rds->idx, rows.data(), n);
}

int rds_sort_index(RDS* rds) {
    if (!rds || !rds->idx || rds_ready(rds) != 0) return -1;
    rds->pending = 0;
    const int32_t n = rds_idx_count(rds->idx);
    std::vector<int32_t> rows(static_cast<size_t>(n));
    rds_idx_copy(rds->idx, rows.data());
    if (!sort_keyed(rds, rds->sort_index, rows, 0)) return -1;
    return rds_idx_assign(rds->idx, rows.data(), n);
}
