// The sorted index of an RDS: the row numbers in sorted order, kept in
// chunks of at most RDS_CHUNK_SLOTS slots with a Fenwick tree over the chunk
// counts. A position is found, and a slot inserted or removed, in
// O(log N + RDS_CHUNK_SLOTS); nothing shifts the whole index.
#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

// A full chunk bounds the slots one insert or remove shifts. One pool allocation yields 32 chunks,
// so up to 32 * 512 = 16384 slots can be added between slab requests.
enum : int32_t { RDS_CHUNK_SLOTS = 512, RDS_SLAB_CHUNKS = 32 };

struct RdsChunk {
    // Meaningful only while the chunk is on the free list; a chunk in the table is reached through
    // chunks[] alone.
    RdsChunk* next_free;
    int32_t n;
    int32_t slot[RDS_CHUNK_SLOTS];
};
// Chunks are carved from slabs of the pool and kept on the index's own free
// list until the index goes.
struct RdsSlab {
    RdsSlab* next;
    RdsChunk chunks[RDS_SLAB_CHUNKS];
};

}  // namespace

// count slots in nr_chunks chunks; fen[1..nr_chunks] is the Fenwick tree of
// the chunk counts. Every chunk holds at least one slot.
struct RdsIndex {
    int32_t pool;
    int32_t count;
    int32_t nr_chunks;
    // Entries allocated in chunks; fen has cap + 1, because its nodes count from 1 and element 0
    // stays unused.
    int32_t cap;
    RdsChunk** chunks;
    int32_t* fen;
    RdsChunk* free_chunks;
    RdsSlab* slabs;
    // Bumped on entry by each operation that alters slots, even if it then fails. It may wrap, so
    // compare it for equality only.
    uint32_t changes;
};

namespace {

void* alloc(int32_t pool, size_t n) {
    return mal_alloc(static_cast<int32_t>(n), MAL_BY_ID | MAL_TRACKED, pool);
}

// Builds the tree in linear time: by the time node i is reached its sum is complete and is passed
// once to its parent, i plus its lowest set bit. Chunk counts 3, 5, 2, 4 become nodes 3, 8, 2, 14.
// With no chunks it touches nothing, so fen may still be null.
void rebuild(RdsIndex* ix) {
    int32_t* f = ix->fen;
    for (int32_t i = 1; i <= ix->nr_chunks; ++i) f[i] = ix->chunks[i - 1]->n;
    for (int32_t i = 1; i <= ix->nr_chunks; ++i) {
        int32_t j = i + (i & -i);
        if (j <= ix->nr_chunks) f[j] += f[i];
    }
}

// The chunk number counts from 0 and the tree from 1. The walk visits just the nodes whose range
// includes the chunk.
void fen_add(RdsIndex* ix, int32_t chunk, int32_t d) {
    for (int32_t i = chunk + 1; i <= ix->nr_chunks; i += i & -i) ix->fen[i] += d;
}

// Slots in the chunks before chunk.
int32_t prefix(const RdsIndex* ix, int32_t chunk) {
    int32_t s = 0;
    for (int32_t i = chunk; i > 0; i -= i & -i) s += ix->fen[i];
    return s;
}

// The chunk that holds position pos (0 <= pos < count) and the offset in it.
int32_t locate(const RdsIndex* ix, int32_t pos, int32_t* offset) {
    assert(pos >= 0 && pos < ix->count);
    int32_t c = 0, step = 1;
    while (step * 2 <= ix->nr_chunks) step *= 2;
    int32_t rest = pos;
    // Walks down the tree, skipping whole ranges that end at or before pos. With counts 3, 5, 2, 4
    // and pos 9, node 4 (14) is too large, node 2 (8) is skipped leaving 1, and node 3 (2) is too
    // large: chunk 2, offset 1. The test is <= so that pos 8 lands at offset 0 of chunk 2, not
    // past the end of chunk 1.
    for (; step > 0; step /= 2)
        if (c + step <= ix->nr_chunks && ix->fen[c + step] <= rest) {
            c += step;
            rest -= ix->fen[c];
        }
    *offset = rest;
    return c;
}

int reserve(RdsIndex* ix, int32_t chunks) {
    if (chunks <= ix->cap) return 0;
    int32_t cap = ix->cap ? ix->cap * 2 : 8;
    while (cap < chunks) cap *= 2;
    // Both new tables are obtained before an old one is released, so a failure leaves the index as
    // it was.
    auto** table = static_cast<RdsChunk**>(alloc(ix->pool, sizeof(RdsChunk*) * static_cast<size_t>(cap)));
    auto* fen = static_cast<int32_t*>(alloc(ix->pool, sizeof(int32_t) * static_cast<size_t>(cap + 1)));
    if (!table || !fen) {
        mal_free(table);
        mal_free(fen);
        return -1;
    }
    if (ix->nr_chunks) memcpy(table, ix->chunks, sizeof(RdsChunk*) * static_cast<size_t>(ix->nr_chunks));
    mal_free(ix->chunks);
    mal_free(ix->fen);
    ix->chunks = table;
    ix->fen = fen;
    ix->cap = cap;
    // The new fen is uninitialised. The append path of rds_idx_insert sets only the newest node,
    // so the older ones must be right from here on.
    rebuild(ix);
    return 0;
}

RdsChunk* take_chunk(RdsIndex* ix) {
    if (!ix->free_chunks) {
        auto* slab = static_cast<RdsSlab*>(alloc(ix->pool, sizeof(RdsSlab)));
        if (!slab) return nullptr;
        slab->next = ix->slabs;
        ix->slabs = slab;
        // Linked from the last chunk to the first, so that chunks are handed out in ascending
        // address order.
        for (int i = RDS_SLAB_CHUNKS - 1; i >= 0; --i) {
            slab->chunks[i].next_free = ix->free_chunks;
            ix->free_chunks = &slab->chunks[i];
        }
    }
    RdsChunk* c = ix->free_chunks;
    ix->free_chunks = c->next_free;
    return c;
}

void give_chunk(RdsIndex* ix, RdsChunk* c) {
    c->next_free = ix->free_chunks;
    ix->free_chunks = c;
}

// A new empty chunk at place at of the chunk table.
RdsChunk* add_chunk(RdsIndex* ix, int32_t at) {
    // Room in the table and the chunk itself are secured before anything moves, so a null return
    // leaves the slots and their order intact.
    if (reserve(ix, ix->nr_chunks + 1) != 0) return nullptr;
    RdsChunk* c = take_chunk(ix);
    if (!c) return nullptr;
    c->n = 0;
    memmove(ix->chunks + at + 1, ix->chunks + at, sizeof(RdsChunk*) * static_cast<size_t>(ix->nr_chunks - at));
    ix->chunks[at] = c;
    // The tree does not know the new chunk yet: the caller must rebuild it or set the new node
    // before the next lookup.
    ix->nr_chunks++;
    return c;
}

// Chunk numbers behind at shift down by one, so the caller has to rebuild the tree.
void drop_chunk(RdsIndex* ix, int32_t at) {
    give_chunk(ix, ix->chunks[at]);
    memmove(ix->chunks + at, ix->chunks + at + 1, sizeof(RdsChunk*) * static_cast<size_t>(ix->nr_chunks - at - 1));
    ix->nr_chunks--;
}

}  // namespace

RdsIndex* rds_idx_new(int32_t pool) {
    // The zeroed block is a valid empty index; the tables and the first slab are allocated by the
    // first insert or assign.
    auto* ix = static_cast<RdsIndex*>(mal_alloc(sizeof(RdsIndex), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, pool));
    if (ix) ix->pool = pool;
    return ix;
}

// Keeps the tables and slabs for reuse. The tree goes stale, which is harmless at nr_chunks 0
// because the next fill rebuilds it.
void rds_idx_clear(RdsIndex* ix) {
    ix->changes++;
    for (int32_t i = 0; i < ix->nr_chunks; ++i) give_chunk(ix, ix->chunks[i]);
    ix->nr_chunks = 0;
    ix->count = 0;
}

void rds_idx_free(RdsIndex* ix) {
    if (!ix) return;
    rds_idx_clear(ix);
    // Chunks live inside the slabs and are not freed singly.
    while (ix->slabs) {
        RdsSlab* next = ix->slabs->next;
        mal_free(ix->slabs);
        ix->slabs = next;
    }
    mal_free(ix->chunks);
    mal_free(ix->fen);
    mal_free(ix);
}

int32_t rds_idx_count(const RdsIndex* ix) { return ix->count; }

uint32_t rds_idx_changes(const RdsIndex* ix) { return ix->changes; }

void rds_idx_copy_range(const RdsIndex* ix, int32_t pos, int32_t n, int32_t* rows) {
    assert(pos >= 0 && n >= 0 && pos + n <= ix->count);
    // pos may equal count here, a position locate does not accept.
    if (n == 0) return;
    int32_t off;
    // One tree lookup finds the start; each following chunk is then read from offset 0.
    for (int32_t c = locate(ix, pos, &off); n > 0; ++c, off = 0) {
        const RdsChunk* ch = ix->chunks[c];
        const int32_t k = ch->n - off < n ? ch->n - off : n;
        memcpy(rows, ch->slot + off, sizeof(int32_t) * static_cast<size_t>(k));
        rows += k;
        n -= k;
    }
}

int32_t rds_idx_get(const RdsIndex* ix, int32_t pos) {
    // Out of range gives the same answer as a slot marked RDS_DELETED, so a caller cannot tell the
    // two apart.
    if (pos < 0 || pos >= ix->count) return RDS_DELETED;
    int32_t off;
    int32_t c = locate(ix, pos, &off);
    return ix->chunks[c]->slot[off];
}

// The chunk counts do not change, so the tree stays valid. A slot set to RDS_DELETED still
// occupies its position until rds_idx_compact.
void rds_idx_set(RdsIndex* ix, int32_t pos, int32_t value) {
    ix->changes++;
    int32_t off;
    int32_t c = locate(ix, pos, &off);
    ix->chunks[c]->slot[off] = value;
}

int rds_idx_insert(RdsIndex* ix, int32_t pos, int32_t value) {
    ix->changes++;
    assert(pos >= 0 && pos <= ix->count);
    if (pos == ix->count && ix->nr_chunks > 0) {
        // Appended into a last chunk with room: its tree node is the last
        // one, and no node above it is in the tree.
        RdsChunk* last = ix->chunks[ix->nr_chunks - 1];
        if (last->n < RDS_CHUNK_SLOTS) [[likely]] {
            last->slot[last->n++] = value;
            ix->fen[ix->nr_chunks]++;
            ix->count++;
            return 0;
        }
    }
    int32_t c, off;
    if (ix->nr_chunks == 0) {
        if (!add_chunk(ix, 0)) return -1;
        // Node 1 may hold a sum from before a clear; this resets it to 0 before fen_add counts the
        // new slot.
        rebuild(ix);
        c = 0;
        off = 0;
    } else if (pos == ix->count) {
        c = ix->nr_chunks - 1;
        off = ix->chunks[c]->n;
    } else {
        c = locate(ix, pos, &off);
    }
    RdsChunk* ch = ix->chunks[c];
    if (ch->n == RDS_CHUNK_SLOTS && pos == ix->count) {
        // Appended rows start a new last chunk: its tree node covers the
        // chunks below it that the tree already sums.
        RdsChunk* last = add_chunk(ix, ix->nr_chunks);
        if (!last) return -1;
        const int32_t m = ix->nr_chunks;
        // Node m sums the last (m & -m) chunks up to m, and the new one is still empty. For m = 6
        // that is prefix(5) - prefix(4), the count of the fifth chunk; for m = 5 it is 0.
        ix->fen[m] = prefix(ix, m - 1) - prefix(ix, m - (m & -m));
        c = m - 1;
        off = 0;
        ch = last;
    } else if (ch->n == RDS_CHUNK_SLOTS) {
        // Split: the upper half goes to a new chunk behind.
        RdsChunk* upper = add_chunk(ix, c + 1);
        if (!upper) return -1;
        const int32_t half = RDS_CHUNK_SLOTS / 2;
        memcpy(upper->slot, ch->slot + half, sizeof(int32_t) * static_cast<size_t>(RDS_CHUNK_SLOTS - half));
        upper->n = RDS_CHUNK_SLOTS - half;
        ch->n = half;
        rebuild(ix);
        // At off == half the slot goes to the end of the lower chunk, with nothing to shift.
        // Offset 300 becomes 44 in the upper one.
        if (off > half) {
            c++;
            off -= half;
            ch = upper;
        }
    }
    if (off < ch->n) memmove(ch->slot + off + 1, ch->slot + off, sizeof(int32_t) * static_cast<size_t>(ch->n - off));
    ch->slot[off] = value;
    ch->n++;
    fen_add(ix, c, 1);
    ix->count++;
    return 0;
}

void rds_idx_remove(RdsIndex* ix, int32_t pos) {
    ix->changes++;
    int32_t off;
    int32_t c = locate(ix, pos, &off);
    RdsChunk* ch = ix->chunks[c];
    memmove(ch->slot + off, ch->slot + off + 1, sizeof(int32_t) * static_cast<size_t>(ch->n - off - 1));
    ch->n--;
    ix->count--;
    // An empty chunk must go at once: rds_idx_search reads slot[0] of the chunks it probes.
    if (ch->n == 0) {
        drop_chunk(ix, c);
        rebuild(ix);
    } else {
        fen_add(ix, c, -1);
    }
}

// Compacts in place on two levels, slots within a chunk and chunks within the table; the write
// positions k and out never pass the read positions. Partly filled chunks are not merged.
int32_t rds_idx_compact(RdsIndex* ix) {
    ix->changes++;
    int32_t dropped = 0, out = 0;
    for (int32_t i = 0; i < ix->nr_chunks; ++i) {
        RdsChunk* ch = ix->chunks[i];
        int32_t k = 0;
        for (int32_t j = 0; j < ch->n; ++j)
            if (ch->slot[j] != RDS_DELETED) ch->slot[k++] = ch->slot[j];
        dropped += ch->n - k;
        ch->n = k;
        if (k == 0) give_chunk(ix, ch);
        else ix->chunks[out++] = ch;
    }
    ix->nr_chunks = out;
    ix->count -= dropped;
    rebuild(ix);
    return dropped;
}

int rds_idx_search(const RdsIndex* ix, int32_t* pos, int (*cmp)(void* ctx, int32_t row), void* ctx) {
    *pos = 0;
    if (ix->count == 0) return 0;
    // The last chunk whose first row does not sort after the key.
    int32_t lo = 0, hi = ix->nr_chunks - 1, chunk = -1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        int r = cmp(ctx, ix->chunks[mid]->slot[0]);
        // Tested before the sign, since INT32_MIN would otherwise pass for "key sorts before".
        if (r == INT32_MIN) return -1;
        if (r == 0) {
            *pos = prefix(ix, mid);
            return 1;
        }
        if (r > 0) {
            chunk = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    // The key sorts before the very first row: insert position 0.
    if (chunk < 0) return 0;
    const RdsChunk* ch = ix->chunks[chunk];
    const int32_t base = prefix(ix, chunk);
    // Slot 0 was already compared when the chunk was chosen.
    lo = 1;
    hi = ch->n - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        int r = cmp(ctx, ch->slot[mid]);
        if (r == INT32_MIN) return -1;
        if (r == 0) {
            *pos = base + mid;
            return 1;
        }
        if (r > 0) lo = mid + 1;
        else hi = mid - 1;
    }
    *pos = base + lo;
    return 0;
}

int rds_idx_assign(RdsIndex* ix, const int32_t* rows, int32_t count) {
    rds_idx_clear(ix);
    // Chunks are filled to 448 of 512 slots, so later inserts find room before a split. 1000 rows
    // make chunks of 448, 448 and 104.
    const int32_t fill = RDS_CHUNK_SLOTS * 7 / 8;
    for (int32_t at = 0; at < count; at += fill) {
        RdsChunk* ch = add_chunk(ix, ix->nr_chunks);
        if (!ch) {
            // A failure leaves the index empty; the former slots are not restored.
            rds_idx_clear(ix);
            return -1;
        }
        ch->n = count - at < fill ? count - at : fill;
        memcpy(ch->slot, rows + at, sizeof(int32_t) * static_cast<size_t>(ch->n));
    }
    ix->count = count;
    rebuild(ix);
    return 0;
}

void rds_idx_copy(const RdsIndex* ix, int32_t* rows) {
    for (int32_t i = 0; i < ix->nr_chunks; ++i) {
        memcpy(rows, ix->chunks[i]->slot, sizeof(int32_t) * static_cast<size_t>(ix->chunks[i]->n));
        rows += ix->chunks[i]->n;
    }
}

int rds_pend(RDS* rds, int32_t nr, const int16_t* desc) {
    // This is an append only while tot_entry equals the index's count. The RDS counters move after
    // it succeeds, so a failure leaves them unchanged.
    if (rds_idx_insert(rds->idx, rds->tot_entry, nr) != 0) {
        qs_error("No memory for %d index slots", rds->tot_idx + RDS_IDX_STEP);
        return -1;
    }
    rds->tot_entry++;
    rds->cur_entry++;
    while (rds->tot_entry > rds->tot_idx) rds->tot_idx += RDS_IDX_STEP;
    rds->pending++;
    // Only the pointer is kept, so desc must outlive the pending rows.
    rds->pending_sort = desc;
    return 0;
}
