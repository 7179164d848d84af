// Rows of a sorted RDS by the hash of their key, so that DISTINCT and
// grouping find an equal row in O(1) and leave the order to the index's
// sort. The hash covers exactly what the comparison tells apart: state
// codes, texts as the padded collation weighs them, floats by value.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/mem/mem.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_init.h"
#include "rds/report/qs_error.h"
#include "rds/rds_group_ops.h"
#include "rds/rds_internal.h"

// Open addressing over row numbers (-1 free) with their key's hash and,
// for a row that lies in one page, or in one cached block of the overflow
// file, its address beside them, so a probe touches one cache line and a
// found row is one load away; cap is a power of two. Pages stay where they
// are while the table lives (it goes with them); a cached block holding a
// row the table points into is dirty and stays until a block leaves the
// cache, which drops those addresses (rds_hash_blocks_leave).
struct RdsHashSlot {
    int32_t row;
    uint32_t code;
    char* addr;  // the stored row in its page or cached block, or NULL
};
// One part of the key: a column, or a run of byte-compared columns that
// lie side by side (merged only without states).
struct RdsKeyPart {
    int32_t col;     // 0-based (the first of a run)
    int32_t offset;
    int32_t bytes;
    int32_t kind;    // how it is hashed and compared (below)
};
struct RdsHash {
    const int16_t* desc;
    uint32_t cap;
    uint32_t count;
    RdsHashSlot* slots;
    bool states;         // rows carry a bitmap and the key compares it
    bool no_block_addrs; // a block left the cache: addresses in pages only
    int32_t nr_parts;
    RdsKeyPart* parts;   // the description, worked out once
    int32_t word;        // bytes of a key that is one byte-compared part of
                         // at most 8 bytes (taken as a word), else 0
    RdsGroupOps* ops;    // the group functions (rds_hash_group_ops) for
    const RDS_GROUP* ops_group;  // this group with these functions
    const RDS_FUNC* ops_funcs;
    int32_t ops_nr;
    RDS_FUNC* ops_copy;  // (in the same allocation as ops)
    // The fixed road's one or two functions: their entries as one word, a
    // copy of their ops, and where their inputs' states lie among the
    // column descriptors (in bytes).
    uint64_t fixed_funcs;
    RdsGroupOp fixed[2];
    int32_t fixed_state[2];
    bool simple_road;    // a key word of 4 or 8 bytes without states, and
                         // simple ops (rds_hash_group_row's own road)
    bool states_road;    // the same with states (rds_hash_group_row_states)
    int32_t key_offset;  // of the key word
    int32_t bitmap_bytes;
    uint32_t end_at;     // stored bytes when end_nr was worked out
    int32_t end_nr;      // the row number that follows them
    // The simple ops applied to a group row (and its states on the states
    // road).
    using Apply = int (*)(const RdsGroupOp* ops, int32_t n, const RDS_COL* cols, const char* in, char* grp,
                          char* grp_bm);  // 0
    Apply apply;
    // The states road for inputs whose states are all values, with a
    // bitmap of at most 8 bytes taken as a word: the codes of the key
    // column and of the accumulators in it, and the simple ops applied to a
    // group row whose accumulators all hold values (as without states).
    bool values_road;
    int32_t codes_at;     // the last 8 bytes of a stored row, from its start
    int32_t codes_shift;  // and the shift that leaves its bitmap word
    uint64_t key_codes;
    uint64_t acc_codes;
    Apply apply_values;
    // rds_add_grouped for the group ops_group (a row of any other group it
    // sends by every road; NULL: no road).
    using Road = int (*)(RDS* rds, const RdsHash* t, const char* row);
    Road road;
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

// A key that is one word: its high half folded onto the low one (a value
// high byte first has its low bits there), then one multiplication whose
// high half picks the slot.
inline uint32_t mix_word(uint64_t x) {
    x ^= x >> 32;
    return static_cast<uint32_t>((x * 0x9e3779b97f4a7c15ull) >> 32);
}
inline uint64_t word_at(const char* p, int32_t n) {
    if (n == 4) {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    if (n == 8) {
        uint64_t v;
        memcpy(&v, p, 8);
        return v;
    }
    return Mix::load(reinterpret_cast<const unsigned char*>(p), static_cast<size_t>(n));
}

template <typename T>
void mix_floats(Mix& m, const char* p, int bytes) {
    for (int off = 0; off + static_cast<int>(sizeof(T)) <= bytes; off += static_cast<int>(sizeof(T))) {
        T v;
        memcpy(&v, p + off, sizeof(T));
        double d = std::isnan(v) ? NAN : (v == 0 ? 0.0 : static_cast<double>(v));
        m.bytes(&d, sizeof d);
    }
}

// A text as the blank-padded comparison sees it. In classic mode that is
// the weights of its characters up to the first NUL, without the trailing
// ones that weigh as a blank: where every byte weighs as itself (no escape
// byte, a single-byte locale) those are its bytes, else the weights are
// mixed, a weight below 256 as one byte. In UTF-T mode the bytes without
// trailing blanks and NULs.
void mix_text(Mix& m, const char* p, int n) {
    const char* nul = static_cast<const char*>(memchr(p, 0, static_cast<size_t>(n)));
    int len = nul ? static_cast<int>(nul - p) : n;
    const bool utft = VMCget_store_mode() == VMC_STORE_UTFT;
    const bool byte_weights = VMCiso88591_locale() || (VMCcurrent_locale()->flags & VMC_LOCALE_NOT_MULTIBYTE);
    if (utft || (byte_weights && !memchr(p, VMC_ESCAPE, static_cast<size_t>(len)))) {
        if (utft) len = n;
        while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == 0)) --len;
        m.bytes(p, static_cast<size_t>(len));
        return;
    }
    const uint32_t blank = VmcCollWeight(' ');
    std::vector<unsigned char> digest;
    size_t kept = 0;  // the digest up to the last weight that is not a blank's
    for (int at = 0; at < len;) {
        VmcChar c;
        const int r = vmc::decode(p + at, len - at, &c);
        if (r <= 0) break;
        at += r;
        const uint32_t w = VmcCollWeight(c);
        if (w < 256 && byte_weights) {
            digest.push_back(static_cast<unsigned char>(w));
        } else {
            digest.push_back(0xff);
            for (int i = 3; i >= 0; --i) digest.push_back(static_cast<unsigned char>(w >> (8 * i)));
        }
        if (w != blank) kept = digest.size();
    }
    m.bytes(digest.data(), kept);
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
    case RDS_STR: case RDS_VSTR: mix_text(m, p, bytes); break;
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

enum { KEY_BYTES, KEY_TEXT, KEY_FLT, KEY_DBL, KEY_OTHER };

// How a column of the key is hashed and compared: integers and raw bytes
// are equal exactly when their bytes are.
int key_kind(const RDS_COL& col) {
    switch (col.type) {
    case RDS_CHR: case RDS_RAW: case RDS_VRAW: return KEY_BYTES;
    case RDS_SHT: case RDS_LNG: return col.width >= 1 && col.width <= 8 ? KEY_BYTES : KEY_OTHER;
    case RDS_STR: case RDS_VSTR: return KEY_TEXT;
    case RDS_FLT: return KEY_FLT;
    case RDS_DBL: return KEY_DBL;
    default: return KEY_OTHER;
    }
}

// Works out the parts of the key by desc into t (none when desc names a
// column outside the RDS: the generic road reports it). false: no memory.
bool plan_key(RDS* rds, RdsHash* t, const int16_t* desc) {
    t->states = (rds->flags & RDS_BITMAP) != 0;
    t->nr_parts = 0;
    int32_t n = 0;
    if (desc) {
        for (const int16_t* s = desc; *s; ++s) {
            const int c = (*s < 0 ? -*s : *s) - 1;
            if (c < 0 || c >= rds->nr_cols) return true;
            ++n;
        }
    } else {
        n = rds->nr_cols;
    }
    if (n == 0) return true;
    t->parts = static_cast<RdsKeyPart*>(
        mal_alloc(static_cast<int32_t>(sizeof(RdsKeyPart)) * n, MAL_BY_ID | MAL_TRACKED, rds->pool));
    if (!t->parts) return false;
    for (int32_t i = 0; i < n; ++i) {
        const int c = desc ? (desc[i] < 0 ? -desc[i] : desc[i]) - 1 : i;
        const RDS_COL& col = rds->cols[c];
        const RdsKeyPart part{c, col.offset, col.width * (col.dept > 0 ? col.dept : 1), key_kind(col)};
        RdsKeyPart* last = t->nr_parts > 0 ? &t->parts[t->nr_parts - 1] : nullptr;
        if (!t->states && last && last->kind == KEY_BYTES && part.kind == KEY_BYTES &&
            last->offset + last->bytes == part.offset) {
            last->bytes += part.bytes;
        } else {
            t->parts[t->nr_parts++] = part;
        }
    }
    if (t->nr_parts == 1 && t->parts[0].kind == KEY_BYTES && t->parts[0].bytes <= 8) t->word = t->parts[0].bytes;
    return true;
}

inline int code_at(const char* bm, int c) {
    const auto u = static_cast<unsigned>(c);
    return (static_cast<unsigned char>(bm[u / 4]) >> (2 * (u % 4))) & 3;
}

uint32_t plan_code(const RdsHash* t, const char* row, const char* bm) {
    if (t->word) {
        const RdsKeyPart& k = t->parts[0];
        if (bm) {
            const int code = code_at(bm, k.col);
            if (code != RDS_BM_VALUE) return mix_word(~static_cast<uint64_t>(code));
        }
        return mix_word(word_at(row + k.offset, t->word));
    }
    Mix m;
    for (int32_t i = 0; i < t->nr_parts; ++i) {
        const RdsKeyPart& k = t->parts[i];
        if (bm) {
            const int code = code_at(bm, k.col);
            m.byte(code);
            if (code != RDS_BM_VALUE) continue;
        }
        const char* p = row + k.offset;
        switch (k.kind) {
        case KEY_TEXT: mix_text(m, p, k.bytes); break;
        case KEY_FLT: mix_floats<float>(m, p, k.bytes); break;
        case KEY_DBL: mix_floats<double>(m, p, k.bytes); break;
        default: m.bytes(p, static_cast<size_t>(k.bytes)); break;
        }
    }
    return m.done();
}

template <typename T>
bool same_floats(const char* a, const char* b, int bytes) {
    for (int off = 0; off + static_cast<int>(sizeof(T)) <= bytes; off += static_cast<int>(sizeof(T))) {
        T x, y;
        memcpy(&x, a + off, sizeof(T));
        memcpy(&y, b + off, sizeof(T));
        if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
    }
    return true;
}

// Equality as rds_compare_rows by the description tells it.
bool plan_equal(const RDS* rds, const RdsHash* t, const char* a, const char* abm, const char* b, const char* bbm) {
    if (t->word && !(abm && bbm)) return word_at(a + t->parts[0].offset, t->word) == word_at(b + t->parts[0].offset, t->word);
    for (int32_t i = 0; i < t->nr_parts; ++i) {
        const RdsKeyPart& k = t->parts[i];
        if (abm && bbm) {
            const int x = code_at(abm, k.col);
            if (x != code_at(bbm, k.col)) return false;
            if (x != RDS_BM_VALUE) continue;
        }
        const char* p = a + k.offset;
        const char* q = b + k.offset;
        switch (k.kind) {
        case KEY_BYTES:
            if (k.bytes == 4) {
                uint32_t x, y;
                memcpy(&x, p, 4);
                memcpy(&y, q, 4);
                if (x != y) return false;
            } else if (k.bytes == 8) {
                uint64_t x, y;
                memcpy(&x, p, 8);
                memcpy(&y, q, 8);
                if (x != y) return false;
            } else if (memcmp(p, q, static_cast<size_t>(k.bytes)) != 0) {
                return false;
            }
            break;
        case KEY_FLT: if (!same_floats<float>(p, q, k.bytes)) return false; break;
        case KEY_DBL: if (!same_floats<double>(p, q, k.bytes)) return false; break;
        default:
            if (rds_compare_values(&rds->cols[k.col], p, q) != 0) return false;
            break;
        }
    }
    return true;
}

// A stored row in its page, or NULL when it lies past the pages or across two.
inline char* page_row(RDS* rds, int32_t nr, int32_t size) {
    const uint32_t at = static_cast<uint32_t>(nr) * static_cast<uint32_t>(size);
    const uint32_t page = at / RDS_PAGE_SIZE, in_page = at % RDS_PAGE_SIZE;
    if (page < static_cast<uint32_t>(rds->nr_pages) && in_page + static_cast<uint32_t>(size) <= RDS_PAGE_SIZE &&
        at + static_cast<uint32_t>(size) <= rds->tot_bytes && rds->pages[page])
        return rds->pages[page] + in_page;
    return nullptr;
}
// A stored row: in its page when it lies in one, else through the store.
inline const char* row_view(RDS* rds, int32_t nr, int32_t size) {
    if (const char* p = page_row(rds, nr, size)) return p;
    return rds_bytes_view(rds, static_cast<uint32_t>(nr) * static_cast<uint32_t>(size), size, rds->scratch);
}
// The row of a slot: its address, else through the store.
inline const char* slot_row(RDS* rds, const RdsHashSlot& s, int32_t size) {
    return s.addr ? s.addr : rds_bytes_view(rds, static_cast<uint32_t>(s.row) * static_cast<uint32_t>(size), size, rds->scratch);
}

// The hash of a row's key: by the parts, or (no parts) column by column.
uint32_t hash_code(const RDS* rds, const RdsHash* t, const char* row, const char* bm) {
    return t->parts ? plan_code(t, row, bm) : key_code(rds, row, bm, t->desc);
}

// A row into the first free slot from the one of its hash on (cap slots).
inline void put_slot(RdsHashSlot* slots, uint32_t cap, uint32_t code, int32_t nr, char* addr) {
    const uint32_t mask = cap - 1;
    uint32_t i = code & mask;
    while (slots[i].row >= 0) i = (i + 1) & mask;
    slots[i] = {nr, code, addr};
}
void put(RdsHash* t, uint32_t code, int32_t nr, char* addr) {
    put_slot(t->slots, t->cap, code, nr, addr);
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
    for (uint32_t i = 0; i < old_cap; ++i)
        if (old[i].row >= 0) put_slot(slots, cap, old[i].code, old[i].row, old[i].addr);
    t->slots = slots;
    t->cap = cap;
    mal_free(old);
    return true;
}

// A table of every row of the index by desc.
int build(RDS* rds, const int16_t* desc) {
    rds_hash_drop(rds);
    auto* t = static_cast<RdsHash*>(mal_alloc(sizeof(RdsHash), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
    if (!t) return -1;
    rds->hash = t;
    t->desc = desc;
    if (!plan_key(rds, t, desc)) {
        rds_hash_drop(rds);
        return -1;
    }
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
        char* addr = page_row(rds, nr, rds_stored_size(rds));
        const char* p = addr ? addr : row_view(rds, nr, rds_stored_size(rds));
        if (!p) {
            rds_hash_drop(rds);
            return -1;
        }
        put(t, hash_code(rds, t, p, bitmap ? p + rds->len : nullptr), nr, addr);
    }
    return 0;
}

}  // namespace

void rds_hash_drop(RDS* rds) {
    if (!rds->hash) return;
    mal_free(rds->hash->slots);
    mal_free(rds->hash->parts);
    mal_free(rds->hash->ops);
    mal_free(rds->hash->ops_copy);
    mal_free(rds->hash);
    rds->hash = nullptr;
    rds->group_road = nullptr;
}

void rds_hash_blocks_leave(RDS* rds) {
    RdsHash* t = rds->hash;
    if (!t || t->no_block_addrs) return;
    t->no_block_addrs = true;
    const int32_t size = rds_stored_size(rds);
    for (uint32_t i = 0; i < t->cap; ++i) {
        RdsHashSlot& s = t->slots[i];
        if (s.row >= 0 && s.addr && s.addr != page_row(rds, s.row, size)) s.addr = nullptr;
    }
}

int rds_hash_find(RDS* rds, const char* row, const char* bitmap, const int16_t* desc, uint32_t* code, int32_t* nr) {
    if ((!rds->hash || rds->hash->desc != desc) && build(rds, desc) != 0) {
        qs_error("No memory for the keys of %d rows", rds->tot_entry);
        return -1;
    }
    const RdsHash* t = rds->hash;
    const bool with_bm = bitmap && (rds->flags & RDS_BITMAP);
    const int32_t size = rds_stored_size(rds);
    const RdsHashSlot* const slots = t->slots;
    const uint32_t mask = t->cap - 1;
    if (t->word && !with_bm) {
        // One word compared as such.
        const int32_t off = t->parts[0].offset, n = t->word;
        const uint64_t key = word_at(row + off, n);
        const uint32_t h = mix_word(key);
        *code = h;
        for (uint32_t i = h & mask; slots[i].row >= 0; i = (i + 1) & mask) {
            if (slots[i].code != h) continue;
            const char* p = slot_row(rds, slots[i], size);
            if (!p) return -1;
            if (word_at(p + off, n) == key) {
                *nr = slots[i].row;
                return 1;
            }
        }
        return 0;
    }
    const uint32_t h = hash_code(rds, t, row, bitmap);
    *code = h;
    for (uint32_t i = h & mask; slots[i].row >= 0; i = (i + 1) & mask) {
        if (slots[i].code != h) continue;
        const int32_t at = slots[i].row;
        const char* p = slot_row(rds, slots[i], size);
        if (!p) return -1;
        const char* bm = with_bm ? p + rds->len : nullptr;
        const bool equal = t->parts ? plan_equal(rds, t, row, with_bm ? bitmap : nullptr, p, bm)
                                    : rds_compare_rows(desc, row, with_bm ? bitmap : nullptr, p, bm, rds) == 0;
        if (equal) {
            *nr = at;
            return 1;
        }
    }
    return 0;
}

namespace {

[[gnu::noinline]] bool same_funcs(const char* copy, const char* now, int32_t n) {
    return memcmp(copy, now, sizeof(RDS_FUNC) * static_cast<size_t>(n)) == 0;
}

// Whether the group functions are the ones the ops were worked out for
// (the same record and array, and the same entries in it) by a few words:
// FIT_YES, FIT_NO, or FIT_MORE for more than two entries (same_funcs tells).
enum { FIT_NO, FIT_YES, FIT_MORE };
inline int ops_fit_head(const RdsHash* t, const RDS_GROUP* g) {
    if (t->ops_group != g || !t->ops || t->ops_funcs != g->funcs || t->ops_nr != g->nr_funcs) return FIT_NO;
    static_assert(sizeof(RDS_FUNC) == 4);
    const char* const copy = reinterpret_cast<const char*>(t->ops_copy);
    const char* const now = reinterpret_cast<const char*>(g->funcs);
    uint64_t a, b;
    switch (t->ops_nr) {
    case 0: return FIT_YES;
    case 1: {
        uint32_t x, y;
        memcpy(&x, copy, 4);
        memcpy(&y, now, 4);
        return x == y ? FIT_YES : FIT_NO;
    }
    case 2:
        memcpy(&a, copy, 8);
        memcpy(&b, now, 8);
        return a == b ? FIT_YES : FIT_NO;
    default: return FIT_MORE;
    }
}
inline bool ops_fit(const RdsHash* t, const RDS_GROUP* g) {
    const int fit = ops_fit_head(t, g);
    return fit == FIT_YES || (fit == FIT_MORE && same_funcs(reinterpret_cast<const char*>(t->ops_copy),
                                                            reinterpret_cast<const char*>(g->funcs), t->ops_nr));
}

// A group row past the pages through the store's edit (counted as a
// store): NULL across blocks, or when the block could not be read.
[[gnu::noinline]] char* group_row_edit(RDS* rds, uint32_t at, int32_t size) {
    int failed = 0;
    return rds_bytes_edit(rds, at, size, &failed);
}

// A key that no slot holds: its new group row (a failed store: -1).
[[gnu::noinline]] int new_group(RDS* rds, const char* row, const char* in_bm, uint32_t code) {
    return rds_group_new_row(rds, row, in_bm, code) == 0 ? 1 : -1;
}

// A new group row for an input whose states are all values (in a bitmap
// RDS whose stored row is the row and its bitmap).
[[gnu::noinline]] int add_values_group(RDS* rds, const char* row, uint32_t code) {
    const char values[8] = {};
    return rds_group_new_row(rds, row, values, code);
}

// A new group row without a bitmap, h its key's hash: stored in place in
// the page, or the overflow file's block, that takes the next row number
// when the row lies in one that is there, else by rds_group_new_row.
// Either way the input's bytes with each COUNT at 1 (0 without the counted
// value), behind the index, in the table. 1 done, -1 a failed store (kAdd:
// 0 or -1, as rds_add_grouped answers). kValues: the same for a bitmap RDS
// on the values road (the input's states all values, so the group row's
// bitmap, left in work_buf too, is all zero; kAdd only).
template <bool kAdd, bool kValues = false>
[[gnu::noinline]] int new_group_plain(RDS* rds, const char* row, uint32_t h) {
    static_assert(kAdd || !kValues);
    static_assert(int32_t{RDS_OVF_BLOCK} == int32_t{RDS_PAGE_SIZE});  // a row in one page's room lies in one block
    RdsHash* t = rds->hash;
    const uint32_t len = static_cast<uint32_t>(rds->len), at = rds->tot_bytes;
    const uint32_t size = kValues ? static_cast<uint32_t>(rds->size) : len;
    if (t->end_at != at) {
        t->end_at = at;
        t->end_nr = static_cast<int32_t>(at / size);
    }
    const int32_t nr = t->end_nr;
    const uint32_t page = at / RDS_PAGE_SIZE, in_page = at % RDS_PAGE_SIZE;
    const bool in_pages = page < static_cast<uint32_t>(rds->nr_pages);
    if (static_cast<uint32_t>(nr) * size != at || in_page + size > RDS_PAGE_SIZE ||
        (in_pages ? !rds->pages[page] : !rds->ovf_stream || uint64_t{at} + size > UINT32_MAX) ||
        (rds->pending > 0 && rds->pending_sort != t->desc) ||
        (2 * (t->count + 1) > t->cap && !resize(rds, t->cap * 2))) {
        if constexpr (kValues) return add_values_group(rds, row, h);
        return kAdd ? rds_group_new_row(rds, row, nullptr, h) : new_group(rds, row, nullptr, h);
    }
    char* p;
    if (in_pages) {
        p = rds->pages[page] + in_page;
    } else {
        p = rds_ovf_store(rds, static_cast<int64_t>(at) - int64_t{rds->nr_pages} * RDS_PAGE_SIZE,
                          static_cast<int32_t>(size));
        if (!p) return -1;
    }
    rds_copy(p, row, static_cast<int32_t>(len));
    if constexpr (kValues) {
        memset(p + len, 0, size - len);
        memset(rds->work_buf, 0, size - len);
    }
    const RdsGroupOps* o = t->ops;
    for (int32_t i = 0; i < o->nr_ops; ++i) {
        const RdsGroupOp& op = o->ops[i];
        if (op.kind == OP_COUNT)
            rds_be_set(p + op.offset, op.width, (rds->cols[op.col].state & RDS_STATE_MASK) == RDS_VALUE ? 1 : 0);
    }
    rds_note_change(rds);  // a store, as through rds_write_bytes
    rds->tot_bytes = at + size;
    if (rds_pend(rds, nr, t->desc) != 0) return -1;
    t->end_at = at + size;
    t->end_nr = nr + 1;
    // An address in a block only while blocks keep theirs (the store may
    // have made one leave).
    put(t, h, nr, in_pages || !t->no_block_addrs ? p : nullptr);
    return kAdd ? 0 : 1;
}

// A group row past the pages, to change in place: the block cache's hit
// in line, else through the store's edit (NULL: across blocks, or the
// block could not be read).
[[gnu::always_inline]] inline char* file_row(RDS* rds, uint32_t at, int32_t size) {
    const uint64_t in_pages = static_cast<uint64_t>(rds->nr_pages) * RDS_PAGE_SIZE;
    if (rds->ovf_stream && at >= in_pages && static_cast<uint64_t>(at) + static_cast<uint64_t>(size) <= rds->tot_bytes) {
        if (char* p = rds_ovf_cached(rds->ovf_stream, static_cast<int64_t>(at - in_pages), size, true)) {
            rds_note_change(rds);  // changed in place, as through rds_bytes_edit
            return p;
        }
    }
    return group_row_edit(rds, at, size);
}
// The address of slot i's row in a cached block of the file (file_row made
// the block dirty), kept in the slot while no block has left the cache.
inline void keep_block_addr(RDS* rds, uint32_t i, char* p) {
    RdsHash* t = rds->hash;
    if (!t->no_block_addrs) t->slots[i].addr = p;
}

// A row whose key is a word of N bytes (0: t->word bytes) added to its group
// row, which apply(p) changes, probing from slot from on (-1: the key's own
// slot); the group row in a page or a cached block of the file. The key's
// load, hash and compare are decided once per key layout. 1 done, 0 not (a
// group row across blocks or a failed read), -1 a failed store.
template <int N, typename Apply>
[[gnu::always_inline]] inline int group_row_from(RDS* rds, const RdsHash* t, const char* row, int64_t from,
                                                 Apply apply) {
    const int32_t off = t->parts[0].offset, n = N ? N : t->word;
    const uint64_t key = word_at(row + off, n);
    const uint32_t h = mix_word(key);
    const RdsHashSlot* const slots = t->slots;
    const uint32_t mask = t->cap - 1;
    for (uint32_t i = from < 0 ? h & mask : static_cast<uint32_t>(from);; i = (i + 1) & mask) {
        const RdsHashSlot& s = slots[i];
        if (s.row < 0) return new_group(rds, row, nullptr, h);
        if (s.code != h) continue;
        char* p = s.addr;
        if (p) {
            rds_note_change(rds);  // changed in place, as through rds_bytes_edit
        } else {
            p = file_row(rds, static_cast<uint32_t>(s.row) * static_cast<uint32_t>(rds->len), rds->len);
            if (!p) return 0;
            keep_block_addr(rds, i, p);
        }
        if (word_at(p + off, n) != key) continue;
        apply(p);
        return 1;
    }
}

// rds_hash_group_row for a key of N bytes. kSimple: the ops are simple
// (applied without a call).
template <int N, bool kSimple>
int group_row_word(RDS* rds, const RdsHash* t, const RdsGroupOps* ops, const char* row) {
    return group_row_from<N>(rds, t, row, -1, [&](char* p) {
        if (kSimple) rds_group_apply_desc<false, true>(ops, rds, row, p, nullptr);
        else rds_group_apply_plain(ops, rds, row, p);
    });
}

// The road for a key of N bytes: without calls when the ops allow it.
template <int N>
inline int group_row_by(RDS* rds, const RdsHash* t, const RdsGroupOps* ops, const char* row) {
    return ops->simple ? group_row_word<N, true>(rds, t, ops, row) : group_row_word<N, false>(rds, t, ops, row);
}

// rds_hash_group_row for any key word and functions.
[[gnu::noinline]] int group_row_any(RDS* rds, const char* row) {
    RdsHash* t = rds->hash;
    const RDS_GROUP* g = rds->group;
    if (!t || !t->word || !g || t->desc != g->group_index || (rds->flags & RDS_BITMAP)) return 0;
    const RdsGroupOps* ops = ops_fit(t, g) ? t->ops : rds_hash_group_ops(rds);
    if (!ops) return 0;
    switch (t->word) {
    case 4: return group_row_by<4>(rds, t, ops, row);
    case 8: return group_row_by<8>(rds, t, ops, row);
    default: return group_row_by<0>(rds, t, ops, row);
    }
}

// One simple function of kind K on the accumulator g by the input's v.
template <uint8_t K>
[[gnu::always_inline]] inline void kind_step(const RdsGroupOp& op, char* g, const char* v) {
    if constexpr (K == PL_COUNT4) {
        rds_count4_step(g);
    } else if constexpr (K == PL_SUM_DBL) {
        double x, y;
        memcpy(&x, v, 8);
        if (x != 0) {
            memcpy(&y, g, 8);
            y += x;
            memcpy(g, &y, 8);
        }
    } else if constexpr (K == PL_INT) {
        rds_int_step(op, g, v);
    } else {
        rds_dbl_step(op, g, v);
    }
}

// One simple function of kind K on a group row, its input's state in the
// column descriptor; the group row's in grp_bm when kStates (an
// accumulator without a value takes the input's as its first), else a value.
template <uint8_t K, bool kStates>
[[gnu::always_inline]] inline void simple_step(const RdsGroupOp& op, const RDS_COL* cols, const char* in, char* grp,
                                               char* grp_bm) {
    if ((cols[op.col].state & RDS_STATE_MASK) != RDS_VALUE) return;
    char* g = grp + op.offset;
    const char* v = in + op.offset;
    if constexpr (kStates) {
        if (rds_first_value(op, g, v, grp_bm)) return;
    }
    kind_step<K>(op, g, v);
}

// Simple functions on a group row: any number of them, or one or two of
// kinds fixed at compile time (the table's apply is one of these).
template <bool kStates>
int apply_any(const RdsGroupOp* ops, int32_t n, const RDS_COL* cols, const char* in, char* grp, char* grp_bm) {
    for (const RdsGroupOp* const end = ops + n; ops != end; ++ops) {
        switch (ops->plain) {
        case PL_COUNT4: simple_step<PL_COUNT4, kStates>(*ops, cols, in, grp, grp_bm); break;
        case PL_SUM_DBL: simple_step<PL_SUM_DBL, kStates>(*ops, cols, in, grp, grp_bm); break;
        case PL_INT: simple_step<PL_INT, kStates>(*ops, cols, in, grp, grp_bm); break;
        default: simple_step<PL_MIN_DBL, kStates>(*ops, cols, in, grp, grp_bm); break;
        }
    }
    return 0;
}
template <bool kStates, uint8_t A>
int apply_one(const RdsGroupOp* ops, int32_t, const RDS_COL* cols, const char* in, char* grp, char* grp_bm) {
    simple_step<A, kStates>(ops[0], cols, in, grp, grp_bm);
    return 0;
}
template <bool kStates, uint8_t A, uint8_t B>
int apply_two(const RdsGroupOp* ops, int32_t, const RDS_COL* cols, const char* in, char* grp, char* grp_bm) {
    simple_step<A, kStates>(ops[0], cols, in, grp, grp_bm);
    simple_step<B, kStates>(ops[1], cols, in, grp, grp_bm);
    return 0;
}
int apply_none(const RdsGroupOp*, int32_t, const RDS_COL*, const char*, char*, char*) { return 0; }

// Kinds as the steps take them: min and max of doubles go the same way.
constexpr uint8_t step_kind(uint8_t plain) { return plain == PL_MAX_DBL ? static_cast<uint8_t>(PL_MIN_DBL) : plain; }

template <bool kStates, uint8_t A>
RdsHash::Apply pick_second(uint8_t b) {
    switch (step_kind(b)) {
    case PL_COUNT4: return apply_two<kStates, A, PL_COUNT4>;
    case PL_SUM_DBL: return apply_two<kStates, A, PL_SUM_DBL>;
    case PL_INT: return apply_two<kStates, A, PL_INT>;
    default: return apply_two<kStates, A, PL_MIN_DBL>;
    }
}

// The apply for simple ops.
template <bool kStates>
RdsHash::Apply pick_apply(const RdsGroupOps* o) {
    if (o->nr_ops == 0) return apply_none;
    if (o->nr_ops > 2) return apply_any<kStates>;
    const uint8_t a = step_kind(o->ops[0].plain);
    if (o->nr_ops == 1) {
        switch (a) {
        case PL_COUNT4: return apply_one<kStates, PL_COUNT4>;
        case PL_SUM_DBL: return apply_one<kStates, PL_SUM_DBL>;
        case PL_INT: return apply_one<kStates, PL_INT>;
        default: return apply_one<kStates, PL_MIN_DBL>;
        }
    }
    const uint8_t b = o->ops[1].plain;
    switch (a) {
    case PL_COUNT4: return pick_second<kStates, PL_COUNT4>(b);
    case PL_SUM_DBL: return pick_second<kStates, PL_SUM_DBL>(b);
    case PL_INT: return pick_second<kStates, PL_INT>(b);
    default: return pick_second<kStates, PL_MIN_DBL>(b);
    }
}

[[gnu::always_inline]] inline void apply_simple(const RdsHash* t, const RDS_COL* cols, const char* in, char* grp) {
    t->apply(t->ops->ops, t->ops->nr_ops, cols, in, grp, nullptr);
}

// group_row_word for a key word of N bytes and simple functions, from
// slot i on (the probe met a group row past the pages there).
template <int N>
[[gnu::noinline]] int group_row_past_pages(RDS* rds, const RdsHash* t, const char* row, uint32_t i) {
    return group_row_from<N>(rds, t, row, i, [&](char* p) { apply_simple(t, rds->cols, row, p); });
}

// rds_add_grouped for a row whose group row lies past the pages, from slot
// i on: 0 or -1.
template <int N>
[[gnu::noinline]] int add_past_pages(RDS* rds, const RdsHash* t, const char* row, uint32_t i);

// The same for group rows in pages, without calls but the ones that end it;
// apply(p) changes the group row p. kAdd: the result is rds_add_grouped's
// (0 or -1), else 1 done, 0 not, -1.
template <int N, bool kAdd, typename Apply>
[[gnu::always_inline]] inline int group_row_simple(RDS* rds, const RdsHash* t, const char* row, Apply apply) {
    const int32_t off = t->key_offset;
    const uint64_t key = word_at(row + off, N);
    const uint32_t h = mix_word(key);
    const RdsHashSlot* const slots = t->slots;
    const uint32_t mask = t->cap - 1;
    for (uint32_t i = h & mask;; i = (i + 1) & mask) {
        const RdsHashSlot& s = slots[i];
        if (s.row < 0) return new_group_plain<kAdd>(rds, row, h);
        if (s.code != h) continue;
        if (!s.addr) return kAdd ? add_past_pages<N>(rds, t, row, i) : group_row_past_pages<N>(rds, t, row, i);
        if (word_at(s.addr + off, N) != key) continue;
        rds_note_change(rds);  // changed in place, as through rds_bytes_edit
        const int r = apply(s.addr);
        return kAdd ? r : 1;
    }
}
// The same by the table's apply.
template <int N, bool kAdd>
[[gnu::always_inline]] inline int group_row_simple(RDS* rds, const RdsHash* t, const char* row) {
    return group_row_simple<N, kAdd>(
        rds, t, row, [&](char* p) { return t->apply(t->ops->ops, t->ops->nr_ops, rds->cols, row, p, nullptr); });
}

}  // namespace

int rds_hash_group_row(RDS* rds, const char* row) {
    const RdsHash* t = rds->hash;
    const RDS_GROUP* g = rds->group;
    if (t && g && t->simple_road && g->group_index == t->desc && ops_fit(t, g)) {
        if (t->word == 4) return group_row_simple<4, false>(rds, t, row);
        return group_row_simple<8, false>(rds, t, row);
    }
    return group_row_any(rds, row);
}

namespace {

// rds_hash_group_row_states by the ops, probing from slot from on (-1: the
// key's own slot).
[[gnu::noinline]] int group_row_states(RDS* rds, const RdsHash* t, const RdsGroupOps* ops, const char* row,
                                       const char* in_bm, int64_t from) {
    // The key and its hash as plan_code and plan_equal take them: a column
    // without a value is its state code.
    const RdsKeyPart& k = t->parts[0];
    const int32_t n = t->word, size = rds->size, len = rds->len;
    const int code = in_bm ? code_at(in_bm, k.col) : rds_state_code(rds->cols[k.col].state);
    const uint64_t key = code == RDS_BM_VALUE ? word_at(row + k.offset, n) : 0;
    const uint32_t h = code == RDS_BM_VALUE ? mix_word(key) : mix_word(~static_cast<uint64_t>(code));
    const RdsHashSlot* const slots = t->slots;
    const uint32_t mask = t->cap - 1;
    for (uint32_t i = from < 0 ? h & mask : static_cast<uint32_t>(from);; i = (i + 1) & mask) {
        const RdsHashSlot& s = slots[i];
        if (s.row < 0) {
            if (in_bm) return new_group(rds, row, in_bm, h);
            // The input's bitmap, from the column descriptors.
            char own[64];
            if (rds_bitmap_bytes(rds) > static_cast<int32_t>(sizeof own) || rds_states_to_bitmap(own, rds) != 0) return 0;
            return new_group(rds, row, own, h);
        }
        if (s.code != h) continue;
        char* p = s.addr;
        if (!p) {
            // In a cached block of the overflow file; across blocks, or
            // after a failed read, the general road takes it.
            p = file_row(rds, static_cast<uint32_t>(s.row) * static_cast<uint32_t>(size), size);
            if (!p) return 0;
            keep_block_addr(rds, i, p);
        }
        const char* bm = p + len;
        if (code_at(bm, k.col) != code || (code == RDS_BM_VALUE && word_at(p + k.offset, n) != key)) continue;
        rds_note_change(rds);  // changed in place, as through rds_bytes_edit
        if (in_bm) rds_group_apply(ops, rds, row, in_bm, p, p + len);
        else if (ops->simple) rds_group_apply_desc<true, true>(ops, rds, row, p, p + len);
        else rds_group_apply_desc<true>(ops, rds, row, p, p + len);
        rds_copy(rds->work_buf, bm, rds_bitmap_bytes(rds));
        return 1;
    }
}

// The first slot from the one of hash h on that is free, or holds a row
// with that hash which lies past the pages, or in a page where same(row)
// tells it is the one looked for.
template <typename Same>
[[gnu::always_inline]] inline const RdsHashSlot& probe(const RdsHash* t, uint32_t h, Same same) {
    const uint32_t mask = t->cap - 1;
    for (uint32_t i = h & mask;; i = (i + 1) & mask) {
        const RdsHashSlot& s = t->slots[i];
        if (s.row < 0 || (s.code == h && (!s.addr || same(s.addr)))) return s;
    }
}

// The same for the states in the column descriptors, a key word of N
// bytes and simple ops, with a group row in a page (else group_row_states
// goes on from the slot).
template <int N>
[[gnu::always_inline]] inline int group_row_states_simple(RDS* rds, const RdsHash* t, const char* row) {
    const int32_t off = t->key_offset, col = t->parts[0].col, len = rds->len;
    const int code = rds_state_code(rds->cols[col].state);
    const uint64_t key = code == RDS_BM_VALUE ? word_at(row + off, N) : 0;
    const uint32_t h = code == RDS_BM_VALUE ? mix_word(key) : mix_word(~static_cast<uint64_t>(code));
    const RdsHashSlot& s = probe(t, h, [&](const char* p) {
        return code_at(p + len, col) == code && (code != RDS_BM_VALUE || word_at(p + off, N) == key);
    });
    if (s.row < 0 || !s.addr) return group_row_states(rds, t, t->ops, row, nullptr, &s - t->slots);
    char* p = s.addr;
    char* bm = p + len;
    rds_note_change(rds);  // changed in place, as through rds_bytes_edit
    t->apply(t->ops->ops, t->ops->nr_ops, rds->cols, row, p, bm);
    rds_copy(rds->work_buf, bm, t->bitmap_bytes);
    return 1;
}

// A bitmap word (its first byte lowest, so the code of column c is at bit
// 2c) as the bitmap of n bytes.
inline void put_bitmap_word(char* bm, int32_t n, uint64_t w) {
    for (int32_t i = 0; i < n; ++i) bm[i] = static_cast<char>(w >> (8 * i));
}
// The bitmap word of a stored row at p, its bitmap at the end of its last 8
// bytes (values_road: stored rows of 8 bytes at least).
inline uint64_t row_codes(const RdsHash* t, const char* p) {
    uint64_t w;
    memcpy(&w, p + t->codes_at, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w >> t->codes_shift;
}
// The code of a column (one of the first 32) in a bitmap word.
inline uint64_t code_mask(int32_t col) { return col >= 0 && col < 32 ? uint64_t{3} << (2 * col) : 0; }

// rds_add_grouped by a road of the table: its result, else by every road.
[[gnu::always_inline]] inline int road_result(RDS* rds, const char* row, int r) {
    return r > 0 ? 0 : (r < 0 ? -1 : rds_add_grouped_any(rds, row));
}
// The group index and functions are the ones the table's road was worked
// out for.
[[gnu::always_inline]] inline bool road_fits(const RdsHash* t, const RDS_GROUP* g) {
    return g->group_index == t->desc && ops_fit(t, g);
}
template <int N>
[[gnu::noinline]] int add_past_pages(RDS* rds, const RdsHash* t, const char* row, uint32_t i) {
    return road_result(rds, row, group_row_past_pages<N>(rds, t, row, i));
}
template <int N>
[[gnu::noinline]] int add_by_simple_road_long(RDS* rds, const RdsHash* t, const char* row) {
    if (!road_fits(t, rds->group)) return rds_add_grouped_any(rds, row);
    return group_row_simple<N, true>(rds, t, row);
}
// The same where the functions are seen to fit by a few words (more of
// them go by add_by_simple_road_long): no call on the way to the group row.
template <int N>
[[gnu::noinline]] int add_by_simple_road(RDS* rds, const RdsHash* t, const char* row) {
    const RDS_GROUP* g = rds->group;
    const int fit = g == t->ops_group && g->group_index == t->desc ? ops_fit_head(t, g) : FIT_NO;
    if (fit == FIT_MORE) return add_by_simple_road_long<N>(rds, t, row);
    if (fit == FIT_NO) return rds_add_grouped_any(rds, row);
    return group_row_simple<N, true>(rds, t, row);
}
// The states road for legal states other than all values (illegal ones
// go by every road, which traces them).
template <int N>
[[gnu::noinline]] int add_by_state_codes(RDS* rds, const RdsHash* t, const char* row) {
    if (!rds_states_legal(rds)) return rds_add_grouped_any(rds, row);
    return road_result(rds, row, group_row_states_simple<N>(rds, t, row));
}
// The same from slot i on, where the probe met a group row past the pages.
template <int N>
[[gnu::noinline]] int add_by_state_codes_from(RDS* rds, const RdsHash* t, const char* row, uint32_t i) {
    return road_result(rds, row, group_row_states(rds, t, t->ops, row, nullptr, i));
}
// The ops on a group row some of whose accumulators hold no value; its
// bitmap left in work_buf.
[[gnu::noinline]] int apply_with_codes(RDS* rds, const RdsHash* t, const char* row, char* p, char* bm) {
    t->apply(t->ops->ops, t->ops->nr_ops, rds->cols, row, p, bm);
    rds_copy(rds->work_buf, bm, t->bitmap_bytes);
    return 0;
}

// The states road for an input whose states are all values (its bitmap is
// all zero) and a group row in a page, its accumulators holding values:
// without calls but the ones that end it; apply(p) changes the group row p
// (by default the table's apply_values).
template <int N, typename Apply>
[[gnu::always_inline]] inline int add_by_values(RDS* rds, const RdsHash* t, const char* row, Apply apply) {
    const int32_t off = t->key_offset, nb = t->bitmap_bytes;
    const uint64_t key = word_at(row + off, N);
    const uint32_t h = mix_word(key);
    uint64_t codes = 0;
    const RdsHashSlot& s = probe(t, h, [&](const char* p) {
        codes = row_codes(t, p);
        return (codes & t->key_codes) == 0 && word_at(p + off, N) == key;
    });
    if (s.row < 0) [[unlikely]] return new_group_plain<true, true>(rds, row, h);
    char* p = s.addr;
    if (!p) [[unlikely]] return add_by_state_codes_from<N>(rds, t, row, static_cast<uint32_t>(&s - t->slots));
    rds_note_change(rds);  // changed in place, as through rds_bytes_edit
    if (codes & t->acc_codes) [[unlikely]] return apply_with_codes(rds, t, row, p, p + rds->len);
    if (nb == 1) *rds->work_buf = static_cast<char>(codes);
    else put_bitmap_word(rds->work_buf, nb, codes);
    return apply(p);
}
template <int N>
[[gnu::always_inline]] inline int add_by_values(RDS* rds, const RdsHash* t, const char* row) {
    return add_by_values<N>(
        rds, t, row, [&](char* p) { return t->apply_values(t->ops->ops, t->ops->nr_ops, rds->cols, row, p, nullptr); });
}

// The states road once the group fits: rows whose states are all values
// by one test, others by their codes.
template <int N>
[[gnu::always_inline]] inline int states_road_row(RDS* rds, const RdsHash* t, const char* row) {
    if (t->values_road && rds_states_all_values(rds)) return add_by_values<N>(rds, t, row);
    return add_by_state_codes<N>(rds, t, row);
}
template <int N>
[[gnu::noinline]] int add_by_states_road_long(RDS* rds, const RdsHash* t, const char* row) {
    if (!road_fits(t, rds->group)) return rds_add_grouped_any(rds, row);
    return states_road_row<N>(rds, t, row);
}
// One simple function of kind K of the fixed road on a group row, its
// input's state at byte state_at of the column descriptors.
// kCheck: the state is looked at (else it is known to be a value).
template <uint8_t K, bool kCheck = true>
[[gnu::always_inline]] inline void fixed_step(const RdsGroupOp& op, int32_t state_at, const char* descs, const char* in,
                                              char* grp) {
    if (kCheck && (static_cast<uint8_t>(descs[state_at]) & RDS_STATE_MASK) != RDS_VALUE) return;
    char* g = grp + op.offset;
    const char* v = in + op.offset;
    kind_step<K>(op, g, v);
}
// Whether the group (NULL: none) is one the fixed road of kNr functions
// was worked out for: its description, and the entries of its functions
// as one word (the same entries in another record or array are the same
// functions).
template <int kNr>
[[gnu::always_inline]] inline bool fixed_fits(const RdsHash* t, const RDS_GROUP* g) {
    if (!g || g->group_index != t->desc || g->nr_funcs != kNr) return false;
    uint64_t now = 0;
    memcpy(&now, g->funcs, sizeof(RDS_FUNC) * kNr);
    return now == t->fixed_funcs;
}
// The same for kNr functions (one or two, none of them NONE) of the kinds
// A and B: the functions seen to fit by one word, applied in line from the
// table's own copy of them.
template <int N, int kNr, uint8_t A, uint8_t B>
[[gnu::noinline]] int add_by_fixed_road(RDS* rds, const RdsHash* t, const char* row) {
    // The probe only reads: the group is seen to fit after it (the key
    // and its slot are loaded first), before anything changes.
    const int32_t off = t->key_offset;
    const uint64_t key = word_at(row + off, N);
    const uint32_t h = mix_word(key);
    const RdsHashSlot* const slots = t->slots;
    const uint32_t mask = t->cap - 1;
    char* p;
    for (uint32_t i = h & mask;; i = (i + 1) & mask) {
        const RdsHashSlot& s = slots[i];
        if (s.row < 0) [[unlikely]] {
            if (!fixed_fits<kNr>(t, rds->group)) return rds_add_grouped_any(rds, row);
            return new_group_plain<true>(rds, row, h);
        }
        if (s.code != h) continue;
        p = s.addr;
        if (!p) [[unlikely]] {
            if (!fixed_fits<kNr>(t, rds->group)) return rds_add_grouped_any(rds, row);
            return add_past_pages<N>(rds, t, row, i);
        }
        if (word_at(p + off, N) == key) [[likely]] break;
    }
    if (!fixed_fits<kNr>(t, rds->group)) [[unlikely]] return rds_add_grouped_any(rds, row);
    rds_note_change(rds);  // changed in place, as through rds_bytes_edit
    const char* const descs = reinterpret_cast<const char*>(rds->cols);
    fixed_step<A>(t->fixed[0], t->fixed_state[0], descs, row, p);
    if constexpr (kNr == 2) fixed_step<B>(t->fixed[1], t->fixed_state[1], descs, row, p);
    return 0;
}
// The same on the states road (rds_hash_group_ops set values_road): an
// input whose states are all values finds its group row as add_by_values
// does, and a group row whose accumulators hold values takes the functions
// in line, without looking at the input's states again.
template <int N, int kNr, uint8_t A, uint8_t B>
[[gnu::noinline]] int add_by_fixed_states_road(RDS* rds, const RdsHash* t, const char* row) {
    if (!fixed_fits<kNr>(t, rds->group)) [[unlikely]] return rds_add_grouped_any(rds, row);
    if (!rds_states_all_values(rds)) [[unlikely]] return add_by_state_codes<N>(rds, t, row);
    return add_by_values<N>(rds, t, row, [&](char* p) {
        const char* const descs = reinterpret_cast<const char*>(rds->cols);
        fixed_step<A, false>(t->fixed[0], t->fixed_state[0], descs, row, p);
        if constexpr (kNr == 2) fixed_step<B, false>(t->fixed[1], t->fixed_state[1], descs, row, p);
        return 0;
    });
}
// f.template operator()<K>() for the step kind K of a plain kind.
template <typename F>
auto by_kind(uint8_t plain, F f) {
    switch (step_kind(plain)) {
    case PL_COUNT4: return f.template operator()<PL_COUNT4>();
    case PL_SUM_DBL: return f.template operator()<PL_SUM_DBL>();
    case PL_INT: return f.template operator()<PL_INT>();
    default: return f.template operator()<PL_MIN_DBL>();
    }
}
// The fixed road for one or two simple ops of the table (kStates: on the
// states road), or NULL: the ops and their entries copied into the table.
template <int N, bool kStates>
RdsHash::Road fixed_road_of(RdsHash* t) {
    const RdsGroupOps* o = t->ops;
    if (o->nr_ops != t->ops_nr || o->nr_ops < 1 || o->nr_ops > 2) return nullptr;
    t->fixed_funcs = 0;
    memcpy(&t->fixed_funcs, t->ops_copy, sizeof(RDS_FUNC) * static_cast<size_t>(o->nr_ops));
    for (int32_t k = 0; k < o->nr_ops; ++k) {
        t->fixed[k] = o->ops[k];
        t->fixed_state[k] = o->ops[k].col * static_cast<int32_t>(sizeof(RDS_COL)) + static_cast<int32_t>(offsetof(RDS_COL, state));
    }
    return by_kind(o->ops[0].plain, [&]<uint8_t A>() {
        if (o->nr_ops == 1) return RdsHash::Road{kStates ? add_by_fixed_states_road<N, 1, A, A> : add_by_fixed_road<N, 1, A, A>};
        return by_kind(o->ops[1].plain, []<uint8_t B>() {
            return RdsHash::Road{kStates ? add_by_fixed_states_road<N, 2, A, B> : add_by_fixed_road<N, 2, A, B>};
        });
    });
}
// The road of simple ops without states: a fixed one for one or two.
template <int N>
RdsHash::Road simple_road_of(RdsHash* t) {
    const RdsHash::Road fixed = fixed_road_of<N, false>(t);
    return fixed ? fixed : add_by_simple_road<N>;
}
template <int N>
[[gnu::noinline]] int add_by_states_road(RDS* rds, const RdsHash* t, const char* row) {
    const RDS_GROUP* g = rds->group;
    const int fit = g == t->ops_group && g->group_index == t->desc ? ops_fit_head(t, g) : FIT_NO;
    if (fit == FIT_MORE) return add_by_states_road_long<N>(rds, t, row);
    if (fit == FIT_NO) return rds_add_grouped_any(rds, row);
    return states_road_row<N>(rds, t, row);
}

// The road of a table whose ops are simple (NULL: none).
RdsHash::Road road_of(RdsHash* t) {
    if (t->simple_road) return t->word == 4 ? simple_road_of<4>(t) : simple_road_of<8>(t);
    if (t->states_road) {
        const RdsHash::Road fixed = !t->values_road ? nullptr
                                    : t->word == 4  ? fixed_road_of<4, true>(t)
                                                    : fixed_road_of<8, true>(t);
        if (fixed) return fixed;
        return t->word == 4 ? add_by_states_road<4> : add_by_states_road<8>;
    }
    return nullptr;
}

}  // namespace


int rds_hash_group_row_states(RDS* rds, const char* row, const char* in_bm) {
    RdsHash* t = rds->hash;
    const RDS_GROUP* g = rds->group;
    if (!in_bm && t && g && t->states_road && g->group_index == t->desc && ops_fit(t, g)) {
        if (t->word == 4) return group_row_states_simple<4>(rds, t, row);
        return group_row_states_simple<8>(rds, t, row);
    }
    if (!t || !t->word || !g || t->desc != g->group_index || !(rds->flags & RDS_BITMAP)) return 0;
    const RdsGroupOps* ops = ops_fit(t, g) ? t->ops : rds_hash_group_ops(rds);
    if (!ops) return 0;
    return group_row_states(rds, t, ops, row, in_bm, -1);
}
const RdsGroupOps* rds_hash_group_ops(RDS* rds) {
    RdsHash* t = rds->hash;
    const RDS_GROUP* g = rds->group;
    if (!t || !g || g->nr_funcs < 0) return nullptr;
    if (ops_fit(t, g)) return t->ops;
    mal_free(t->ops);
    mal_free(t->ops_copy);
    t->ops = nullptr;
    t->ops_copy = nullptr;
    t->simple_road = false;
    t->states_road = false;
    t->values_road = false;
    t->road = nullptr;
    rds->group_road = nullptr;
    const size_t n = static_cast<size_t>(g->nr_funcs);
    t->ops_copy = static_cast<RDS_FUNC*>(
        mal_alloc(static_cast<int32_t>(sizeof(RDS_FUNC) * (n ? n : 1)), MAL_BY_ID | MAL_TRACKED, rds->pool));
    if (!t->ops_copy) return nullptr;
    if (n) memcpy(t->ops_copy, g->funcs, sizeof(RDS_FUNC) * n);
    t->ops = rds_group_ops_new(rds);
    t->ops_group = g;
    t->ops_funcs = g->funcs;
    t->ops_nr = g->nr_funcs;
    const bool simple = t->ops && t->ops->simple && (t->word == 4 || t->word == 8);
    t->simple_road = simple && !t->states;
    t->states_road = simple && t->states && (rds->flags & RDS_BITMAP);
    if (t->simple_road) t->apply = pick_apply<false>(t->ops);
    if (t->states_road) t->apply = pick_apply<true>(t->ops);
    t->bitmap_bytes = rds_bitmap_bytes(rds);
    t->key_offset = t->parts ? t->parts[0].offset : 0;
    t->values_road = t->states_road && t->bitmap_bytes <= 8 && rds->size >= 8 && rds->size == rds->len + t->bitmap_bytes;
    if (t->values_road) {
        t->codes_at = rds->size - 8;
        t->codes_shift = 8 * (8 - t->bitmap_bytes);
        t->apply_values = pick_apply<false>(t->ops);
        t->key_codes = code_mask(t->parts[0].col);
        t->acc_codes = 0;
        for (int32_t i = 0; i < t->ops->nr_ops; ++i) t->acc_codes |= code_mask(t->ops->ops[i].col);
    }
    t->road = road_of(t);
    rds->group_road = t->road;
    return t->ops;
}

int rds_hash_add(RDS* rds, uint32_t code, int32_t nr) {
    RdsHash* t = rds->hash;
    if (!t) return 0;
    if (2 * (t->count + 1) > t->cap && !resize(rds, t->cap * 2)) {
        rds_hash_drop(rds);
        return 0;  // the next search builds it again
    }
    put(t, code, nr, page_row(rds, nr, rds_stored_size(rds)));
    return 0;
}
