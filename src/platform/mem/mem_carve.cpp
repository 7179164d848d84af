// Carving: cutting bytes from an id's carve area, growing it into adjacent
// global free regions, starting new chunks; and the global free-region list.
#include <cassert>
#include <cstdlib>

#include "platform/hook/hook.h"
#include "platform/mem/mem_internal.h"
#include "platform/mem/mem_poison.h"

namespace {

// The next multiple of 1024 above n (a full 1024 more when n is one).
size_t above_1024(size_t n) { return (n / 1024 + 1) * 1024; }

char* region_end(mal_region* r) { return reinterpret_cast<char*>(r) + r->size; }

// Takes size bytes from the front of region r (whose predecessor is prev);
// the rest stays in the list.
void region_take_front(mal_region* prev, mal_region* r, size_t size) {
    assert(size <= r->size);
    mal_region* link = r->next;
    if (size < r->size) {
        mal_region* rest = reinterpret_cast<mal_region*>(reinterpret_cast<char*>(r) + size);
        rest->next = r->next;
        rest->size = r->size - size;
        link = rest;
    }
    (prev ? prev->next : mal_proc.regions) = link;
    mal_proc.region_total -= size;
}

// The old carve area's rest becomes a free block when big enough.
void retire_carve_area(mem_group* g) {
    if (g->carve) mal_free_rest(g, g->carve, g->carve + g->carve_room);
}

// Makes mem (size bytes) the id's newest chunk and its carve area.
void start_chunk(mem_group* g, void* mem, size_t size) {
    assert(size > MAL_CHUNK_HDR && size - MAL_CHUNK_HDR <= UINT32_MAX);
    retire_carve_area(g);
    auto* c = static_cast<mal_chunk*>(mem);
    c->next = g->chunks;
    c->size = size;
    g->chunks = c;
    g->carve = reinterpret_cast<char*>(c) + MAL_CHUNK_HDR;
    g->carve_room = static_cast<uint32_t>(size - MAL_CHUNK_HDR);
}

// Adds n bytes that follow the carve area to the current chunk.
void grow_carve_area(mem_group* g, size_t n) {
    assert(g->chunks && g->carve);
    g->chunks->size += n;
    g->carve_room += static_cast<uint32_t>(n);
}

// Step 3: the carve area grows into a global free region that begins where
// it ends. True when it did.
bool grow_into_region(mem_group* g, size_t m) {
    char* end = g->carve + g->carve_room;
    mal_region* prev = nullptr;
    mal_region* r = mal_proc.regions;
    while (r && reinterpret_cast<char*>(r) < end) {
        prev = r;
        r = r->next;
    }
    if (!r || reinterpret_cast<char*>(r) != end || r->size + g->carve_room < m) return false;
    size_t grow = above_1024(m - g->carve_room);
    size_t take = r->size >= grow + 1024 ? grow : r->size;
    region_take_front(prev, r, take);
    grow_carve_area(g, take);
    return true;
}

// Step 4: the first global free region that holds a chunk of this size.
void* take_region(size_t chunk, size_t* got) {
    mal_region* prev = nullptr;
    for (mal_region* r = mal_proc.regions; r; prev = r, r = r->next) {
        if (r->size < chunk) continue;
        size_t take = r->size - chunk >= 1024 ? chunk : r->size;
        region_take_front(prev, r, take);
        *got = take;
        return r;
    }
    return nullptr;
}

}  // namespace

void mal_free_rest(mem_group* g, char* from, char* end) {
    char* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(from) + 7) & ~uintptr_t(7));
    if (end > start && end - start > 32) {
        mal_poison(start, static_cast<size_t>(end - start));
        auto* b = reinterpret_cast<mal_block_header*>(start);
        b->word0 = static_cast<uint32_t>(MAL_ID_FREE);
        b->size = static_cast<uint32_t>(end - start);
        mal_free_list_push(g, b);
    }
}

void* mal_carve_more(mem_group* g, int64_t n) {
    if (n < 0) {
        al_hook_fatal(__FILE__, __LINE__, "Negative memory allocation");
        exit(1);
    }
    size_t m = (static_cast<size_t>(n) + 7) & ~size_t(7);
    if (g->carve_room < m && !(g->carve && grow_into_region(g, m))) {
        size_t chunk = g->blocksize;
        if (m + MAL_CHUNK_HDR > chunk) chunk = above_1024(m + MAL_CHUNK_HDR);
        size_t got = 0;
        void* mem = take_region(chunk, &got);
        if (mem) {
            start_chunk(g, mem, got);
        } else {
            mem = mal_own_sbrk(chunk, &got);
            mal_proc.sys_mem += got;
            if (mal_proc.sys_mem > mal_proc.sys_peak) mal_proc.sys_peak = mal_proc.sys_mem;
            if (g->carve && static_cast<char*>(mem) == g->carve + g->carve_room)
                grow_carve_area(g, got);
            else
                start_chunk(g, mem, got);
        }
    }
    assert(g->carve_room >= m);
    char* p = g->carve;
    g->carve += m;
    g->carve_room -= static_cast<uint32_t>(m);
    return p;
}

void mal_region_free(void* region, size_t size) {
    assert(region && size >= sizeof(mal_region) && size % 8 == 0);
    char* start = static_cast<char*>(region);
    mal_poison(start, size);
    mal_proc.region_total += size;
    mal_region* prev = nullptr;
    mal_region* next = mal_proc.regions;
    while (next && reinterpret_cast<char*>(next) < start) {
        prev = next;
        next = next->next;
    }
    assert(!next || reinterpret_cast<char*>(next) >= start + size);
    assert(!prev || region_end(prev) <= start);
    mal_region* r;
    if (prev && region_end(prev) == start) {
        prev->size += size;
        r = prev;
    } else {
        r = static_cast<mal_region*>(region);
        r->size = size;
        r->next = next;
        (prev ? prev->next : mal_proc.regions) = r;
    }
    if (next && region_end(r) == reinterpret_cast<char*>(next)) {
        r->size += next->size;
        r->next = next->next;
    }
}
