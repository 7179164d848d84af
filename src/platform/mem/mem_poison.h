// What the allocator tells AddressSanitizer in sanitizer builds (no code
// otherwise). Every byte of the pools that no caller holds is poisoned: the
// carve areas, the global free regions, the headers, the free blocks and the
// bytes behind each block up to the next one. So a read or write past a
// block's length, into a header or into a freed block is reported. The
// allocator's own files are built without address checks, as they read and
// write the headers and free memory themselves.
// The build defines MAL_POISON for these files in sanitizer builds.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef MAL_POISON
#include <sanitizer/asan_interface.h>
#endif

struct mem_group;
struct mal_block_header;

#ifdef MAL_POISON
inline void mal_poison(const void* p, size_t n) { __asan_poison_memory_region(p, n); }
inline void mal_unpoison(const void* p, size_t n) { __asan_unpoison_memory_region(p, n); }
#else
inline void mal_poison(const void*, size_t) {}
inline void mal_unpoison(const void*, size_t) {}
#endif

// A block of room bytes at p goes to a caller who asked for length bytes:
// those become usable (zero-filled when zero), the rest of room stays
// poisoned.
inline void* mal_hand_out(void* p, int32_t length, uint32_t room, bool zero) {
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    mal_unpoison(p, room);
    if (zero) __builtin_memset(p, 0, room);
    if (n < room) mal_poison(static_cast<char*>(p) + n, room - n);
    return p;
}

#ifdef MAL_POISON
// Takes a freed tracked block of id g from the caller; its memory is
// poisoned already. While the quarantine holds it the block stays off the
// free list and out of the carve area; true when it does. Blocks released
// from the quarantine go where mal_free puts them (release).
bool mal_quarantine(mem_group* g, mal_block_header* b, void (*release)(mem_group*, mal_block_header*));
// Releases the blocks of id g from the quarantine (the id is reset or
// deleted: its memory goes back whole).
void mal_quarantine_drop(mem_group* g);
#else
inline bool mal_quarantine(mem_group*, mal_block_header*, void (*)(mem_group*, mal_block_header*)) {
    return false;
}
inline void mal_quarantine_drop(mem_group*) {}
#endif
