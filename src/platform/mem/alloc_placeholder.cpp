// Placeholder allocator over malloc, replaced by the real one.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/mem/mem.h"

namespace {
// Sits directly in front of each block; n keeps the requested length for mal_realloc, and pad
// makes the header 16 bytes where size_t has 8, preserving calloc's alignment.
struct Hdr { size_t n; size_t pad; };
int32_t last_id = 0;
char empty_text[1] = {0};
}  // namespace

// A nonzero id comes back unchanged; zero draws the next number from the counter shared with
// mal_new_named_id, starting at 1.
int32_t mal_new_id(int32_t id, int32_t, mal_cat_name_fn, const char*, ...) { return id ? id : ++last_id; }
int32_t mal_new_named_id(const char*, int32_t) { return ++last_id; }
int mal_del_id(int32_t id) { return id ? 0 : -1; }
int mal_reset_id(int32_t id) { return id ? 0 : -1; }
int mal_set_blocksize(int32_t, int32_t) { return 0; }
void* mal_alloc(int32_t length, uint32_t flags, int32_t, mem_group*) {
    // Length 0 is refused only for untracked requests; a tracked one gets a header with no bytes
    // behind it.
    if (length < 0 || (!(flags & MAL_TRACKED) && length == 0)) return nullptr;
    // The block is zero-filled whether or not MAL_ZERO is set.
    Hdr* h = static_cast<Hdr*>(calloc(1, sizeof(Hdr) + static_cast<size_t>(length)));
    h->n = static_cast<size_t>(length);
    return h + 1;
}
void mal_free(void* block) { if (block) free(static_cast<Hdr*>(block) - 1); }
void* mal_realloc(void* block, int32_t length) {
    void* n = mal_alloc(length, MAL_TRACKED | MAL_ZERO | MAL_DEFAULT);
    if (block) {
        Hdr* h = static_cast<Hdr*>(block) - 1;
        // Growing 24 bytes to 40 copies 24 and leaves 16 zero; shrinking to 8 copies 8.
        memcpy(n, block, h->n < static_cast<size_t>(length) ? h->n : static_cast<size_t>(length));
        mal_free(block);
    }
    return n;
}
char* mal_strdup(const char* text, uint32_t flags, int32_t id) {
    if (!*text) return empty_text;
    size_t n = strlen(text) + 1;
    char* p = static_cast<char*>(mal_alloc(static_cast<int32_t>(n), flags | MAL_TRACKED, id));
    memcpy(p, text, n);
    return p;
}
// 0x12 is MAL_TRACKED | MAL_DEFAULT.
char* mal_strdup_dflt(const char* text) { return mal_strdup(text, 0x12, 0); }
