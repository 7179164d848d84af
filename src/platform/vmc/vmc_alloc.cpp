// The allocation slot through which the multibyte layer allocates its locale
// data: zero-filled blocks of the global pool, or, once switched, blocks of
// the shared segment (for a locale table that all processes read).
#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/mem/mem.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_deps.h"

namespace {

void* process_alloc(size_t size) {
    if (size > INT32_MAX) return nullptr;
    return mal_alloc(static_cast<int32_t>(size), MAL_GLOBAL | MAL_ZERO);
}

void* shared_alloc(size_t size) { return shm_brk(nullptr, size); }

void* (*alloc_slot)(size_t) = process_alloc;

}  // namespace

void* VMCalloc(size_t size) { return alloc_slot(size); }

char* VMCstrdup(const char* text) {
    assert(text);
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(VMCalloc(n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

void VMCuse_shm_alloc(void) { alloc_slot = shared_alloc; }
