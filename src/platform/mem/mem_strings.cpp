// Copies of texts and bytes: tracked copies, and untracked texts packed
// without alignment into the id's string area.
#include <cassert>
#include <cstring>

#include "platform/mem/mem_internal.h"
#include "platform/mem/mem_poison.h"

namespace {

mem_group* string_pool(uint32_t flags, int32_t id) {
    // MAL_BY_ID wins over MAL_DEFAULT, and that over MAL_GLOBAL, when several bits are set. With
    // none of them the answer is null, and mal_strdup then returns the shared empty text instead
    // of a copy.
    if (flags & MAL_BY_ID) return mal_find_id(id);
    if (flags & MAL_DEFAULT) return &mal_default_pool;
    if (flags & MAL_GLOBAL) return &mal_global_pool;
    return nullptr;
}

// Room for n more bytes in the string area of g.
void ensure_string_room(mem_group* g, uint32_t n) {
    if (g->str_room >= n) return;
    // Rounds up to the next multiple of 256 strictly above n: 10 gives 256, 300 gives 512, and 256
    // itself also gives 512.
    uint32_t size = ((n >> 8) + 1) * 256;
    char* area = static_cast<char*>(mal_alloc(static_cast<int32_t>(size), MAL_BY_GROUP, 0, g));
    mal_poison(area, size);  // each text is handed out alone
    // The new area begins exactly where the unused room ends, so both join into one run: str stays
    // put and the old tail is still used.
    if (g->str && area == g->str + g->str_room) {
        g->str_room += size;
        return;
    }
    // Only the unused tail is passed on; texts already handed out lie before str.
    if (g->str) mal_free_rest(g, g->str, g->str + g->str_room);
    g->str = area;
    g->str_room = size;
}

}  // namespace

char* mal_strdup(const char* text, uint32_t flags, int32_t id) {
    assert(text);
    // An empty text shares mal_empty_text and allocates nothing, except for a tracked copy without
    // MAL_GLOBAL, which gets its own one-byte block.
    if (!*text && !((flags & MAL_TRACKED) && !(flags & MAL_GLOBAL))) return mal_empty_text;
    mem_group* g = string_pool(flags, id);
    if (!g) return mal_empty_text;
    size_t len = strlen(text) + 1;
    assert(len <= INT32_MAX);
    char* copy;
    if (flags & MAL_TRACKED) {
        copy = static_cast<char*>(mal_alloc(static_cast<int32_t>(len), MAL_BY_GROUP | MAL_TRACKED, 0, g));
    } else {
        ensure_string_room(g, static_cast<uint32_t>(len));
        copy = g->str;
        // The area was poisoned as a whole, so exactly the len bytes of this text, NUL included,
        // must be opened before the memcpy below.
        mal_unpoison(copy, len);
        g->str += len;
        g->str_room -= static_cast<uint32_t>(len);
    }
    memcpy(copy, text, len);
    return copy;
}

char* mal_strdup_cat(int category, const char* text, uint32_t flags, int32_t id) {
    mal_set_category(category);
    char* copy = mal_strdup(text, flags, id);
    // mal_strdup can return without calling mal_alloc, so the pending category is cleared here on
    // every path.
    mal_proc.pending_category = 0;
    return copy;
}

char* mal_strdup_dflt(const char* text) { return mal_strdup(text, MAL_DEFAULT | MAL_TRACKED, 0); }

void* mal_memdup_plain(const void* source, int32_t length, uint32_t flags, int32_t id) {
    if (length <= 0) return nullptr;
    void* copy = mal_alloc(length, flags, id);
    if (copy) memcpy(copy, source, static_cast<size_t>(length));
    return copy;
}

void* mal_memdup(int category, const void* source, int32_t length, uint32_t flags, int32_t id) {
    mal_set_category(category);
    void* copy = mal_memdup_plain(source, length, flags, id);
    mal_proc.pending_category = 0;
    return copy;
}
