// What the RDS files share among themselves: the overflow file's buffered
// I/O, the view of a stored row, the index's slot operations and the
// comparison of one stored text column.
#pragma once

#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "rds/rds.h"

enum : int32_t {
    RDS_OVF_BLOCK = 8192,   // block of the overflow file's cache
    RDS_OVF_BLOCKS = 256,   // blocks in the cache at most (2 MB)
    RDS_OVF_AHEAD = 16,     // blocks one read takes at most (a run of misses)
};

// Integers of n bytes, high byte first (signed when read).
inline int64_t rds_be_get(const char* p, int n) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | u[i];
    if (n < 8 && ((v >> (8 * n - 1)) & 1)) v |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(v);
}
inline void rds_be_put(char* p, int n, int64_t value) {
    auto v = static_cast<uint64_t>(value);
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<char>(v & 0xff);
}
inline uint32_t rds_be_u32(const char* p) { return static_cast<uint32_t>(rds_be_get(p, 4)); }

// A copy of stored bytes (the two never overlap): rows are short, and a
// short copy goes as two loads and two stores of a width that covers it
// from both ends (overlapping in the middle), so that it takes no loop and
// no string instruction.
inline void rds_copy(char* to, const char* from, int32_t n) {
    const auto two = [&]<typename W>(W) {
        W a, b;
        memcpy(&a, from, sizeof(W));
        memcpy(&b, from + n - sizeof(W), sizeof(W));
        memcpy(to, &a, sizeof(W));
        memcpy(to + n - sizeof(W), &b, sizeof(W));
    };
    if (n > 64) {
        memcpy(to, from, static_cast<size_t>(n));
    } else if (n > 16) {
        struct W16 {
            uint64_t w[2];
        };
        if (n > 32) {
            // The first 32 bytes, then the last 32 (33 to 64 bytes).
            W16 a, b;
            memcpy(&a, from, 16);
            memcpy(&b, from + 16, 16);
            memcpy(to, &a, 16);
            memcpy(to + 16, &b, 16);
            from += n - 32;
            to += n - 32;
            n = 32;
        }
        two(W16{});
    } else if (n >= 8) {
        two(uint64_t{});
    } else if (n >= 4) {
        two(uint32_t{});
    } else {
        for (int32_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// Asks for huge pages under the 2 MB steps inside n bytes at p that are not
// touched yet (a work array scattered over: fewer misses of the TLB).
inline void rds_huge_pages(void* p, size_t n) {
    constexpr uintptr_t step = uintptr_t{2} << 20;
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + step - 1) & ~(step - 1);
    const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + n) & ~(step - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

// An internal inconsistency that fails the operation: traced as an illegal
// condition and counted as the query's error 215. -1.
int rds_internal(const char* source, int line);

// --- overflow file (rds_overflow.cpp) ---
// Stores n bytes at a file offset (buffered): 0, or -1 with the error recorded.
int rds_ovf_write(RDS* rds, int64_t at, const char* bytes, int32_t n);
// The n bytes at a file offset inside one block, to be stored there by the
// caller (the stores of rds_ovf_write in place): the block holds them from
// then on and is dirty. NULL with the error recorded. The pointer holds as
// one of rds_ovf_view does.
char* rds_ovf_store(RDS* rds, int64_t at, int32_t n);
// Reads n bytes at a file offset, the buffered ones included: 0 or -1.
int rds_ovf_read(RDS* rds, int64_t at, char* bytes, int32_t n);
// The n bytes at a file offset inside one cached block, to change in
// place (the block becomes dirty); NULL when they cross a block or the
// block cannot be had.
char* rds_ovf_edit(RDS* rds, int64_t at, int32_t n, int* failed);
// The n bytes at a file offset inside one cached block (NULL when they
// cross one or cannot be read: read them with rds_ovf_read). The block
// stays while at most one other block is taken (the block used last never
// makes room).
const char* rds_ovf_view(RDS* rds, int64_t at, int32_t n);
// The hit of the block cache in line: the n bytes at a file offset when
// their block is cached and holds them (marked used, and changed with
// edit); NULL sends the caller to rds_ovf_edit or rds_ovf_view.
inline char* rds_ovf_cached(RdsOverflow* o, int64_t at, int32_t n, bool edit) {
    const int64_t no = at / RDS_OVF_BLOCK;
    const int32_t pos = static_cast<int32_t>(at % RDS_OVF_BLOCK);
    if (pos + n > RDS_OVF_BLOCK || no >= o->map_len || o->slot_of[no] <= 0) return nullptr;
    const int32_t slot = o->slot_of[no] - 1;
    RdsOvfBlock* b = &o->blocks[slot];
    if (pos + n > b->valid) return nullptr;
    b->used = 1;
    if (edit) b->dirty = 1;
    o->last = slot;
    return b->data + pos;
}
// Closes and removes the file and frees the buffer.
void rds_ovf_drop(RDS* rds);

// --- stored rows (rds_bytes.cpp, rds_row.cpp) ---
// Checks the column layout once and takes the scratch room: 0 or -1.
int rds_ready(RDS* rds);
// The n stored bytes at offset: a pointer into a page or a cached file
// block when they lie in one, else read into buffer (NULL after a read
// failure). A pointer into a block holds until the next view but one.
const char* rds_bytes_view(RDS* rds, uint32_t offset, int32_t n, char* buffer);
// The n stored bytes at offset to change in place, in a page or a cached
// block of the overflow file; NULL when they cross a page or block (store
// them with rds_write_bytes), or, with *failed set, when the block cannot
// be read. Counts as a store.
char* rds_bytes_edit(RDS* rds, uint32_t offset, int32_t n, int* failed);
// The 8 KB of stored bytes (a page, or a cached block of the overflow file)
// that hold the n bytes at offset, as [*lo, *hi) at the pointer given; NULL
// when the n bytes cross them or the block cannot be had. The pointer holds
// as one of rds_bytes_view does.
const char* rds_bytes_run(RDS* rds, uint32_t offset, int32_t n, uint32_t* lo, uint32_t* hi);
// Rows read one after another through the run that held the last one.
struct RdsRun {
    uint32_t lo = 0, hi = 0;
    const char* p = nullptr;
};
inline const char* rds_run_view(RDS* rds, RdsRun& run, uint32_t at, int32_t n, char* buffer) {
    if (run.p && at >= run.lo && static_cast<uint64_t>(at) + static_cast<uint64_t>(n) <= run.hi) return run.p + (at - run.lo);
    run.p = rds_bytes_run(rds, at, n, &run.lo, &run.hi);
    return run.p ? run.p + (at - run.lo) : rds_bytes_view(rds, at, n, buffer);
}
// A store, or a change in place, of stored bytes: a window of the sorted
// fetch over them (the count's one reader) goes stale. Without a window
// there is none to tell, and the count stays.
inline void rds_note_change(RDS* rds) {
    if (rds->window) [[unlikely]]
        rds->changes++;
}
// Empties the store: pages back to the free list, overflow file removed,
// counters, cursor and offsets 0.
void rds_drop_contents(RDS* rds);
// The bitmap code of a legal state (rds_states_legal).
inline int rds_state_code(uint8_t state) {
    switch (state & RDS_STATE_MASK) {
    case RDS_VALUE: return RDS_BM_VALUE;
    case RDS_UNREF: return RDS_BM_UNREF;
    case RDS_CLEAR: return RDS_BM_CLEAR;
    default: return RDS_BM_NULL;
    }
}
// Whether every column descriptor holds one of the four states.
inline bool rds_states_legal(const RDS* rds) {
    // The four states are the single bits of the mask.
    for (int i = 0; i < rds->nr_cols; ++i) {
        const unsigned s = rds->cols[i].state & RDS_STATE_MASK;
        if (s == 0 || (s & (s - 1)) != 0) return false;
    }
    return true;
}
// Whether every column descriptor holds a value: what the states hold but
// a value, over two columns at a time, then one test.
inline bool rds_states_all_values(const RDS* rds) {
    const RDS_COL* c = rds->cols;
    int32_t n = rds->nr_cols;
    unsigned other = 0;
    for (; n >= 4; c += 4, n -= 4)
        other |= (c[0].state ^ RDS_VALUE) | (c[1].state ^ RDS_VALUE) | (c[2].state ^ RDS_VALUE) | (c[3].state ^ RDS_VALUE);
    switch (n) {
    case 3: other |= c[2].state ^ RDS_VALUE; [[fallthrough]];
    case 2: other |= c[1].state ^ RDS_VALUE; [[fallthrough]];
    case 1: other |= c[0].state ^ RDS_VALUE; break;
    default: break;
    }
    return (other & RDS_STATE_MASK) == 0;
}
// Bytes of the state bitmap of one row.
inline int32_t rds_bitmap_bytes(const RDS* rds) { return (rds->nr_cols + 3) / 4; }
// Stored size of one row of a plain, bitmap or sorted RDS.
inline int32_t rds_stored_size(const RDS* rds) { return (rds->flags & RDS_BITMAP) ? rds->size : rds->len; }

// --- index (rds_index.cpp) ---
RdsIndex* rds_idx_new(int32_t pool);
void rds_idx_free(RdsIndex* ix);
int32_t rds_idx_count(const RdsIndex* ix);
int32_t rds_idx_get(const RdsIndex* ix, int32_t pos);
void rds_idx_set(RdsIndex* ix, int32_t pos, int32_t value);
int rds_idx_insert(RdsIndex* ix, int32_t pos, int32_t value);
void rds_idx_remove(RdsIndex* ix, int32_t pos);
void rds_idx_clear(RdsIndex* ix);
// Counts the changes of the slots (tells when a copy of them is stale).
uint32_t rds_idx_changes(const RdsIndex* ix);
// Copies the n slots from position pos on into rows.
void rds_idx_copy_range(const RdsIndex* ix, int32_t pos, int32_t n, int32_t* rows);
// Drops the slots holding RDS_DELETED, keeping the order: the count dropped.
int32_t rds_idx_compact(RdsIndex* ix);
// Binary search by cmp(row number) (the key against the row: < 0 before,
// > 0 after): 1 found (pos of an equal row), 0 not found (insert position),
// -1 when cmp failed (it answers INT32_MIN).
int rds_idx_search(const RdsIndex* ix, int32_t* pos, int (*cmp)(void* ctx, int32_t row), void* ctx);
// Replaces the slots by the count row numbers of rows, in that order.
int rds_idx_assign(RdsIndex* ix, const int32_t* rows, int32_t count);
// Copies the slots in order into rows (count slots).
void rds_idx_copy(const RdsIndex* ix, int32_t* rows);

// Puts the stored row nr at the index's end, to be sorted in by desc, and
// counts it: 0, or -1 with the error recorded.
int rds_pend(RDS* rds, int32_t nr, const int16_t* desc);
// Sorts the rows that rds_add_sorted left at the index's end into their
// places (every other index operation calls it first): 0 or -1.
int rds_settle(RDS* rds);

// --- sorted fetch (rds_window.cpp) ---
// The stored bytes of the row at index position pos, from a window of the
// next positions read in stored order: 1 (*row set), 0 when pos is not
// served (the caller reads the row itself), -1 on a read failure.
int rds_window_row(RDS* rds, int32_t pos, const char** row);
void rds_window_drop(RDS* rds);

// --- rows by key (rds_hash.cpp) ---
// Finds a stored row equal to row (and its bitmap) by the description:
// 1 (its row number in *nr), 0 (none; *code is the key's hash for
// rds_hash_add), -1 on a read failure. The table is built from the index on
// first use and whenever the description changes.
int rds_hash_find(RDS* rds, const char* row, const char* bitmap, const int16_t* desc, uint32_t* code, int32_t* nr);
int rds_hash_add(RDS* rds, uint32_t code, int32_t nr);
// Drops the table: rows were changed or removed by other means.
void rds_hash_drop(RDS* rds);
// A block is about to leave the overflow file's cache (or be written and
// so no longer dirty): the table drops the addresses it keeps in cached
// blocks and keeps none from then on.
void rds_hash_blocks_leave(RDS* rds);
// The group functions worked out for the table's RDS, kept with the table
// while they stay the same (NULL: no table or no memory).
struct RdsGroupOps;
const RdsGroupOps* rds_hash_group_ops(RDS* rds);
// Adds a row without a bitmap to its group row when the table finds it by
// one word, in a page or a cached block, or stores its new group row when
// no slot holds the key: 1 done, 0 not (the caller takes the general
// road), -1 a failed store.
int rds_hash_group_row(RDS* rds, const char* row);
// The same for a bitmap RDS, the input's states in in_bm (NULL: the column
// descriptors', all of them legal); the group row's bitmap is left in
// work_buf.
int rds_hash_group_row_states(RDS* rds, const char* row, const char* in_bm);

// A new group row for row (its states in in_bm; NULL in an RDS without
// bitmaps) whose key no row of the table has, code being the key's hash:
// COUNT accumulators start at 1 (0 for a row without the counted value),
// the row goes behind the index to be sorted in by the group index, and
// into the table. 0 or -1 (rds_sorted.cpp).
int rds_group_new_row(RDS* rds, const char* row, const char* in_bm, uint32_t code);

// --- group rows (rds_group.cpp) ---
// Updates a group row by an input row and both rows' states (NULL in_bm:
// the column descriptors'; NULL grp_bm: all values): 1 when changed.
int rds_upd_group_states(RDS* rds, const char* in, const char* in_bm, char* grp, char* grp_bm);
// The same through the functions of rds->group worked out once (for the
// group as it is: worked out again when it changes).
RdsGroupOps* rds_group_ops_new(RDS* rds);
int rds_group_apply(const RdsGroupOps* ops, RDS* rds, const char* in, const char* in_bm, char* grp, char* grp_bm);

// --- comparison (rds_compare.cpp) ---
// One value of a column against another (no states): < 0, 0, > 0. The
// order is strict and weak: texts by the padded comparison, then bytes.
int rds_compare_values(const RDS_COL* col, const char* a, const char* b);
