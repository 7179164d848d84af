// Rows of a sorted RDS by the hash of their key, so that DISTINCT and
// grouping find an equal row in O(1) and leave the order to the index's
// sort. The hash covers exactly what the comparison tells apart: state
// codes, texts without trailing blanks and NULs, floats by value.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/mem/mem.h"
#include "qp/qs_state.h"
#include "qp/rds/rds_internal.h"

// Open addressing over row numbers (-1 free) with their key's hash beside
// them, so a probe touches one cache line; cap is a power of two.
struct RdsHashSlot {
    int32_t row;
    uint32_t code;
};
struct RdsHash {
    const int16_t* desc;
    uint32_t cap;
    uint32_t count;
    RdsHashSlot* slots;
};

namespace {

struct Mix {
    uint64_t h = 1469598103934665603ull;
    // Eight bytes at a time (the last word zero-filled, the count mixed in).
    void bytes(const void* p, size_t n) {
        const auto* u = static_cast<const unsigned char*>(p);
        for (; n >= 8; u += 8, n -= 8) word(load(u, 8));
        word(load(u, n) ^ (static_cast<uint64_t>(n) << 59));
    }
    // Up to eight bytes as a word: fixed-size loads (from 4 bytes on two
    // that may overlap), so the same bytes give the same word.
    static uint64_t load(const unsigned char* u, size_t n) {
        if (n == 8) {
            uint64_t v;
            memcpy(&v, u, 8);
            return v;
        }
        if (n >= 4) {
            uint32_t lo, hi;
            memcpy(&lo, u, 4);
            memcpy(&hi, u + n - 4, 4);
            return lo | (static_cast<uint64_t>(hi) << 32);
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | u[i];
        return v;
    }
    void word(uint64_t v) {
        h = (h ^ v) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 29;
    }
    void byte(int b) { h = (h ^ static_cast<unsigned>(b)) * 1099511628211ull; }
    // The finaliser spreads every bit over the low ones that pick the slot.
    uint32_t done() const {
        uint64_t x = h;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return static_cast<uint32_t>(x);
    }
};

template <typename T>
void mix_floats(Mix& m, const char* p, int bytes) {
    for (int off = 0; off + static_cast<int>(sizeof(T)) <= bytes; off += static_cast<int>(sizeof(T))) {
        T v;
        memcpy(&v, p + off, sizeof(T));
        double d = std::isnan(v) ? NAN : (v == 0 ? 0.0 : static_cast<double>(v));
        m.bytes(&d, sizeof d);
    }
}

void mix_col(Mix& m, const RDS* rds, int c, const char* row, const char* bm) {
    const RDS_COL& col = rds->cols[c];
    if (bm) {
        const int code = (static_cast<unsigned char>(bm[c / 4]) >> (2 * (c % 4))) & 3;
        m.byte(code);
        if (code != RDS_BM_VALUE) return;
    }
    const char* p = row + col.offset;
    const int bytes = col.width * (col.dept > 0 ? col.dept : 1);
    switch (col.type) {
    case RDS_STR: case RDS_VSTR: {
        int n = bytes;
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
        m.bytes(p, static_cast<size_t>(n));
        break;
    }
    case RDS_FLT: mix_floats<float>(m, p, bytes); break;
    case RDS_DBL: mix_floats<double>(m, p, bytes); break;
    default: m.bytes(p, static_cast<size_t>(bytes)); break;
    }
}

uint32_t key_code(const RDS* rds, const char* row, const char* bm, const int16_t* desc) {
    Mix m;
    if (desc) {
        for (const int16_t* s = desc; *s; ++s) {
            int c = (*s < 0 ? -*s : *s) - 1;
            if (c >= 0 && c < rds->nr_cols) mix_col(m, rds, c, row, bm);
        }
    } else {
        for (int c = 0; c < rds->nr_cols; ++c) mix_col(m, rds, c, row, bm);
    }
    return m.done();
}

void put(RdsHash* t, uint32_t code, int32_t nr) {
    uint32_t i = code & (t->cap - 1);
    while (t->slots[i].row >= 0) i = (i + 1) & (t->cap - 1);
    t->slots[i] = {nr, code};
    t->count++;
}

bool resize(RDS* rds, uint32_t cap) {
    RdsHash* t = rds->hash;
    auto* slots = static_cast<RdsHashSlot*>(
        mal_alloc(static_cast<int32_t>(cap * sizeof(RdsHashSlot)), MAL_BY_ID | MAL_TRACKED, rds->pool));
    if (!slots) return false;
    memset(slots, 0xff, cap * sizeof(RdsHashSlot));
    RdsHashSlot* old = t->slots;
    const uint32_t old_cap = t->cap;
    t->slots = slots;
    t->cap = cap;
    t->count = 0;
    for (uint32_t i = 0; i < old_cap; ++i)
        if (old[i].row >= 0) put(t, old[i].code, old[i].row);
    mal_free(old);
    return true;
}

const char* stored_row(RDS* rds, int32_t nr) {
    const int32_t size = rds_stored_size(rds);
    return rds_bytes_view(rds, static_cast<uint32_t>(nr) * static_cast<uint32_t>(size), size, rds->scratch);
}

// A table of every row of the index by desc.
int build(RDS* rds, const int16_t* desc) {
    rds_hash_drop(rds);
    auto* t = static_cast<RdsHash*>(mal_alloc(sizeof(RdsHash), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
    if (!t) return -1;
    rds->hash = t;
    t->desc = desc;
    const int32_t n = rds_idx_count(rds->idx);
    uint32_t cap = 64;
    while (cap < 2u * static_cast<uint32_t>(n) + 2) cap *= 2;
    if (!resize(rds, cap)) {
        rds_hash_drop(rds);
        return -1;
    }
    std::vector<int32_t> rows(static_cast<size_t>(n));
    rds_idx_copy(rds->idx, rows.data());
    const bool bitmap = (rds->flags & RDS_BITMAP) != 0;
    for (int32_t nr : rows) {
        if (nr == RDS_DELETED) continue;
        const char* p = stored_row(rds, nr);
        if (!p) {
            rds_hash_drop(rds);
            return -1;
        }
        put(t, key_code(rds, p, bitmap ? p + rds->len : nullptr, desc), nr);
    }
    return 0;
}

}  // namespace

void rds_hash_drop(RDS* rds) {
    if (!rds->hash) return;
    mal_free(rds->hash->slots);
    mal_free(rds->hash);
    rds->hash = nullptr;
}

int rds_hash_find(RDS* rds, const char* row, const char* bitmap, const int16_t* desc, uint32_t* code, int32_t* nr) {
    if ((!rds->hash || rds->hash->desc != desc) && build(rds, desc) != 0) {
        qs_error("No memory for the keys of %d rows", rds->tot_entry);
        return -1;
    }
    RdsHash* t = rds->hash;
    *code = key_code(rds, row, bitmap, desc);
    const bool with_bm = bitmap && (rds->flags & RDS_BITMAP);
    for (uint32_t i = *code & (t->cap - 1); t->slots[i].row >= 0; i = (i + 1) & (t->cap - 1)) {
        if (t->slots[i].code != *code) continue;
        const char* p = stored_row(rds, t->slots[i].row);
        if (!p) return -1;
        if (rds_compare_rows(desc, row, with_bm ? bitmap : nullptr, p, with_bm ? p + rds->len : nullptr, rds) == 0) {
            *nr = t->slots[i].row;
            return 1;
        }
    }
    return 0;
}

int rds_hash_add(RDS* rds, uint32_t code, int32_t nr) {
    RdsHash* t = rds->hash;
    if (!t) return 0;
    if (2 * (t->count + 1) > t->cap && !resize(rds, t->cap * 2)) {
        rds_hash_drop(rds);
        return 0;  // the next search builds it again
    }
    put(t, code, nr);
    return 0;
}
