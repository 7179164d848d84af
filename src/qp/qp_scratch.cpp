// The room of one evaluation for texts and doubles: an inline block, then
// blocks of the default pool chained behind it and freed together.
#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"
#include "qp/qp_types.h"

// Requests are served from the inline buffer while they fit, otherwise from the newest chained
// block, with a new block put in front when that one is full. Blocks never move, so pointers hold
// until qp_scratch_release, after which the room can be used again. qp_scratch_init must come
// first.
struct QpScratchBlock {
    QpScratchBlock* next;
    int32_t size;
    int32_t used;
};

namespace {
constexpr int32_t kBlock = 4096;
int32_t align8(int32_t n) { return (n + 7) & ~7; }
char* block_data(QpScratchBlock* b) { return reinterpret_cast<char*>(b) + align8(sizeof(QpScratchBlock)); }
}  // namespace

void qp_scratch_init(QpScratch* s) {
    s->used = 0;
    s->more = nullptr;
}

void* qp_scratch_alloc(QpScratch* s, int32_t n) {
    assert(n >= 0);
    // A request for 0 bytes still takes 8, so it gets an address of its own; 13 becomes 16.
    n = align8(n > 0 ? n : 1);
    if (s->used + n <= static_cast<int32_t>(sizeof s->first)) {
        char* p = s->first + s->used;
        s->used += n;
        // Inline room may hold old content after a release, so it is cleared here.
        memset(p, 0, static_cast<size_t>(n));
        return p;
    }
    QpScratchBlock* b = s->more;
    if (!b || b->used + n > b->size) {
        int32_t size = n > kBlock ? n : kBlock;
        b = static_cast<QpScratchBlock*>(
            mal_alloc(align8(sizeof(QpScratchBlock)) + size, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
        if (!b) return nullptr;
        b->size = size;
        b->used = 0;
        b->next = s->more;
        s->more = b;
    }
    char* p = block_data(b) + b->used;
    b->used += n;
    memset(p, 0, static_cast<size_t>(n));
    return p;
}

void qp_scratch_release(QpScratch* s) {
    while (s->more) {
        QpScratchBlock* next = s->more->next;
        mal_free(s->more);
        s->more = next;
    }
    s->used = 0;
}
