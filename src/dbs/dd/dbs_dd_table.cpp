// The server's dictionary table and its lookups: the local table, the
// shared cache, a copy from another company number, else 513; the copies
// per company number; the services table other modules fill.
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/handover/dbs_handover.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/container/hash.h"
#include "platform/mem/mem.h"

namespace {

// These defaults report nothing cached and no other company numbers, so lookups work on the local
// table alone until dbs_dd_svc is filled.
dbs_dd* not_cached(const char*, int16_t) { return nullptr; }
int no_store(dbs_dd*) { return 0; }
void no_invalidate(const char*, int16_t) {}
int16_t same_number(const char*, int16_t compnr) { return compnr; }
int16_t no_logicals(const char*, int16_t, const int16_t** list) {
    *list = nullptr;
    return 0;
}

// Name and number form one text: "abc" and 7 give "abc007". Eight characters, three digits and the
// end byte fill the 12 bytes exactly, so the number must lie between 0 and 999.
void make_key(char* key, const char* name, int compnr) {
    std::snprintf(key, 12, "%.8s%03d", name, compnr);
}

}  // namespace

// The entries are positional and must follow the field order of dbs_dd_services.
const dbs_dd_services dbs_dd_svc_default = {not_cached, no_store, no_invalidate, same_number, no_logicals};
dbs_dd_services dbs_dd_svc = dbs_dd_svc_default;

// Memory comes zeroed, so unset pointers and counts in a new record read as null and 0. On failure
// dbs_errno is already set and callers just pass the error on.
void* dbs_dd_alloc(int32_t size) {
    // The server pool; before the init request made it, the default pool.
    uint32_t pool = dbs_desc.mem_id ? MAL_BY_ID : MAL_DEFAULT;
    void* p = mal_alloc(size, pool | MAL_ZERO, dbs_desc.mem_id);
    if (!p) dbs_errno = DBS_E_MEMORY;
    return p;
}

char* dbs_dd_strdup(const char* text) {
    auto* p = static_cast<char*>(dbs_dd_alloc(int32_t(strlen(text) + 1)));
    if (p) std::strcpy(p, text);
    return p;
}

// Can be called repeatedly, as an existing table is kept; dbs_dd_duplicate does so before it
// inserts.
int dbs_dd_table_init(void) {
    if (dbs_desc.dictionaries) return 0;
    static dbs_dd sample;
    dbs_desc.dictionaries = hash_create(HASH_KEY_INLINE, &sample.dd_link, sample.dd_key, &sample, 257, nullptr);
    if (!dbs_desc.dictionaries) return dbs_errno = DBS_E_MEMORY, -1;
    return 0;
}

// Names and numbers that would not fit the key are turned down before it is made. No error number
// is set here, so a miss is silent.
dbs_dd* dbs_dd_find_local(int16_t compnr, const char* name) {
    if (!name || strlen(name) > 8 || compnr < 0 || compnr > 999 || !dbs_desc.dictionaries) return nullptr;
    char key[12];
    make_key(key, name, compnr);
    return static_cast<dbs_dd*>(hash_lookup(dbs_desc.dictionaries, key));
}

// Tries the cheapest source first: the local table, the shared cache, then a local dictionary of
// the same name under another number. If all fail, dbs_errno is DBS_E_NO_DD.
dbs_dd* dbs_dd_get(const char* name, int16_t compnr) {
    if (!name) name = "";
    if (strlen(name) > 8 || compnr < 0 || compnr > 999) {
        dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL | DBS_FLUSH_NOW, 2, DBS_ARG_TEXT, name, DBS_ARG_INT,
                           static_cast<int>(compnr));
        return nullptr;
    }
    dbs_log_debug("\nSearching for DD '%s%03d'", name, compnr);
    if (dbs_dd* dd = dbs_dd_find_local(compnr, name)) return dd;
    // A hit is also copied into the local table for its company numbers, but this call returns the
    // cached record itself.
    if (dbs_dd* dd = dbs_dd_svc.shm_search(name, compnr)) {
        dbs_dd_spread_compnr(dd);
        return dd;
    }
    dbs_log_debug("\nSearching for DD with other compnr: ");
    dbs_dd* found = nullptr;
    if (dbs_desc.dictionaries) {
        // The company number is part of the key, so a search by name alone has to walk the table.
        // The first entry with that name serves as the source.
        int32_t bucket = 0;
        for (void* e = hash_next(dbs_desc.dictionaries, nullptr, &bucket); e;
             e = hash_next(dbs_desc.dictionaries, e, &bucket)) {
            auto* dd = static_cast<dbs_dd*>(e);
            if (strncmp(dd->tname, name, 8) == 0) {
                found = dd;
                break;
            }
        }
    }
    if (!found) {
        dbs_log_debug("not found");
        dbs_errno = DBS_E_NO_DD;
        return nullptr;
    }
    dbs_log_debug("found: '%s'", found->dd_key);
    // The copy is entered under the wanted number, so the next request ends at the local lookup.
    dbs_dd* copy = dbs_dd_duplicate(found, compnr);
    if (copy) dbs_log_debug("\ndbs_dd '%s' created.", copy->dd_key);
    else dbs_log_debug("\nError during dd copy.");
    return copy;
}

void dbs_dd_set_numbers(dbs_dd* dd, int16_t compnr) {
    dd->compnr = compnr;
    dd->phys_compnr = dbs_dd_svc.compnr_physical(dd->tname, compnr);
    const int16_t* list = nullptr;
    dd->n_logical = 0;
    dd->logical_list = nullptr;
    // Only the physical number carries the list of logical numbers; for any other number it stays
    // empty.
    if (dd->phys_compnr == compnr) {
        dd->n_logical = dbs_dd_svc.compnr_logicals(dd->tname, compnr, &list);
        dd->logical_list = const_cast<int16_t*>(list);
    }
}

// Starts from a flat copy, so pointers such as the columns stay shared with the source unless they
// are replaced below. The copy enters the table as the last step, so a failure on the way leaves
// no half-made entry behind.
dbs_dd* dbs_dd_duplicate(dbs_dd* source, int16_t compnr) {
    if (compnr < 0 || compnr > 999) {
        dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL | DBS_FLUSH_NOW, 1, DBS_ARG_INT, int(compnr));
        return nullptr;
    }
    auto* copy = static_cast<dbs_dd*>(dbs_dd_alloc(sizeof(dbs_dd)));
    if (!copy) return nullptr;
    *copy = *source;
    if (source->shadow) {
        auto* sh = static_cast<dbs_dd*>(dbs_dd_alloc(sizeof(dbs_dd)));
        if (!sh) return nullptr;
        *sh = *source->shadow;
        // The flat copy still points at the source, so the pair has to be linked to each other
        // anew.
        sh->shadow = copy;
        copy->shadow = sh;
    }
    dbs_dd_set_numbers(copy, compnr);
    dbs_log_debug("\nDuplicating '%s' to compnr %03d.", source->dd_key, compnr);
    // The copied key is still the source's and must be replaced before the insert, or the copy
    // would be filed under the old number.
    make_key(copy->dd_key, copy->tname, compnr);
    if (copy->shadow) {
        copy->shadow->compnr = copy->compnr;
        copy->shadow->phys_compnr = copy->phys_compnr;
        copy->shadow->n_logical = copy->n_logical;
        copy->shadow->logical_list = copy->logical_list;
        make_key(copy->shadow->dd_key, copy->shadow->tname, compnr);
    }
    // Pending-list marks and the lock list belong to the record, not the table.
    // The copy and its shadow get their own index arrays with the option
    // words of the copy's physical company number; the driver is told.
    if (dbs_dd_copy_storage && dbs_dd_copy_storage(source, copy) < 0) {
        dbs_log_debug("\nDuplication error %d.", dbs_errno);
        return nullptr;
    }
    dbs_log_debug("\nDuplication done.");
    copy->locked_cursors = nullptr;
    copy->session_tables = nullptr;
    if (copy->shadow) copy->shadow->session_tables = nullptr;
    copy->dd_link = nullptr;
    // The source may have come from the shared cache before a local table was made.
    if (dbs_dd_table_init() < 0) return nullptr;
    hash_insert(dbs_desc.dictionaries, copy);
    return copy;
}

// Enters the dictionary under its physical number and each of its logical ones, leaving out those
// already there. With physical 100 and logicals 101 and 102 the copies are made for 100, 102 and
// 101. A failed copy is not reported, since the caller's error number is restored at the end.
void dbs_dd_spread_compnr(dbs_dd* dd) {
    int saved = dbs_errno;
    const int16_t* list = nullptr;
    int n = dbs_dd_svc.compnr_logicals(dd->tname, dd->phys_compnr, &list);
    if (!dbs_dd_find_local(dd->phys_compnr, dd->tname)) dbs_dd_duplicate(dd, dd->phys_compnr);
    for (int i = n - 1; i >= 0; --i)
        if (list[i] >= 0 && list[i] <= 999 && !dbs_dd_find_local(list[i], dd->tname)) dbs_dd_duplicate(dd, list[i]);
    dbs_errno = saved;
}
