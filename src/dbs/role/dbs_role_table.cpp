// The process's role table: roles in the order received, a 15-bucket table
// of their names, each role's 221-bucket permission table, and the traces.
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "dbs/role/dbs_role.h"
#include "dbs/role/dbs_role_internal.h"
#include "platform/container/hash.h"
#include "platform/res/debug_level.h"

namespace {

// Holds the roles of the process in arrival order as a linked list and, for lookup, in a hash by
// name. dbs_role_new adds a role to both and dbs_role_delete takes it out of both before the
// memory goes. Each role has its own hash of permission nodes, filled by dbs_role_add_perm and
// searched by dbs_role_find_perm; a node is keyed by a full key or by the table name before its
// colon. All trace and print output passes through one replaceable printer.
struct role_table {
    dbs_role* first;
    dbs_role* last;
    AlHashTable* names;
    dbs_role* cursor;
};
role_table roles;

int default_printer(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(stderr, fmt, ap);
    va_end(ap);
    return n;
}
dbs_role_printer printer = default_printer;

const char* type_name(int32_t type) {
    static const char* const names[] = {"Session", "Table", "Install"};
    return type >= 0 && type <= 2 ? names[type] : "?";
}

// Frees the entries linked by next, which form one group. It leaves next_group alone, because each
// chained group has a full-key node of its own through which it is freed.
void free_group(dbs_perm* group) {
    while (group) {
        dbs_perm* next = group->next;
        free(group->cond_text);
        if (group->program) yy_free(group->program);
        free(group->key);
        free(group);
        group = next;
    }
}

}  // namespace

int dbs_role_trace_on(void) { return (static_cast<uint32_t>(debug_level) & DBS_ROLE_TRACE_BIT) != 0; }

// A null role prints an empty name and type "?", since -1 is outside the names array. Without a
// key the quotes turn into blanks, which keeps the line layout.
void dbs_role_trace(const dbs_role* role, const char* operation, const char* key) {
    if (!dbs_role_trace_on()) return;
    printer("ROLE: role name %-10.10s type %-7.7s: %-17.17s : %c%s%c\n", role ? role->name : "",
            type_name(role ? role->type : -1), operation, key ? '"' : ' ', key ? key : "", key ? '"' : ' ');
}

dbs_role_printer dbs_role_print_fn(void) { return printer; }

// Can be called again at no cost: an existing table is kept and 0 returned. The local sample
// serves to show hash_create where link and name lie inside a role.
int dbs_role_table_init(void) {
    if (roles.names) return 0;
    dbs_role sample = {};
    roles.names = hash_create(HASH_KEY_PTR, &sample.link, &sample.name, &sample, DBS_ROLE_BUCKETS, nullptr);
    if (!roles.names) {
        dbs_errno = DBS_E_MEMORY;
        return -1;
    }
    return 0;
}

// A name already in the table gives -1 with dbs_errno left as it was, while running out of memory
// sets DBS_E_MEMORY. In both cases *out stays null.
int dbs_role_new(const char* name, dbs_role** out) {
    assert(name && out);
    *out = nullptr;
    if (dbs_role_table_init() != 0) return -1;
    if (hash_lookup_ptr(roles.names, name)) return -1;
    dbs_role* role = static_cast<dbs_role*>(calloc(1, sizeof(dbs_role)));
    dbs_perm_node sample = {};
    if (role) role->name = strdup(name);
    if (role && role->name)
        role->perms = hash_create(HASH_KEY_PTR, &sample.link, &sample.key, &sample, DBS_PERM_BUCKETS, nullptr);
    // One test covers all three allocations: when the role or its name is missing, perms was never
    // created. calloc left the name null, so freeing it is harmless.
    if (!role || !role->perms) {
        if (role) free(role->name);
        free(role);
        dbs_errno = DBS_E_MEMORY;
        return -1;
    }
    role->type = DBS_ROLE_TABLE;
    hash_insert(roles.names, role);
    // Appending through last keeps the list in the order received without a walk.
    if (roles.last) roles.last->next = role;
    else roles.first = role;
    roles.last = role;
    dbs_role_trace(role, "New Role", nullptr);
    *out = role;
    return 0;
}

void hash_free_roles(dbs_role* role) {
    if (!role || !role->perms) return;
    // Groups are owned by their full-key node; table-name nodes only point.
    for (dbs_perm_node* n = role->nodes; n;) {
        dbs_perm_node* next = n->all;
        // A group can be reached from two nodes, for example "abc:100" and "abc", but its own key
        // equals only the first, so it is freed once. nodes runs newest first and
        // dbs_role_add_perm adds the full-key node before the table-name node, so the table-name
        // node still compares against a live group.
        if (n->group && n->group->key && strcmp(n->group->key, n->key) == 0) free_group(n->group);
        free(n->key);
        free(n);
        n = next;
    }
    role->nodes = nullptr;
    hash_destroy(role->perms);
    role->perms = nullptr;
}

void dbs_role_free(dbs_role* role) {
    if (!role) return;
    // Traced before the frees because the trace line reads the role's name.
    dbs_role_trace(role, "Free Role", nullptr);
    hash_free_roles(role);
    free(role->name);
    free(role);
}

void dbs_role_delete(dbs_role* role) {
    if (!role) return;
    dbs_role* prev = nullptr;
    for (dbs_role* r = roles.first; r; prev = r, r = r->next) {
        if (r != role) continue;
        if (prev) prev->next = r->next;
        else roles.first = r->next;
        // When the removed role was the tail, last moves back to its predecessor, or to null when
        // the list is now empty.
        if (roles.last == r) roles.last = prev;
        break;
    }
    // A walk standing on this role ends here; otherwise dbs_role_first_next would follow next from
    // freed memory.
    if (roles.cursor == role) roles.cursor = nullptr;
    if (roles.names) hash_remove(roles.names, role);
    dbs_role_free(role);
}

// Each pass removes the head, so the loop ends with an empty list. The name hash itself is kept
// for the next load.
void dbs_roles_clear(void) {
    while (roles.first) dbs_role_delete(roles.first);
}

// Adds a node for key; the node points at group.
int dbs_role_add_node(dbs_role* role, const char* key, dbs_perm* group) {
    dbs_perm_node* node = static_cast<dbs_perm_node*>(calloc(1, sizeof(dbs_perm_node)));
    if (node) node->key = strdup(key);
    if (!node || !node->key) {
        free(node);
        dbs_errno = DBS_E_MEMORY;
        return -1;
    }
    node->group = group;
    node->all = role->nodes;
    role->nodes = node;
    hash_insert(role->perms, node);
    return 0;
}

// On 0 the role owns the group. Adding "abc:100" and then "abc:200" creates the nodes "abc:100",
// "abc" and "abc:200"; "abc" points at the first group, whose next_group leads to the second.
int dbs_role_add_perm(const char* key, dbs_role* role, dbs_perm* group) {
    assert(key && role && group);
    dbs_role_trace(role, "Add Perm for Role", key);
    // A duplicate is refused before anything is linked, so the caller still owns the group.
    if (hash_lookup_ptr(role->perms, key)) return -1;
    if (dbs_role_add_node(role, key, group) != 0) return -1;
    // Under the table-name part: appended to the groups kept there.
    char table[64];
    const char* colon = strchr(key, ':');
    if (!colon) return 0;  // the reader refuses such keys
    size_t n = static_cast<size_t>(colon - key);
    // Longer table names are cut to 63 characters to leave room for the NUL.
    if (n >= sizeof table) n = sizeof table - 1;
    memcpy(table, key, n);
    table[n] = 0;
    if (dbs_perm_node* t = static_cast<dbs_perm_node*>(hash_lookup_ptr(role->perms, table))) {
        dbs_perm* g = t->group;
        while (g->next_group) g = g->next_group;
        g->next_group = group;
        return 0;
    }
    return dbs_role_add_node(role, table, group);
}

// There is one cursor for the whole process, so two walks at the same time disturb each other.
// Once the end is reached it keeps returning null until a call with first equal to 1.
dbs_role* dbs_role_first_next(int first) {
    roles.cursor = first == 1 ? roles.first : roles.cursor ? roles.cursor->next : nullptr;
    return roles.cursor;
}

dbs_role* dbs_role_first(void) { return roles.first; }

// A full key yields its one group; a bare table name yields the first group received for that
// table, and the caller follows next_group for the others.
dbs_perm* dbs_role_find_perm(const dbs_role* role, const char* key) {
    if (!role || !role->perms || !key) return nullptr;
    dbs_role_trace(role, "Look for Perm", key);
    dbs_perm_node* n = static_cast<dbs_perm_node*>(hash_lookup_ptr(role->perms, key));
    return n ? n->group : nullptr;
}

void dbs_roles_print(int type) {
    printer("---------- Printing Roles type %d ---------\n", type);
    for (dbs_role* r = roles.first; r; r = r->next)
        if (r->type == type) printer("\t%s\n", r->name);
    printer("---------- Printing Roles done -----------\n");
}

void dbs_roles_set_printer(dbs_role_printer fn) { printer = fn ? fn : default_printer; }

void dbs_perm_free_group(dbs_perm* group) { free_group(group); }
