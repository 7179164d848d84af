// Blocks: mal_alloc (untracked and tracked), mal_free, mal_realloc, the free
// list and its tidy (mal_defrag_group), and the usage figures of an id.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "platform/mem/mem_diag.h"
#include "platform/mem/mem_internal.h"
#include "platform/mem/mem_poison.h"

namespace {

mal_block_header* header_of(void* block) { return static_cast<mal_block_header*>(block) - 1; }
char* end_of(mal_block_header* b) { return reinterpret_cast<char*>(b) + b->size; }
unsigned category_of(const mal_block_header* b) { return b->word0 >> 28; }

void count_alloc(mem_group* g, unsigned cat, uint32_t size) {
    mem_cat_stats& s = g->stats->cats[cat];
    s.current += size;
    if (s.current > s.peak) s.peak = s.current;
}

void note_free(mem_group* g) {
    if (g->free_count != UINT16_MAX) ++g->free_count;
}

// The free list gained added bytes, in a block now of size bytes.
void free_added(mem_group* g, uint32_t size, uint32_t added) {
    g->free_sum += added;
    if (size > g->free_max) g->free_max = size;
}

// A block of size bytes left the free list.
void free_removed(mem_group* g, uint32_t size) {
    assert(g->free_sum >= size);
    g->free_sum -= size;
}

void unlink(mal_block_header*& head, mal_block_header* b) {
    if (b->prev)
        b->prev->next = b->next;
    else
        head = b->next;
    if (b->next) b->next->prev = b->prev;
}

void push(mal_block_header*& head, mal_block_header* b) {
    b->prev = nullptr;
    b->next = head;
    if (head) head->prev = b;
    head = b;
}

// Splits the tail beyond keep bytes off b onto the free list.
mal_block_header* split_tail(mem_group* g, mal_block_header* b, uint32_t keep) {
    auto* tail = reinterpret_cast<mal_block_header*>(reinterpret_cast<char*>(b) + keep);
    mal_poison(tail, b->size - keep);
    tail->size = b->size - keep;
    tail->word0 = static_cast<uint32_t>(MAL_ID_FREE);
    b->size = keep;
    push(g->free_list, tail);
    note_free(g);
    free_added(g, tail->size, tail->size);
    return tail;
}

// The free block for need bytes, unlinked, or null.
mal_block_header* take_free_block(mem_group* g, uint32_t need) {
    // No block is large enough and no tidy may run: the scan would find
    // nothing.
    const uint64_t tidy_above = uint64_t(g->blocksize) + need;
    if (need > g->free_max && (g->free_count <= g->tidy_threshold || g->free_sum <= tidy_above)) return nullptr;
    bool tidied = false;
    for (;;) {
        mal_block_header* best = nullptr;
        uint64_t sum = 0;
        uint32_t largest = 0;
        bool stopped = false;
        for (mal_block_header* b = g->free_list; b; b = b->next) {
            sum += b->size;
            if (b->size > largest) largest = b->size;
            if (b->size >= need && (!best || b->size < best->size)) {
                best = b;
                if (b->size <= need + MAL_HDR) {
                    stopped = true;
                    break;
                }
            }
        }
        if (!stopped) {  // the whole list was seen
            assert(sum == g->free_sum);
            g->free_max = largest;
        }
        if (!stopped && !tidied && sum > tidy_above) {
            tidied = true;
            if (mal_defrag_group(g)) continue;
        }
        if (!best) return nullptr;
        unlink(g->free_list, best);
        free_removed(g, best->size);
        if (best->size > need + 32) split_tail(g, best, need);
        return best;
    }
}

// The id of a block from the cached hit or the default pool, without a
// walk of the chain; null when it is neither.
inline mem_group* cached_group(int32_t id) {
    if (id == 0) return &mal_default_pool;
    mem_group* c = mal_proc.cached;
    return c && c->id == id ? c : nullptr;
}

// The reservation holding the header of a block given to mal_free or
// mal_realloc, or null when the block is misaligned or not ours.
inline const mal_reservation* block_reservation(const mal_block_header* b) {
    if (reinterpret_cast<uintptr_t>(b) % 8 != 0) return nullptr;
    return mal_own_reservation(b, MAL_HDR);
}

// The remaining checks of a block of id g: a sane size, and used-list
// neighbours (in our memory, as ours() tells) that point back at it.
template <typename Ours>
inline bool block_linked(const mal_block_header* b, const mem_group* g, Ours ours) {
    const mal_block_header* p = b->prev;
    const mal_block_header* n = b->next;
    uintptr_t bits = reinterpret_cast<uintptr_t>(p) | reinterpret_cast<uintptr_t>(n) | b->size;
    if (b->size < MAL_HDR || bits % 8 != 0) return false;
    if (p ? !ours(p) || p->next != b : g->used != b) return false;
    return !n || (ours(n) && n->prev == b);
}

[[noreturn]] __attribute__((noinline, cold)) void bad_block(void* block) {
    mal_block_header* b = header_of(block);
    unsigned long id = 0;
    if (reinterpret_cast<uintptr_t>(block) % 8 == 0 && mal_own_reservation(b, MAL_HDR))
        id = b->word0 & MAL_ID_MASK;
    mal_error(__FILE__, __LINE__, -1, "bad memory %p id %lu in free.\n", block, id);
    abort();  // mal_error ends the process
}

// The id of a block given to mal_free or mal_realloc; a bad block is a
// memory error, which ends the process.
__attribute__((noinline)) mem_group* checked_group(void* block) {
    mal_block_header* b = header_of(block);
    const mal_reservation* r = block_reservation(b);
    if (!r) bad_block(block);
    int32_t id = static_cast<int32_t>(b->word0 & MAL_ID_MASK);
    mem_group* g = id == MAL_ID_FREE ? nullptr : mal_find_id(id);
    auto ours = [r](const mal_block_header* x) {
        return mal_in_reservation(r, x, MAL_HDR) || mal_find_reservation(x, MAL_HDR);
    };
    if (!g || !block_linked(b, g, ours)) bad_block(block);
    return g;
}

void count_tracked(mem_group* g, unsigned cat, mal_block_header* b, int32_t length, uint32_t flags) {
    count_alloc(g, cat, b->size);
    ++g->stats->cats[cat].tracked;
    b->word0 = cat << 28 | (static_cast<uint32_t>(g->id) & MAL_ID_MASK);
    mal_hand_out(b + 1, length, b->size - MAL_HDR, flags & MAL_ZERO);
    push(g->used, b);
    g->usage = 0;
}

__attribute__((noinline)) void* alloc_untracked(mem_group* g, int32_t length, uint32_t flags, unsigned cat) {
    if (length <= 0) return nullptr;
    uint32_t size = mal_round8(static_cast<uint32_t>(length));
    void* p = mal_carve(g, size);
    count_alloc(g, cat, size);
    ++g->stats->cats[cat].untracked;
    mal_hand_out(p, length, size, flags & MAL_ZERO);
    g->usage = 0;
    return p;
}

__attribute__((noinline)) void* alloc_tracked(mem_group* g, int32_t length, uint32_t flags, unsigned cat) {
    if (length < 0) return nullptr;
    uint32_t need = mal_round8(static_cast<uint32_t>(length)) + MAL_HDR;
    mal_block_header* b = g->free_list ? take_free_block(g, need) : nullptr;
    if (!b) {
        b = static_cast<mal_block_header*>(mal_carve(g, need));
        b->size = need;
    }
    count_tracked(g, cat, b, length, flags);
    return b + 1;
}

// A whole chunk under the carve area leaves the id.
__attribute__((noinline)) void release_carve_chunk(mem_group* g) {
    mal_chunk* c = g->chunks;
    if (c && reinterpret_cast<char*>(c) + MAL_CHUNK_HDR == g->carve &&
        c->size == size_t(g->carve_room) + MAL_CHUNK_HDR) {
        g->chunks = c->next;
        g->carve = nullptr;
        g->carve_room = 0;
        mal_region_free(c, c->size);
    }
}

__attribute__((noinline)) void* alloc_general(int32_t length, uint32_t flags, int32_t id, mem_group* pool) {
    unsigned cat = mal_proc.pending_category;
    mal_proc.pending_category = 0;
    mem_group* g = nullptr;
    if (flags & MAL_GLOBAL)
        g = &mal_global_pool;
    else if (flags & MAL_DEFAULT)
        g = &mal_default_pool;
    else if (flags & MAL_BY_ID)
        g = mal_find_id(id);
    else if (flags & MAL_BY_GROUP)
        g = pool;
    if (!mal_proc.vm_baseline_taken) {
        mal_proc.vm_baseline_taken = true;
        mal_proc.vm_baseline = mal_vm_in_use();
    }
    if (!g) return nullptr;
    return flags & MAL_TRACKED ? alloc_tracked(g, length, flags, cat)
                               : alloc_untracked(g, length, flags, cat);
}

// Puts a freed block of id g back: into the carve area when it ends there,
// else onto the free list, merged with its head when they touch.
inline void place_freed(mem_group* g, mal_block_header* b) {
    if (end_of(b) == g->carve) {
        g->carve = reinterpret_cast<char*>(b);
        g->carve_room += b->size;
        if (g->carve_room >= g->blocksize - MAL_CHUNK_HDR) release_carve_chunk(g);
        return;
    }

    b->word0 = (b->word0 & ~MAL_ID_MASK) | static_cast<uint32_t>(MAL_ID_FREE);
    mal_block_header* h = g->free_list;
    note_free(g);
    const uint32_t freed = b->size;
    if (h && end_of(h) == reinterpret_cast<char*>(b)) {
        h->size += freed;
        free_added(g, h->size, freed);
    } else if (h && end_of(b) == reinterpret_cast<char*>(h)) {
        b->size += h->size;
        b->next = h->next;
        b->prev = nullptr;
        if (b->next) b->next->prev = b;
        g->free_list = b;
        free_added(g, b->size, freed);
    } else {
        push(g->free_list, b);
        free_added(g, freed, freed);
    }
}

// Frees a checked block of id g.
inline void free_block(mem_group* g, mal_block_header* b) {
    unlink(g->used, b);
    mem_cat_stats& s = g->stats->cats[category_of(b)];
    s.current -= b->size;
    --s.tracked;
    g->usage = 0;
    mal_poison(b, b->size);
    if (!mal_quarantine(g, b, place_freed)) place_freed(g, b);
}

__attribute__((noinline)) void free_checked(void* block) {
    free_block(checked_group(block), header_of(block));
}

}  // namespace

void mal_free_list_push(mem_group* g, mal_block_header* b) {
    push(g->free_list, b);
    note_free(g);
    free_added(g, b->size, b->size);
}

void* mal_alloc(int32_t length, uint32_t flags, int32_t id, mem_group* pool) {
    // Fast path: a pool found without a walk; an untracked block from the
    // carve area; a tracked block from the carve area when the free list is
    // empty, or the free list's head when the scan would take it without a
    // tidy (it stops at the head, or the head is alone and small enough).
    mem_group* g;
    if (flags & (MAL_GLOBAL | MAL_DEFAULT))
        g = flags & MAL_GLOBAL ? &mal_global_pool : &mal_default_pool;
    else if (flags & MAL_BY_ID)
        g = cached_group(id);
    else
        g = flags & MAL_BY_GROUP ? pool : nullptr;
    if (!g || !mal_proc.vm_baseline_taken) return alloc_general(length, flags, id, pool);
    unsigned cat = mal_proc.pending_category;
    mal_proc.pending_category = 0;
    bool tracked = flags & MAL_TRACKED;
    uint32_t size = mal_round8(static_cast<uint32_t>(length)) + (tracked ? MAL_HDR : 0);
    mal_block_header* h = g->free_list;
    char* p;
    if (length <= 0) return tracked ? alloc_tracked(g, length, flags, cat) : nullptr;
    if (!tracked || !h) [[likely]] {
        if (g->carve_room < size)
            return tracked ? alloc_tracked(g, length, flags, cat) : alloc_untracked(g, length, flags, cat);
        p = g->carve;
        g->carve += size;
        g->carve_room -= size;
    } else {
        if (h->size < size || (h->size > size + MAL_HDR && (h->next || h->size > g->blocksize + size)))
            return alloc_tracked(g, length, flags, cat);
        g->free_list = h->next;
        if (h->next) h->next->prev = nullptr;
        free_removed(g, h->size);
        if (h->size > size + 32) split_tail(g, h, size);
        size = h->size;
        p = reinterpret_cast<char*>(h);
    }
    mem_cat_stats& s = g->stats->cats[cat];
    s.current += size;
    if (s.current > s.peak) s.peak = s.current;
    g->usage = 0;
    if (tracked) {
        ++s.tracked;
        auto* b = reinterpret_cast<mal_block_header*>(p);
        b->size = size;
        b->word0 = cat << 28 | (static_cast<uint32_t>(g->id) & MAL_ID_MASK);
        push(g->used, b);
        p += MAL_HDR;
        size -= MAL_HDR;
    } else {
        ++s.untracked;
    }
    return mal_hand_out(p, length, size, flags & MAL_ZERO);
}

void mal_free(void* block) {
    if (!block) return;
    // Fast path: the block, its neighbours and its id are found in the last
    // reservation and the cached id; the full checks are made otherwise.
    mal_block_header* b = header_of(block);
    mem_group* g = nullptr;
    if (reinterpret_cast<uintptr_t>(b) % 8 == 0 && mal_in_hot_reservation(b))
        g = cached_group(static_cast<int32_t>(b->word0 & MAL_ID_MASK));
    auto ours = [](const mal_block_header* x) { return mal_in_hot_reservation(x); };
    if (g && block_linked(b, g, ours))
        free_block(g, b);
    else
        free_checked(block);
}

void* mal_realloc(void* block, int32_t length) {
    if (!block) return mal_alloc(length, MAL_BY_GROUP | MAL_TRACKED | MAL_ZERO, 0, &mal_default_pool);
    mal_block_header* b = header_of(block);
    mem_group* g = checked_group(block);
    if (length < 0) return nullptr;
    unsigned cat = category_of(b);
    uint32_t need = mal_round8(static_cast<uint32_t>(length)) + MAL_HDR;
    if (b->size >= need) {
        if (b->size > need + 32) {
            mal_block_header* tail = split_tail(g, b, need);
            g->stats->cats[cat].current -= tail->size;
            g->usage = 0;
        }
        mal_poison(block, b->size - MAL_HDR);
        mal_unpoison(block, static_cast<size_t>(length));
        return block;
    }
    mal_proc.pending_category = cat;
    void* moved = mal_alloc(length, MAL_BY_GROUP | MAL_TRACKED | MAL_ZERO, 0, g);
    // The whole old block is copied, the bytes behind its length too.
    mal_unpoison(block, b->size - MAL_HDR);
    mal_unpoison(moved, b->size - MAL_HDR);
    memcpy(moved, block, b->size - MAL_HDR);
    mal_poison(moved, mal_round8(static_cast<uint32_t>(length)));
    mal_unpoison(moved, static_cast<size_t>(length));
    ++g->stats->cats[cat].moved;
    mal_free(block);
    return moved;
}

bool mal_defrag_group(mem_group* g) {
    if (g->free_count <= g->tidy_threshold) return false;
    g->free_count = 0;
    constexpr size_t local_cap = 2048;
    mal_block_header* local[local_cap];
    mal_block_header** table = local;
    size_t cap = local_cap;
    size_t n = 0;
    for (mal_block_header* b = g->free_list; b; b = b->next) ++n;
    void* heap = nullptr;
    if (n > local_cap) {
        // The table's own allocation may split one free block: room for a few more.
        size_t bytes = n * sizeof(void*) + 32;
        heap = mal_alloc(static_cast<int32_t>(bytes), MAL_BY_GROUP | MAL_TRACKED, 0, &mal_default_pool);
        table = static_cast<mal_block_header**>(heap);
        cap = bytes / sizeof(void*);
    }
    n = 0;
    for (mal_block_header* b = g->free_list; b && n < cap; b = b->next) table[n++] = b;
    std::sort(table, table + n);
    g->free_list = nullptr;
    mal_block_header* kept = nullptr;
    for (size_t i = n; i-- > 0;) {
        mal_block_header* b = table[i];
        if (end_of(b) == g->carve) {
            g->carve = reinterpret_cast<char*>(b);
            g->carve_room += b->size;
        } else if (kept && end_of(b) == reinterpret_cast<char*>(kept)) {
            b->size += kept->size;
            b->next = kept->next;
            if (b->next) b->next->prev = b;
            b->prev = nullptr;
            kept = b;
        } else {
            push(kept, b);
        }
    }
    g->free_list = kept;
    g->free_max = 0;
    g->free_sum = 0;
    for (mal_block_header* b = kept; b; b = b->next) free_added(g, b->size, b->size);
    if (heap) {
        mal_free(heap);
        g->free_count = 0;
    }
    g->usage = 0;
    return true;
}

void mal_defrag(void) { mal_defrag_group(&mal_default_pool); }

namespace {

// True when [p, p + n) lies in our committed memory, p aligned to 8.
bool readable(const void* p, size_t n) {
    return reinterpret_cast<uintptr_t>(p) % 8 == 0 && mal_find_reservation(p, n);
}

}  // namespace

bool mal_block_sound(const mal_block_header* b, const mal_block_header* before) {
    return readable(b, MAL_HDR) && b->size >= MAL_HDR && b->size % 8 == 0 && b->prev == before;
}

bool mal_chunk_sound(const mal_chunk* c) {
    return readable(c, MAL_CHUNK_HDR) && c->size > MAL_CHUNK_HDR && c->size % 8 == 0 &&
           c->size <= mal_proc.reserved_total;
}

bool mal_region_sound(const mal_region* r, const mal_region* before) {
    return readable(r, sizeof(mal_region)) && r->size >= sizeof(mal_region) && r->size % 8 == 0 &&
           (!before || reinterpret_cast<const char*>(r) >= reinterpret_cast<const char*>(before) + before->size);
}

uint32_t mal_group_figures(mem_group* g) {
    uint32_t total = 0;
    mal_walk<mal_chunk>(g->chunks, [&](const mal_chunk* c) { total += static_cast<uint32_t>(c->size); });
    uint32_t free_bytes = g->carve_room;
    mal_walk<mal_block_header>(g->free_list, [&](const mal_block_header* b) { free_bytes += b->size; });
    g->total = total;
    g->free_bytes = free_bytes;
    g->usage = total - free_bytes;
    return g->usage;
}
