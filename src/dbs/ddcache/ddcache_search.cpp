// Searching and storing in the cache, and the services table entries.
// A dictionary taken over from the cache shares its columns, sorted list,
// combined columns, relations, float lists and the shadow's indexes with
// the segment (read only); the record, its references and its index array
// are the process's own.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/ddcache/ddcache_internal.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/handover/dbs_handover.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/container/hash.h"
#include "platform/shm/shm_links.h"
#include "platform/text/snprintf.h"

namespace {

// Serves dictionary lookups from the shared cache and puts newly read dictionaries into it. A
// search passes the usability check and the invalidated names, finds the entry by key, then builds
// process records from it and enters the table's record in the process's own dictionaries. A store
// makes a shared copy first and links it under the busy lock. Both go through the statistics call,
// which attaches the process and sets the language set that lookups depend on. The service table
// leads callers here once it is bound.
void make_key(char* key, const char* name, int compnr) { al_snprintf(key, DDC_KEY_SIZE, "%.8s%03d", name, compnr); }

// Own copies of the references, their texts in the server pool.
dbs_reference* own_refs(const dbs_reference* from, int n) {
    // NULL stands for "nothing to copy" as well as for failure, so process_record calls this just
    // for counts above 0 and can treat NULL as a failure.
    if (!from || n <= 0) return nullptr;
    auto* to = static_cast<dbs_reference*>(dbs_dd_alloc(int32_t(sizeof(dbs_reference)) * n));
    for (int i = 0; to && i < n; ++i) {
        // The whole reference is copied first; then text sides get their own string, while sides
        // of other kinds keep the copied value.
        to[i] = from[i];
        if (from[i].from_kind == DBS_REF_SIDE_TEXT && from[i].ref_from &&
            !(to[i].ref_from = dbs_dd_strdup(static_cast<const char*>(from[i].ref_from))))
            return nullptr;
        if (from[i].to_kind == DBS_REF_SIDE_TEXT && from[i].ref_to &&
            !(to[i].ref_to = dbs_dd_strdup(static_cast<const char*>(from[i].ref_to))))
            return nullptr;
    }
    return to;
}

// A process record of a cached one under compnr; NULL on failure.
dbs_dd* process_record(const dbs_dd* cached, int16_t compnr) {
    auto* dd = static_cast<dbs_dd*>(dbs_dd_alloc(sizeof(dbs_dd)));
    if (!dd) return nullptr;
    // The fields up to n_mlf_columns; the rest belongs to the process.
    memcpy(dd, cached, offsetof(dbs_dd, n_mlf_columns) + sizeof dd->n_mlf_columns);
    dd->dd_link = nullptr;
    dd->shadow = nullptr;
    dd->idxopt = cached->idxopt;
    dd->dd_pool = dbs_desc.mem_id;
    // The record carries the component number the caller asked for, though the entry was found
    // under the physical one.
    dbs_dd_set_numbers(dd, compnr);
    make_key(dd->dd_key, dd->tname, compnr);
    if (cached->n_refs_in > 0 && !(dd->refs_in = own_refs(cached->refs_in, cached->n_refs_in))) return nullptr;
    if (cached->n_refs_out > 0 && !(dd->refs_out = own_refs(cached->refs_out, cached->n_refs_out))) return nullptr;
    return dd;
}

// The record enters the process's dictionaries as the last step, so one that failed halfway cannot
// be found there. A shadow gets its own record, and the two point at each other.
dbs_dd* take_over(const dbs_dd* cached, int16_t compnr) {
    dbs_dd* dd = process_record(cached, compnr);
    if (!dd) return nullptr;
    if (const dbs_dd* cs = cached->shadow) {
        dbs_dd* sh = process_record(cs, compnr);
        if (!sh) return nullptr;
        sh->shadow = dd;
        dd->shadow = sh;
    }
    if (dbs_dd_copy_storage && dbs_dd_copy_storage(cached, dd) < 0) {
        dbs_log_debug("\nDuplication error %d.", dbs_errno);
        return nullptr;
    }
    dbs_log_debug("\nDuplication done.");
    if (dbs_dd_table_init() < 0) return nullptr;
    hash_insert(dbs_desc.dictionaries, dd);
    return dd;
}

// The cast holds because the link is the first member of ddc_entry; NULL passes through unchanged.
// ddc.langset must be set.
ddc_entry* find_entry(const char* key) {
    ddc_table* t = shm_link_load(ddc.langset->dds);
    return reinterpret_cast<ddc_entry*>(ddc_table_find(t, key));
}

dbs_dd* svc_search(const char* tname, int16_t compnr) { return dbs_dd_shm_search(tname, compnr); }
int svc_store(dbs_dd* dd) { return dbs_dd_shm_store(dd); }
// The component number is dropped, since an invalidated name covers all of them.
void svc_invalidate(const char* tname, int16_t) { dbs_dd_shm_invalidate(tname); }

}  // namespace

dbs_dd* dbs_dd_shm_search(const char* tname, int16_t compnr) {
    const int saved = dbs_errno;
    if (dbs_no_references_mode() || dbs_dd_shm_statistics() != 0) return nullptr;
    dbs_log_debug("\nSearch DBS_DD in shared memory for '%s%03d' ", tname, compnr);
    // Tested before the lookup because the entry itself stays in the table; the invalidated name
    // is what hides it. This counts as invalid, not as a miss.
    if (ddc_invalidated(tname)) {
        dbs_log_debug(" - Found but invalidated ");
        ddc_count(&ddc.root->invalid);
        return nullptr;
    }
    char key[DDC_KEY_SIZE];
    // Keys use the physical component number, so logical numbers that share one also share the
    // entry. T100 with 42 gives "T100042"; a name is cut after 8 characters.
    make_key(key, tname, dbs_dd_svc.compnr_physical(tname, compnr));
    ddc_entry* e = find_entry(key);
    if (!e) {
        dbs_log_debug(" - Not found ");
        ddc_count(&ddc.root->misses);
        return nullptr;
    }
    dbs_log_debug(" - Found ");
    dbs_dd* dd = take_over(e->dd, compnr);
    if (!dd) {
        dbs_log_debug(" - Converting failed ");
        // Invalidating the name keeps other processes from trying the same conversion, and
        // restoring dbs_errno makes the failure look like a plain miss.
        dbs_dd_shm_invalidate(tname);
        dbs_errno = saved;
        ddc_count(&ddc.root->misses);
        return nullptr;
    }
    if (dbs_log_on(DBS_LOG_DICT)) {
        dbs_log_dd(dd, "table");
        if (dd->shadow) dbs_log_dd(dd->shadow, "shadow table");
    }
    ddc_count(&ddc.root->hits);
    dbs_log_debug("\nRetrieving DBS_DD from shared memory completed successfully");
    return dd;
}

// Returns 0 when the dictionary was stored or need not be, and -1 when a lock or memory could not
// be had.
int dbs_dd_shm_store(dbs_dd* dd) {
    if (!dd || dbs_no_references_mode() || dbs_dd_shm_statistics() != 0 || dbs_dd_shm_is_full() ||
        ddc_invalidated(dd->tname))
        return 0;
    char key[DDC_KEY_SIZE];
    make_key(key, dd->tname, dd->phys_compnr);
    dbs_log_debug("\nStore dbs_dd in shared memory, key = '%s'", key);
    ddc_root* r = ddc.root;
    const int32_t before = r->total_bytes;
    // The language set's table is made at the first store, with a second look under the lock in
    // case another process was quicker.
    if (!shm_link_load(ddc.langset->dds)) {
        if (dbs_dd_shm_lock() != 0) return -1;
        ddc_table* t = shm_link_load(ddc.langset->dds);
        if (!t && (t = ddc_table_new(DDC_DD_BUCKETS))) shm_link_publish(ddc.langset->dds, t);
        dbs_dd_shm_unlock();
        if (!t) return -1;
        dbs_log_debug(" - hash created");
    } else if (find_entry(key)) {
        return 0;
    }
    // Copied outside the busy lock; a copy that loses the race stays unlinked.
    auto* e = static_cast<ddc_entry*>(dbs_shm_alloc(sizeof(ddc_entry)));
    dbs_dd* copy = e ? ddc_copy_dd(dd) : nullptr;
    if (!copy) return -1;
    memcpy(e->key, key, sizeof e->key);
    // The link must point at the key inside the entry; the local buffer ends with this call and
    // other processes could not read it.
    e->link.key = e->key;
    e->dd = copy;
    if (dbs_dd_shm_lock() != 0) return -1;
    // Another process may have linked the same key during the copying, and the insert itself does
    // not look for duplicates.
    if (find_entry(key)) {
        dbs_log_debug(" - not saved (already done)");
    } else {
        ddc_table_insert(shm_link_load(ddc.langset->dds), &e->link);
        ddc_count(&r->n_alloc_dd);
    }
    ddc_count(&r->dd_bytes, r->total_bytes - before);
    dbs_dd_shm_unlock();
    return 0;
}

void dbs_ddcache_bind(void) {
    dbs_dd_svc.shm_search = svc_search;
    dbs_dd_svc.shm_store = svc_store;
    dbs_dd_svc.shm_invalidate = svc_invalidate;
}
