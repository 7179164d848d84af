// The two static pools, their category names, the allocator's process-wide
// state and the lookup of a memory id by number.
#include "platform/mem/mem_internal.h"

namespace {

// Last resort of mal_cat_name, for an id without a callback or a callback that returns null; with
// all 16 entries set, that function never returns null.
const char* const generic_names[MAL_CATEGORIES] = {
    "general", "color 1", "color 2",  "color 3",  "color 4",  "color 5",  "color 6",  "color 7",
    "color 8", "color 9", "color 10", "color 11", "color 12", "color 13", "color 14", "color 15",
};

const char* const global_names[MAL_CATEGORIES] = {
    "general",  "client dictionary", "init proc symbols", "memory groups", "datecurr info", "compnr mapping",
    "color 6",  "color 7",           "color 8",           "color 9",       "color 10",      "color 11",
    "color 12", "color 13",          "color 14",          "color 15",
};

const char* const default_names[MAL_CATEGORIES] = {
    "general",
    "dbc cursors",
    "memory coloring",
    "new/delete checking",
    "ipc_dir combo buffer",
    "compnr mapping",
    "color 6",
    "color 7",
    "color 8",
    "color 9",
    "color 10",
    "color 11",
    "color 12",
    "color 13",
    "color 14",
    "color 15",
};

// The mask keeps the index inside the table even for a direct call: 17 reads entry 1.
const char* global_cat_name(int cat) { return global_names[cat & 15]; }
const char* default_cat_name(int cat) { return default_names[cat & 15]; }

mem_cat_stats global_cats[MAL_CATEGORIES];
mem_cat_stats default_cats[MAL_CATEGORIES];
mem_group_stats global_stats = {global_cats, 0, 0, 0};
mem_group_stats default_stats = {default_cats, 0, 0, 0};

}  // namespace

const char mal_no_name[] = "<none>";
char mal_empty_text[1] = {0};

// The values are positional and must follow the field order of mem_group. With carve_room 0, the
// first mal_carve of 1 byte or more goes to mal_carve_more.
mem_group mal_default_pool = {
    0,
    0,
    nullptr,
    nullptr,
    5,
    nullptr,
    nullptr,
    0x8000,
    nullptr,
    nullptr,
    0,
    0,
    0,
    0,
    0,
    "base (with free)",
    default_cat_name,
    &default_stats,
    0,
    0,
};

// Shares id 0 with the default pool, but mal_find_id(0) returns that one, so this pool is reached
// by address or as the head of the chain.
mem_group mal_global_pool = {
    0, 0, nullptr, nullptr, 5, &mal_default_pool,     nullptr,         0x8000,        nullptr, nullptr,
    0, 0, 0,       0,       0, "base (without free)", global_cat_name, &global_stats, 0, 0,
};

// Zero is a working start state: commit_unit 0 makes the first mal_own_sbrk work out its sizes.
mal_process mal_proc = {};

// Starts behind both static pools, so neither is ever cached here. A miss leaves the earlier hit
// in place.
mem_group* mal_find_created(int32_t id) {
    for (mem_group* g = mal_default_pool.next; g; g = g->next) {
        if (g->id == id) {
            mal_proc.cached = g;
            return g;
        }
    }
    return nullptr;
}

const char* mal_cat_name(const mem_group* g, int cat) {
    const char* name = g->cat_names ? g->cat_names(cat & 15) : nullptr;
    return name ? name : generic_names[cat & 15];
}
