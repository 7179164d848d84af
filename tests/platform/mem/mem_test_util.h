// Small helpers of the allocator tests: a fresh memory id per test and
// read-only views of blocks and ids.
#pragma once

#include <cstdint>

#include "platform/mem/mem.h"
#include "platform/mem/mem_internal.h"

namespace mt {

// A memory id created for one test and deleted at its end.
struct Id {
    int32_t id;
    explicit Id(int32_t blocksize = 0, const char* name = "test")
        : id(mal_new_id(0, blocksize, nullptr, "%s", name)) {}
    ~Id() { mal_del_id(id); }
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    mem_group* g() const { return mal_find_id(id); }
    void* tracked(int32_t len, uint32_t extra = 0) const {
        return mal_alloc(len, MAL_BY_ID | MAL_TRACKED | extra, id);
    }
    void* untracked(int32_t len) const { return mal_alloc(len, MAL_BY_ID, id); }
};

inline mal_block_header* header(void* block) { return static_cast<mal_block_header*>(block) - 1; }
inline char* addr(void* p) { return static_cast<char*>(p); }

inline int chunk_count(const mem_group* g) {
    int n = 0;
    for (mal_chunk* c = g->chunks; c; c = c->next) ++n;
    return n;
}

inline int free_count(const mem_group* g) {
    int n = 0;
    for (mal_block_header* b = g->free_list; b; b = b->next) ++n;
    return n;
}

// True when [p, p + n) lies inside one global free region.
inline bool in_free_region(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    for (mal_region* r = mal_proc.regions; r; r = r->next) {
        const char* s = reinterpret_cast<const char*>(r);
        if (c >= s && c + n <= s + r->size) return true;
    }
    return false;
}

}  // namespace mt
