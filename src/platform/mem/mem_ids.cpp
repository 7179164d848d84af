// Memory ids: creation (with recycled records and never-aliasing numbers),
// reset, deletion, block size, and the in-use and usage queries.
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/mem/mem_diag.h"
#include "platform/mem/mem_internal.h"
#include "platform/mem/mem_poison.h"

namespace {

// Keeps the life cycle of memory ids. Each created id is a mem_group linked behind
// mal_default_pool, newest first, and this lookup starts behind that pool. Creation settles the
// number, takes a record, gives it statistics and a name and links it; reset keeps only the oldest
// chunk; deletion returns all chunks to the global regions and parks the record on
// mal_proc.recycled for the next creation. The scratch pair swaps the state of the global pool for
// a temporary one and back.
mem_group* find_created(int32_t id) {
    for (mem_group* g = mal_default_pool.next; g; g = g->next)
        if (g->id == id) return g;
    return nullptr;
}

// The next free generated number: wraps before the header's id field
// overflows and skips numbers in use.
int32_t next_free_number() {
    for (;;) {
        // Yields 1 to MAL_ID_MAX and never 0, which callers use to ask for a generated number.
        // With last_id 7 and id 8 in use, the first round stores 8 and the second returns 9.
        int32_t id = mal_proc.last_id >= MAL_ID_MAX || mal_proc.last_id < 0 ? 1 : mal_proc.last_id + 1;
        mal_proc.last_id = id;
        if (!find_created(id)) return id;
    }
}

mem_group* new_record() {
    mem_group* g = mal_proc.recycled;
    if (g) {
        // The link has to be read before the memset, which clears it together with the old id's
        // fields.
        mal_proc.recycled = g->next;
        memset(g, 0, sizeof *g);
        return g;
    }
    return static_cast<mem_group*>(mal_alloc_cat(3, sizeof(mem_group), MAL_GLOBAL | MAL_TRACKED | MAL_ZERO));
}

void name_group(mem_group* g, const char* fmt, va_list ap) {
    if (!fmt || !*fmt) {
        // A shared constant, not an allocated copy; mal_del_id compares against it before freeing
        // a name.
        g->name = mal_no_name;
        return;
    }
    char text[1023];
    // Only the exact format "xml:" comes here. The second hook runs first, because the first takes
    // its result as argument.
    if (strcmp(fmt, "xml:") == 0 && mal_proc.xml_name_a && mal_proc.xml_name_b) {
        const char* loc = mal_proc.xml_name_b();
        if (!loc) loc = "";
        snprintf(text, sizeof text, "xml:proc %d:loc %s", mal_proc.xml_name_a(loc), loc);
    } else {
        vsnprintf(text, sizeof text, fmt, ap);
    }
    g->name = mal_strdup_cat(2, text, MAL_DEFAULT | MAL_TRACKED);
}

// Gives every chunk from c on to the global free regions.
void release_chunks(mal_chunk* c) {
    while (c) {
        // Read first, because mal_region_free takes over the chunk's memory and may write a region
        // header into it.
        mal_chunk* next = c->next;
        mal_region_free(c, c->size);
        c = next;
    }
}

// Keeps id 0 from being reset or deleted. mal_set_blocksize and the queries call mal_find_id
// directly and pass 0 on.
mem_group* created_or_null(int32_t id) { return id == 0 ? nullptr : mal_find_id(id); }

// The global pool while its scratch state is in place.
bool scratch_on = false;
mem_group global_saved;
mem_cat_stats scratch_cats[MAL_CATEGORIES];
mem_group_stats scratch_stats;

}  // namespace

int32_t mal_new_id_v(int32_t id, int32_t blocksize, mal_cat_name_fn names, const char* fmt, va_list ap) {
    if (id == 0) {
        id = next_free_number();
    } else {
        // An id beyond the header's id field would alias a smaller one.
        if (id < 0 || id > MAL_ID_MAX || find_created(id)) return 0;
        // Generated numbers go on from a chosen one: after 500 the next is 501, if free.
        mal_proc.last_id = id;
    }
    mem_group* g = new_record();
    g->stats = static_cast<mem_group_stats*>(
        mal_alloc_cat(2, sizeof(mem_group_stats), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    g->stats->cats = static_cast<mem_cat_stats*>(
        mal_alloc_cat(2, sizeof(mem_cat_stats) * MAL_CATEGORIES, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    g->blocksize = mal_round_blocksize(blocksize);
    g->id = id;
    g->next = mal_default_pool.next;
    mal_default_pool.next = g;
    mal_proc.cached = g;
    g->usage = 0;
    name_group(g, fmt, ap);
    g->cat_names = names;
    return id;
}

int32_t mal_new_id(int32_t id, int32_t blocksize, mal_cat_name_fn names, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int32_t r = mal_new_id_v(id, blocksize, names, fmt, ap);
    va_end(ap);
    return r;
}

// The name is an argument and not the format, so its percent signs stay literal and a name "xml:"
// does not call the XML hooks. An empty or null name gives mal_no_name.
int32_t mal_new_named_id(const char* name, int32_t blocksize) {
    if (!name || !*name) return mal_new_id(0, blocksize, nullptr, nullptr);
    return mal_new_id(0, blocksize, nullptr, "%s", name);
}

int mal_reset_id(int32_t id) {
    mem_group* g = created_or_null(id);
    if (!g) return -1;
    // Done while the chunks still belong to the id, before any of them is given away.
    mal_quarantine_drop(g);
    mal_chunk* oldest = g->chunks;
    if (oldest) {
        mal_chunk* newer = nullptr;
        while (oldest->next) {
            newer = oldest;
            oldest = oldest->next;
        }
        if (newer) {
            // Cuts the oldest chunk off the list so that release_chunks stops before it. With C,
            // B, A, newest first, B loses its link, C and B are released and A stays.
            newer->next = nullptr;
            release_chunks(g->chunks);
        }
        g->chunks = oldest;
        g->carve = reinterpret_cast<char*>(oldest) + MAL_CHUNK_HDR;
        g->carve_room = static_cast<uint32_t>(oldest->size - MAL_CHUNK_HDR);
        mal_poison(g->carve, g->carve_room);
    } else {
        g->carve = nullptr;
        g->carve_room = 0;
    }
    g->str = nullptr;
    g->used = nullptr;
    g->free_list = nullptr;
    g->free_max = 0;
    g->free_sum = 0;
    g->str_room = 0;
    g->free_count = 0;
    // Only the category counters are cleared; the previous figures of the dump stay.
    memset(g->stats->cats, 0, sizeof(mem_cat_stats) * MAL_CATEGORIES);
    g->usage = 0;
    // The pointer may be null, and only the top bit of the level asks for this dump. 9 selects
    // totals and chunks.
    if (al_hook.debug_level && (*al_hook.debug_level & 0x80000000u))
        m_help(9, __FILE__, __LINE__, "mal_reset_id: After resetting id %d\n", static_cast<int>(id));
    return 0;
}

int mal_del_id(int32_t id) {
    mem_group* g = created_or_null(id);
    if (!g) return -1;
    mal_defrag_group(&mal_default_pool);
    mem_group** link = &mal_default_pool.next;
    while (*link != g) link = &(*link)->next;
    *link = g->next;
    // The counters go before stats, which holds the pointer to them.
    mal_free(g->stats->cats);
    mal_free(g->stats);
    if (g->name != mal_no_name) mal_free(const_cast<char*>(g->name));
    mal_quarantine_drop(g);
    release_chunks(g->chunks);
    g->chunks = nullptr;
    g->next = mal_proc.recycled;
    mal_proc.recycled = g;
    // The cache must not keep a recycled record; it moves to the newest remaining id, or to null.
    if (mal_proc.cached == g) mal_proc.cached = mal_default_pool.next;
    return 0;
}

// Existing chunks keep their size; mal_carve_more reads the new value when it next needs a chunk.
int mal_set_blocksize(int32_t id, int32_t size) {
    mem_group* g = mal_find_id(id);
    if (!g) return -1;
    g->blocksize = mal_round_blocksize(size);
    return 0;
}

// An unknown id and one with an empty used list both give 0.
int mal_id_in_use(int32_t id) {
    mem_group* g = mal_find_id(id);
    return g && g->used ? 1 : 0;
}

int32_t mal_id_usage(int32_t id) {
    mem_group* g = mal_find_id(id);
    if (!g) return -1;
    // A usage of 0 may mean not yet computed, so the figures are worked out then.
    return static_cast<int32_t>(g->usage ? g->usage : mal_group_figures(g));
}

void mal_global_scratch_begin(void) {
    // A second begin changes nothing, so the saved state is not overwritten by the scratch one.
    // Pairs do not nest: the first end restores.
    if (scratch_on) return;
    scratch_on = true;
    // Blocks held back go neither to the scratch state nor from it.
    mal_quarantine_drop(&mal_global_pool);
    global_saved = mal_global_pool;
    mem_group& g = mal_global_pool;
    g.carve = g.str = nullptr;
    g.carve_room = g.str_room = 0;
    g.chunks = nullptr;
    g.used = g.free_list = nullptr;
    g.free_count = 0;
    g.usage = g.total = g.free_bytes = g.free_max = 0;
    g.free_sum = 0;
    memset(scratch_cats, 0, sizeof scratch_cats);
    // Counting goes to separate statistics, so those of the real pool stay as they were.
    scratch_stats = {scratch_cats, 0, 0, 0};
    g.stats = &scratch_stats;
}

void mal_global_scratch_end(void) {
    if (!scratch_on) return;
    scratch_on = false;
    mal_quarantine_drop(&mal_global_pool);
    // Must precede the restore, which overwrites the only pointer to the scratch chunks. Blocks
    // carved from them must not be used afterwards.
    release_chunks(mal_global_pool.chunks);
    mal_global_pool = global_saved;
}
