// Mapping records: adding pairs with their conflict checks, lookups of a
// table's record, physical and logical numbers, and the DEBUG dumps.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dbs/compnr/compnr_internal.h"
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/msg/zdb_errno.h"

// Translates logical company numbers into physical ones and back, by rules that hang on a table
// name or its prefix. Each record keeps the pairs for the forward direction and, per physical
// number, a list of the others mapped onto it; c_compnr_add fills both and refuses contradictions.
// c_compnr_lookup picks the record for a table, which c_compnr_physical and c_compnr_logicals then
// read. The process's set in compnr_proc may lie in the shared segment, so functions that read it
// call c_compnr_check_shared first. dbs_compnr_bind offers the translation to the dictionary.
compnr_state compnr_proc;

namespace {

// Without pairs each number maps to itself, so callers of c_compnr_lookup need no case for a table
// without a rule.
const compnr_map default_map = {COMPNR_MAP_MAGIC, nullptr, nullptr};
char error_text[128];

int conflict(const char* text) {
    // Copies at most 127 characters; the last byte of the static buffer stays zero and ends the
    // text.
    strncpy(error_text, text, sizeof error_text - 1);
    dbs_errno = zdb_errno = DBS_E_COMPNR_MAP;
    return -1;
}

int no_memory(void) {
    dbs_errno = zdb_errno = DBS_E_MEMORY;
    return -1;
}

bool in_range(int32_t n) { return n >= 0 && n <= COMPNR_MAX; }

}  // namespace

compnr_entry* compnr_new_entry(const char* key) {
    compnr_entry* e = static_cast<compnr_entry*>(calloc(1, sizeof(compnr_entry)));
    if (e) e->key = strdup(key);
    if (e && e->key) e->map = static_cast<compnr_map*>(calloc(1, sizeof(compnr_map)));
    // Covers a failed key as well, since the map is only allocated once the key is there.
    if (!e || !e->map) {
        if (e) free(e->key);
        free(e);
        return nullptr;
    }
    e->map->magic = COMPNR_MAP_MAGIC;
    return e;
}

// Releases each piece with free(), so it may only be given a set built on the heap by
// compnr_new_entry and c_compnr_add, not the copy in the shared segment.
void compnr_free_set(compnr_entry* set) {
    while (set) {
        compnr_entry* next = set->next;
        if (set->map) {
            free(set->map->pairs);
            for (compnr_phys* p = set->map->phys; p;) {
                compnr_phys* n = p->next;
                free(p->logicals);
                free(p);
                p = n;
            }
            free(set->map);
        }
        free(set->key);
        free(set);
        set = next;
    }
}

const char* c_compnr_error_text(void) { return error_text; }

// Keeps mappings one step deep. With 5 -> 1 stored, 1 -> 2 is refused because 1 is in use as a
// physical number, and 7 -> 5 because 5 is itself mapped elsewhere; 1 -> 1 is accepted. Repeating
// a stored pair returns 0 and changes nothing.
int c_compnr_add(int32_t physical, compnr_map* map, int32_t logical) {
    if (!in_range(physical) || !in_range(logical)) return conflict("company number outside 0..999");
    if (!map->pairs) {
        map->pairs = static_cast<compnr_pairs*>(calloc(1, sizeof(compnr_pairs)));
        if (!map->pairs) return no_memory();
        map->pairs->capacity = 1;
    }
    compnr_pairs* pairs = map->pairs;
    for (int i = pairs->count - 1; i >= 0; --i) {
        const compnr_pair& p = pairs->pair[i];
        if (p.logical == logical) {
            if (p.physical == physical) return 0;
            return conflict("logical company number already mapped to another physical company");
        }
        if (p.physical == logical && physical != p.physical)
            return conflict("logical company number already used as a physical company");
        if (p.logical == physical && p.physical != physical)
            return conflict("physical company number already used as a logical company");
    }
    if (pairs->count == pairs->capacity) {
        // Grows 1, 5, 13, 29 and so on. A logical number occurs only once, so there are at most
        // 1000 pairs and the capacity ends at 1021, well within int16_t.
        int32_t capacity = 2 * pairs->capacity + 3;
        // The struct already contains one pair, hence capacity - 1 more. The result goes into its
        // own variable, so the record keeps its old block when realloc fails.
        auto* grown = static_cast<compnr_pairs*>(
            realloc(pairs, sizeof(compnr_pairs) + (static_cast<size_t>(capacity) - 1) * sizeof(compnr_pair)));
        if (!grown) return no_memory();
        grown->capacity = static_cast<int16_t>(capacity);
        map->pairs = pairs = grown;
    }
    pairs->pair[pairs->count++] = {static_cast<int16_t>(logical), static_cast<int16_t>(physical)};
    // A number mapped to itself stays out of the reverse list, which therefore holds only other
    // numbers.
    if (logical == physical) return 0;
    compnr_phys* node = map->phys;
    while (node && node->physical != physical) node = node->next;
    if (!node) {
        node = static_cast<compnr_phys*>(calloc(1, sizeof(compnr_phys)));
        if (!node) return no_memory();
        node->physical = static_cast<int16_t>(physical);
        node->next = map->phys;
        map->phys = node;
    }
    if (node->count == node->capacity) {
        // Grows 0, 2, 6, 14; for a new node logicals is null and realloc acts like malloc.
        int32_t capacity = 2 * node->capacity + 2;
        auto* grown = static_cast<int16_t*>(realloc(node->logicals, static_cast<size_t>(capacity) * sizeof(int16_t)));
        if (!grown) return no_memory();
        node->logicals = grown;
        node->capacity = static_cast<int16_t>(capacity);
    }
    node->logicals[node->count++] = static_cast<int16_t>(logical);
    return 0;
}

const compnr_map* c_compnr_lookup(const char* table) {
    if (!table) return &default_map;
    c_compnr_check_shared();
    size_t n = strnlen(table, 8);
    // The longest key wins: for ttabc123 a rule under ttabc123 comes before one under ttabc, and
    // that before one under tt. Records are not merged, so a number the chosen one does not map
    // stays as it is even if a shorter key maps it.
    for (size_t cut : {size_t{8}, size_t{5}, size_t{2}}) {
        // Skips cuts longer than the name, which also keeps memcmp within the table name.
        if (cut > n) continue;
        for (const compnr_entry* e = compnr_proc.set; e; e = e->next)
            if (strlen(e->key) == cut && memcmp(e->key, table, cut) == 0) return e->map;
    }
    return &default_map;
}

// A number without a pair is its own physical number, and so is each number when map is null.
int32_t c_compnr_physical(int32_t number, const compnr_map* map) {
    const compnr_pairs* pairs = map ? map->pairs : nullptr;
    for (int i = pairs ? pairs->count - 1 : -1; i >= 0; --i)
        if (pairs->pair[i].logical == number) return pairs->pair[i].physical;
    return number;
}

// With 3 -> 1 and 5 -> 1 stored, number 1 gives 2 and the list 3, 5; the 1 itself is not in it.
// The list still belongs to the map, and out is null when the result is 0.
int32_t c_compnr_logicals(const compnr_map* map, int32_t number, const int16_t** out) {
    *out = nullptr;
    for (const compnr_phys* p = map ? map->phys : nullptr; p; p = p->next)
        if (p->physical == number) {
            *out = p->logicals;
            return p->count;
        }
    return 0;
}

int c_compnr_is_self(const compnr_map* map, int32_t number) { return c_compnr_physical(number, map) == number; }

const compnr_entry* c_compnr_set(void) {
    c_compnr_check_shared();
    return compnr_proc.set;
}
int c_compnr_set_is_shared(void) {
    // The check may drop the set, so it has to come before the flag is read.
    c_compnr_check_shared();
    return compnr_proc.shared;
}

void c_compnr_print(const compnr_entry* set) {
    for (const compnr_entry* e = set; e; e = e->next) {
        dbs_log_printf("\n\t-- spec: '%s'", e->key);
        if (const compnr_pairs* pairs = e->map->pairs) {
            dbs_log_printf("\n\t   Logic to Physic:");
            for (int i = 0; i < pairs->count; ++i)
                dbs_log_printf("\n\t\t%03d --> %03d", pairs->pair[i].logical, pairs->pair[i].physical);
        }
        for (const compnr_phys* p = e->map->phys; p; p = p->next) {
            dbs_log_printf("\n\t   Physic to Logic:");
            dbs_log_printf("\n\t\t%03d <--", p->physical);
            for (int i = 0; i < p->count; ++i) dbs_log_printf(" %03d", p->logicals[i]);
        }
    }
}

namespace {

int16_t svc_physical(const char* tname, int16_t compnr) {
    // The casts to int16_t lose nothing for mapped numbers, as c_compnr_add accepts only 0..999.
    return static_cast<int16_t>(c_compnr_physical(compnr, c_compnr_lookup(tname)));
}

int16_t svc_logicals(const char* tname, int16_t phys_compnr, const int16_t** list) {
    return static_cast<int16_t>(c_compnr_logicals(c_compnr_lookup(tname), phys_compnr, list));
}

}  // namespace

// The dictionary reaches this module only through these two pointers, so this has to run before it
// needs a mapping.
void dbs_compnr_bind(void) {
    dbs_dd_svc.compnr_physical = svc_physical;
    dbs_dd_svc.compnr_logicals = svc_logicals;
}
