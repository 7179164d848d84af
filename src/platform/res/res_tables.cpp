// The registered resource tables and the table of undefined resources:
// registration, the search scope, lookups, add_resource and change_resource.
#include <cassert>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/mem/mem.h"
#include "platform/msg/messages.h"
#include "platform/res/res_internal.h"

namespace {

// Keeps the list of tables that name lookups search, and fills a table's variables from its
// defaults when it joins the list. Lookups go through res_scope, which yields the registered
// tables in order and then, if asked, the undefined resources, so the first match wins.
// res_set_aside swaps the whole list for a single table and res_restore puts it back, so the two
// must be paired. All of this is shared static state without locking.
resource_desc* tables[RES_MAX_TABLES];  // registered, in registration order
int table_count = 0;
bool undefined_hidden = false;  // a load or update with its own table runs

// Undefined resources: allocated texts ended by an empty entry, growing by
// 32 entries; each value lives in a cell of its own, cells in blocks of 32.
enum { UNDEF_STEP = 32 };
// Growing may move this block, so a descriptor pointer into it holds only until the next undefined
// resource is added.
resource_desc* undefined = nullptr;
int undefined_used = 0;  // entries before the end entry
int undefined_room = 0;  // entries allocated, the end entry included
char** cells = nullptr;  // the current block of cells
// Starting at the full count makes the first insertion allocate a block.
int cells_used = UNDEF_STEP;

// Written behind the last undefined resource so that walks over the table stop there.
const resource_desc end_entry = {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr};

bool is_registered(const resource_desc* table) {
    for (int i = 0; i < table_count; ++i)
        if (tables[i] == table) return true;
    return false;
}

bool grow_undefined(void) {
    int room = undefined_room + UNDEF_STEP;
    // Only the descriptors move here. Their variables point to cells in separate blocks that are
    // never resized, so those addresses stay valid.
    void* block = undefined ? mal_realloc(undefined, static_cast<int32_t>(room * sizeof(resource_desc)))
                            : mal_alloc(static_cast<int32_t>(room * sizeof(resource_desc)), 0x32);
    if (!block) return false;
    undefined = static_cast<resource_desc*>(block);
    for (int i = undefined_room; i < room; ++i) undefined[i] = end_entry;
    undefined_room = room;
    return true;
}

// The given table alone, else the registered tables.
int given_scope(resource_desc* table, resource_desc** out) {
    // Undefined resources are left out, so add_resource and change_resource work on registered
    // tables only.
    if (!table) return res_scope(out, false);
    out[0] = table;
    return 1;
}

}  // namespace

bool res_accept_undefined = false;

void register_resource_table(resource_desc* table) {
    assert(table);
    if (is_registered(table)) return;
    if (table_count == RES_MAX_TABLES) {
        al_hook_log(__FILE__, __LINE__, "resource", 0, al_msg(AL_MAXRES), RES_MAX_TABLES);
        return;
    }
    // The table joins the list before its defaults are set, so a conversion called from
    // set_resource can already find its resources.
    tables[table_count++] = table;
    for (resource_desc* d = table; !res_is_end(d); ++d) {
        // Skipping entries marked RES_SET keeps values that were set before registration. An entry
        // without a default is skipped as well, so its environment override is not read here.
        if (res_is_slot(d) || !d->default_text || (d->flags & RES_SET)) continue;
        set_resource(d, d->default_text, 1);
    }
}

// The caller's array must have room for RES_SCOPE_MAX tables. Undefined resources come last, so a
// registered resource of the same name is found first.
int res_scope(resource_desc** out, bool with_undefined) {
    int n = 0;
    for (int i = 0; i < table_count; ++i) out[n++] = tables[i];
    if (with_undefined && !undefined_hidden && undefined) out[n++] = undefined;
    assert(n <= RES_SCOPE_MAX);
    return n;
}

// Registering the table also sets its defaults, so they are in place before the caller applies
// anything. The saved state lives with the caller, which lets such calls nest if they are restored
// in reverse order.
void res_set_aside(res_saved* saved, resource_desc* table) {
    assert(saved && table);
    memcpy(saved->tables, tables, sizeof tables);
    saved->count = table_count;
    saved->undefined_hidden = undefined_hidden;
    table_count = 0;
    undefined_hidden = true;
    register_resource_table(table);
}

// Tables registered since res_set_aside drop out of the list again, but their variables keep their
// values.
void res_restore(const res_saved* saved) {
    memcpy(tables, saved->tables, sizeof tables);
    table_count = saved->count;
    undefined_hidden = saved->undefined_hidden;
}

resource_desc* res_find_in_table(const resource_desc* table, const char* name) {
    for (const resource_desc* d = table; !res_is_end(d); ++d)
        if (!res_is_slot(d) && strcmp(d->name, name) == 0) return const_cast<resource_desc*>(d);
    return nullptr;
}

resource_desc* res_find(const char* name) {
    resource_desc* scope[RES_SCOPE_MAX];
    int n = res_scope(scope, true);
    for (int i = 0; i < n; ++i)
        if (resource_desc* d = res_find_in_table(scope[i], name)) return d;
    return nullptr;
}

// Matches the exact, case-sensitive environment name. Resources without RES_ENV have none and are
// not found, which includes the undefined ones.
resource_desc* res_find_env(const char* env_name) {
    resource_desc* scope[RES_SCOPE_MAX];
    int n = res_scope(scope, true);
    char env[RES_TEXT_SIZE];
    for (int i = 0; i < n; ++i)
        for (resource_desc* d = scope[i]; !res_is_end(d); ++d)
            if (!res_is_slot(d) && resource_env_name(d, env) && strcmp(env, env_name) == 0) return d;
    return nullptr;
}

resource_desc* res_add_undefined(const char* name) {
    assert(name && *name);
    // One entry must stay free for the end marker: a room of 32 holds 31 resources, and the next
    // one grows it to 64.
    if (undefined_used + 1 >= undefined_room && !grow_undefined()) return nullptr;
    if (cells_used == UNDEF_STEP) {
        // The previous block is no longer reachable through cells, but its descriptors still point
        // into it, so it must stay allocated.
        char** block = static_cast<char**>(mal_alloc(UNDEF_STEP * sizeof(char*), 0x32));
        if (!block) return nullptr;
        cells = block;
        cells_used = 0;
    }
    // Both counters advance only after this copy succeeds, so a failure uses up no entry and no
    // cell.
    char* copy = mal_strdup(name, 0x12);
    if (!copy) return nullptr;
    resource_desc* d = &undefined[undefined_used++];
    *d = {copy, &cells[cells_used++], RES_ALLOC, 0, nullptr, nullptr, nullptr, nullptr};
    undefined[undefined_used] = end_entry;
    assert(undefined_used < undefined_room);
    res_trace("Inserted undefined resource '%s'\n", name);
    return d;
}

// Fills the first reserved entry in the scope. A name that already exists is logged and still
// gives 0, while -1 means an empty name or no free entry. Only the descriptor is copied: the texts
// it points to must outlive the table, and the default is not stored in the variable here.
int add_resource(const resource_desc* desc, resource_desc* table) {
    assert(desc && desc->name);
    if (!desc->name[0]) return -1;
    resource_desc* scope[RES_SCOPE_MAX];
    int n = given_scope(table, scope);
    // The whole scope is checked for the name before any entry is filled, since a duplicate may
    // sit in a later table than the free entry.
    for (int i = 0; i < n; ++i) {
        if (res_find_in_table(scope[i], desc->name)) {
            al_hook_log(__FILE__, __LINE__, "add resource", 0, "Resource '%s' already exists (ignored)",
                        desc->name);
            return 0;
        }
    }
    for (int i = 0; i < n; ++i) {
        for (resource_desc* d = scope[i]; !res_is_end(d); ++d) {
            if (!res_is_slot(d)) continue;
            *d = *desc;
            d->flags &= ~RES_RESERVED;
            return 0;
        }
    }
    al_hook_log(__FILE__, __LINE__, "add resource", 0,
                "Resource '%s' could not be added (no reserved entries available)", desc->name);
    return -1;
}

// Makes a resource changeable by update_resources, which refuses those without RES_RUNTIME. A null
// notify is allowed and means no call after a change.
int change_resource(const char* name, res_notify_fn notify, resource_desc* table) {
    assert(name);
    resource_desc* scope[RES_SCOPE_MAX];
    int n = given_scope(table, scope);
    for (int i = 0; i < n; ++i) {
        if (resource_desc* d = res_find_in_table(scope[i], name)) {
            d->flags |= RES_RUNTIME;
            d->notify = notify;
            return 0;
        }
    }
    al_hook_log(__FILE__, __LINE__, "change resource", 0, al_msg(AL_RESNOTFND), name);
    return -1;
}
