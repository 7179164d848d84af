// The quarantine of sanitizer builds: freed tracked blocks are held back,
// poisoned, before they may be handed out again, oldest out first, so that
// a write after free is reported even after later allocations. Its size in
// kilobytes comes from ZELK_ALLOC_QUARANTINE (unset or 0: none).
#include "platform/mem/mem_poison.h"

#ifdef MAL_POISON
#include <cstdlib>

#include "platform/mem/mem_internal.h"

namespace {

struct held_block {
    mem_group* g;
    mal_block_header* b;
};

constexpr size_t ring_cap = 16384;
held_block ring[ring_cap];
size_t ring_first = 0;
size_t ring_count = 0;
size_t held_bytes = 0;

size_t limit_bytes() {
    static size_t limit = SIZE_MAX;
    if (limit == SIZE_MAX) {
        const char* text = getenv("ZELK_ALLOC_QUARANTINE");
        char* end = nullptr;
        unsigned long long kb = text && *text ? strtoull(text, &end, 10) : 0;
        limit = end && *end == 0 && kb < (1ull << 30) ? static_cast<size_t>(kb) * 1024 : 0;
    }
    return limit;
}

held_block& at(size_t i) { return ring[(ring_first + i) % ring_cap]; }

}  // namespace

bool mal_quarantine(mem_group* g, mal_block_header* b, void (*release)(mem_group*, mal_block_header*)) {
    size_t limit = limit_bytes();
    if (b->size > limit) return false;
    b->word0 = (b->word0 & ~MAL_ID_MASK) | static_cast<uint32_t>(MAL_ID_FREE);
    while (ring_count == ring_cap || held_bytes + b->size > limit) {
        held_block oldest = at(0);
        ring_first = (ring_first + 1) % ring_cap;
        --ring_count;
        held_bytes -= oldest.b->size;
        release(oldest.g, oldest.b);
    }
    at(ring_count++) = {g, b};
    held_bytes += b->size;
    return true;
}

void mal_quarantine_drop(mem_group* g) {
    size_t kept = 0;
    for (size_t i = 0; i < ring_count; ++i) {
        held_block h = at(i);
        if (h.g == g)
            held_bytes -= h.b->size;
        else
            at(kept++) = h;
    }
    ring_count = kept;
}
#endif
