// The cache's root in the "Db driver DD" slot, this process's attachment
// and language set, the busy lock, the budgeted allocation with its "Cache
// size limit reached" report, the text tables, the statistics and the
// invalidated names.
//
// Waits on other processes are bounded by dbs_dd_shm_wait_ms: the root is
// made whole under the segment lock (the kernel frees that lock when its
// holder dies), a slot still marked as being created is waited on for the
// bound only, and a busy lock whose owner no longer lives is taken over.
// Past the bound the cache is unusable for this process.
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbs/ddcache/ddcache_internal.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_shm_wait.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/lang/data_lang.h"
#include "platform/log/log.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_links.h"

// Keeps a dictionary cache that several processes share in one memory segment. Attaching finds or
// makes the root through the slot, checks that it fits this process, then joins the list entry for
// its language set; a set ddc.langset marks the process as attached. Lookups walk the linked
// tables without the busy lock, while linking takes that lock and publishes an entry once it is
// filled. Memory comes from a budget and is not given back here. The statistics and invalidation
// calls compare the slot with the attached root first, since another process may have switched the
// cache off.
int32_t dbs_dd_shm_wait_ms = 2000;
// Private to this process: its pointers into the segment and its "already reported" flags. Nothing
// here resets unusable, so one failed wait keeps the process out of the cache.
ddc_process ddc;

namespace {

std::string lang_text;
bool lang_text_made = false;

// NULL means either an empty slot or no segment; callers that must tell the two apart also ask
// shm_not_attached.
void* slot_value(void) { return shm_not_attached() ? nullptr : shm_slot_get(SHM_SLOT_DBDD); }

// Uses the same segment lock that slot_root holds while making a root, so a switch-off cannot fall
// between its check and its store.
void set_slot(void* value) {
    if (shm_lock() != 0) return;
    shm_slot_set(SHM_SLOT_DBDD, value);
    shm_unlock();
}

void mark_unusable(const char* what) {
    if (!ddc.unusable)
        log_mesg(__FILE__, __LINE__, "DD cache", 0, "Shared dictionary cache: %s; not used by this process", what);
    ddc.unusable = true;
}

// 32-bit FNV-1a. The buckets lie in shared memory, so processes must agree on this function. Bytes
// are read unsigned, which keeps the result independent of the signedness of char; "a" gives
// 0xE40C292C and an empty key the start value 2166136261.
uint32_t text_hash(const char* key) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) h = (h ^ *p) * 16777619u;
    return h;
}

// The root of the slot, made when the slot is empty and make is set; NULL
// when there is none (empty, switched off, foreign) or the bound passed.
ddc_root* slot_root(bool make) {
    // waited adds up nominal sleep time, not clock time: with the bound at 2000 a slot that stays
    // in creation is slept on 200 times, then given up.
    for (int waited = 0;; waited += 10) {
        void* slot = slot_value();
        if (slot == DDC_SLOT_OFF) return nullptr;
        if (slot == DDC_SLOT_CREATING) {
            if (waited >= dbs_dd_shm_wait_ms) {
                mark_unusable("the cache's root stayed in the making");
                return nullptr;
            }
            dbs_sleep_ms(10);
            continue;
        }
        // Whatever else stands in the slot is returned as a root unchecked; callers must pass it
        // through root_matches before using it.
        if (slot) return static_cast<ddc_root*>(slot);
        if (!make || shm_not_attached()) return nullptr;
        if (shm_lock() != 0) {
            mark_unusable("the segment lock could not be had");
            return nullptr;
        }
        // The slot was read without the lock, so another process may have filled it since; going
        // round again reads its value.
        if (shm_slot_get(SHM_SLOT_DBDD)) {  // made meanwhile
            shm_unlock();
            continue;
        }
        // The handler is swapped in just for this request, so a full segment is logged as
        // non-fatal, and the previous handler is put back.
        shm_nospace_fn old = shm_set_nospace_handler(dbs_shm_full);
        auto* root = static_cast<ddc_root*>(shm_brk(nullptr, sizeof(ddc_root)));
        shm_set_nospace_handler(old);
        if (root) {
            // The lock owner, the lists and the counters are not set here, yet they are read
            // before their first write, so the code relies on shm_brk delivering zeroed memory.
            root->magic = DDC_MAGIC;
            root->no_data_langs = ddc_lang_count();
            // The limit is fixed by the process that makes the root; later processes work with
            // this value, not their own resource.
            root->max_cache_size = dbs_res.shm_max_dd_cache_size;
        }
        // Stored after the fields are filled, since readers look at the slot without the lock. If
        // there was no memory, the off mark spares other processes the same attempt.
        shm_slot_set(SHM_SLOT_DBDD, root ? static_cast<void*>(root) : DDC_SLOT_OFF);
        shm_unlock();
        return root;
    }
}

// The attachment holds while the segment is mapped and its slot still holds
// the root (a detach unmaps it; an emptied segment has another).
void check_attachment(void) {
    // The off mark differs from the root too, so a switch-off by another process also ends this
    // attachment at the next check. The language set goes along because it lies in the same
    // segment.
    if (ddc.root && slot_value() != ddc.root) ddc.root = nullptr, ddc.langset = nullptr;
}

bool root_matches(const ddc_root* root) {
    return root->magic == DDC_MAGIC && root->no_data_langs == ddc_lang_count();
}

// dbs_errno is set to the memory error for the report and then restored, so the caller's error
// state survives a refused allocation.
void report_limit(ddc_root* r) {
    int saved = dbs_errno;
    dbs_errno = DBS_E_MEMORY;
    detail_error_set("DD cache", __LINE__, __FILE__);
    dbs_mesg_printf("Cache size limit reached. (resource shm_max_dd_cache_size)");
    dbs_mesg_printf("\nAllocated %d bytes. (# dbs_dd: %d)\n", r->total_bytes, r->n_alloc_dd);
    detail_error_flush(__FILE__, __LINE__);
    dbs_errno = saved;
}

void print_statistics(const ddc_root* r) {
    dbs_log_lock(2);
    dbs_log_printf("\nShared database driver cache:");
    dbs_log_printf("\n\tno_data_langs    = %d", r->no_data_langs);
    dbs_log_printf("\n\tmax_cache_size   = %d", r->max_cache_size);
    dbs_log_printf("\n\tn_alloc_dd       = %d", r->n_alloc_dd);
    dbs_log_printf(", # bytes = %d", r->dd_bytes);
    dbs_log_printf("\n\ttotal allocs     = %d", r->total_allocs);
    dbs_log_printf(", # bytes = %d", r->total_bytes);
    dbs_log_printf("\n\tn_inval_dd       = %d", r->n_inval_dd);
    dbs_log_printf("\nCache efficiency:");
    dbs_log_printf("\n\tdbs_dd:   Hit %d, Invalid %d, Miss %d", r->hits, r->invalid, r->misses);
    dbs_log_lock(0);
}

}  // namespace

// Builds the text that identifies a language set, once per process. Codes E with status x and D
// with status 0 give "Ex;D ;". The flag is set first, so an empty result is not built again.
const char* ddc_lang_text(void) {
    if (!lang_text_made) {
        lang_text_made = true;
        char code[DATA_LANG_CODE_SIZE];
        char status = 0;
        for (int index = 0; data_lang_next(code, &index, &status) == 1;) {
            lang_text += code;
            lang_text += status ? status : ' ';
            lang_text += ';';
        }
    }
    return lang_text.c_str();
}

// A negative count becomes 0, both when the root is made and when it is compared, so the two stay
// comparable.
int32_t ddc_lang_count(void) {
    int n = data_lang_total_count();
    return n < 0 ? 0 : n;
}

// Relaxed order is enough because the counters guard no other data; the addition must still be
// atomic, as processes count without the busy lock.
void ddc_count(int32_t* counter, int32_t by) { std::atomic_ref<int32_t>(*counter).fetch_add(by, std::memory_order_relaxed); }

ddc_table* ddc_table_new(int32_t buckets) {
    assert(buckets > 0);
    // ddc_table already contains the first bucket, hence buckets - 1: a table of 8 adds room for 7
    // pointers. The buckets are not cleared here and must arrive as zero.
    auto* t = static_cast<ddc_table*>(dbs_shm_alloc(sizeof(ddc_table) + sizeof(ddc_link*) * size_t(buckets - 1)));
    if (t) t->n_buckets = buckets;
    return t;
}

// Needs no lock: entries are linked in complete and are not removed here. A table not yet made
// counts as "not found".
ddc_link* ddc_table_find(const ddc_table* t, const char* key) {
    if (!t) return nullptr;
    for (ddc_link* l = shm_link_load(t->bucket[text_hash(key) % uint32_t(t->n_buckets)]); l; l = shm_link_load(l->next))
        if (strcmp(l->key, key) == 0) return l;
    return nullptr;
}

// The caller holds the busy lock, as two inserts at once could lose an entry, and has checked for
// duplicates. next is set before the publish, so a reader sees either the old chain or the whole
// new one.
void ddc_table_insert(ddc_table* t, ddc_link* e) {
    assert(t && e && e->key);
    ddc_link*& head = t->bucket[text_hash(e->key) % uint32_t(t->n_buckets)];
    e->next = shm_link_load(head);
    shm_link_publish(head, e);
}

bool ddc_invalidated(const char* tname) {
    return ddc.root && ddc_table_find(shm_link_load(ddc.root->invalidated), tname);
}

int dbs_shm_full(void) {
    if (!ddc.nospace_reported)
        log_mesg(__FILE__, __LINE__, "SHM", 0, "dbs_shm: non_fatal: no more shared memory available");
    ddc.nospace_reported = true;
    return 1;
}

int dbs_dd_shm_is_full(void) { return ddc.root && std::atomic_ref<uint8_t>(ddc.root->full).load() != 0; }

void* dbs_shm_alloc(size_t length) {
    ddc_root* r = ddc.root;
    if (!r || dbs_dd_shm_is_full()) return nullptr;
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16. The budget is charged with the
    // rounded size.
    const size_t rounded = (length + 7) & ~size_t{7};
    // With a limit of 1000 and 900 bytes used the room is 100, so a request for 97, rounded to
    // 104, is refused. A limit of 0 or less allows up to DDC_NO_LIMIT_ROOM per request.
    int64_t room = r->max_cache_size > 0 ? int64_t{r->max_cache_size} - r->total_bytes : int64_t{DDC_NO_LIMIT_ROOM};
    void* p = nullptr;
    if (int64_t(rounded) <= room) {
        shm_nospace_fn old = shm_set_nospace_handler(dbs_shm_full);
        p = shm_brk(nullptr, rounded);
        shm_set_nospace_handler(old);
    }
    if (p) {
        ddc_count(&r->total_bytes, int32_t(rounded));
        ddc_count(&r->total_allocs);
        return p;
    }
    // One refusal, even of a single large request, closes the cache to further allocation by all
    // processes; what is stored already can still be found.
    std::atomic_ref<uint8_t>(r->full).store(1);
    uint8_t before = std::atomic_ref<uint8_t>(r->refusals).load();
    // Stops at 255, because wrapping round to 0 would set off the limit report again.
    if (before < 255) std::atomic_ref<uint8_t>(r->refusals).fetch_add(1);
    if (before == 0) report_limit(r);
    return nullptr;
}

char* dbs_shm_strdup(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    auto* p = static_cast<char*>(dbs_shm_alloc(n));
    if (p) memcpy(p, text, n);
    return p;
}

// Returns 0 with the lock held, or -1 after marking the cache unusable. The root must be set. The
// lock does not nest: a holder asking again waits for itself until the bound.
int dbs_dd_shm_lock(void) {
    ddc_root* r = ddc.root;
    assert(r);
    if (ddc.unusable) return -1;
    const int32_t me = static_cast<int32_t>(getpid());
    std::atomic_ref<int32_t> owner(r->owner);
    for (int waited = 0, round = 1;; waited += DDC_POLL_MS, ++round) {
        // The last round still makes a full attempt with a liveness test, so even a bound of 0
        // gets one real try.
        const bool last = waited >= dbs_dd_shm_wait_ms;
        // The liveness test costs the segment lock, so it runs after DDC_LIVENESS_ROUNDS plain
        // polls; round then restarts at 1.
        const bool test = round > DDC_LIVENESS_ROUNDS || last;
        if (owner.load(std::memory_order_acquire) == 0 || test) {
            if (shm_lock() != 0) break;
            if (test) {
                round = 0;
                int32_t o = owner.load(std::memory_order_acquire);
                if (o != 0 && !dbs_pid_alive(o)) owner.store(0, std::memory_order_release);
            }
            // Read again under the segment lock. Claims happen under that lock, so two waiters
            // cannot both find 0 and take it.
            if (owner.load(std::memory_order_acquire) == 0) {
                owner.store(me, std::memory_order_release);
                shm_unlock();
                return 0;
            }
            shm_unlock();
        }
        if (last) break;
        dbs_sleep_ms(DDC_POLL_MS);
    }
    mark_unusable("the busy lock stayed taken");
    return -1;
}

// Clears the owner without checking who it is, so only the holder may call it. The release order
// shows the next holder what was written under the lock.
void dbs_dd_shm_unlock(void) {
    if (ddc.root) std::atomic_ref<int32_t>(ddc.root->owner).store(0, std::memory_order_release);
}

int dbs_dd_shm_attach(void) {
    if (ddc.langset) return 0;
    if (ddc.unusable) return -1;
    ddc_root* root = slot_root(true);
    if (!root || !root_matches(root)) return -1;
    // Set before locking, because the lock and the allocator both work on ddc.root.
    ddc.root = root;
    if (dbs_dd_shm_lock() != 0) return -1;
    const char* text = ddc_lang_text();
    ddc_langset* set = shm_link_load(root->langsets);
    while (set && strcmp(set->text, text) != 0) set = shm_link_load(set->next);
    if (!set) {
        set = static_cast<ddc_langset*>(dbs_shm_alloc(sizeof(ddc_langset)));
        // A set whose text found no room is not linked, since the search above compares the text
        // of each linked set.
        if (set && (set->text = dbs_shm_strdup(text))) {
            set->next = shm_link_load(root->langsets);
            shm_link_publish(root->langsets, set);
        } else {
            set = nullptr;
        }
    }
    dbs_dd_shm_unlock();
    ddc.langset = set;
    return set ? 0 : -1;
}

// Returns 0 when the cache can be used and 1 when not, attaching on first need. Searching and
// storing call it first and rely on ddc.langset afterwards.
int dbs_dd_shm_statistics(void) {
    static bool reported = false;
    check_attachment();
    const bool attached = !shm_not_attached();
    void* slot = slot_value();
    if (!ddc.unusable && slot != DDC_SLOT_OFF) {
        // A negative resource switches the cache off for all processes through the slot, then
        // becomes 0 so that this is done once.
        if (dbs_res.use_shm_info < 0) {
            if (attached) set_slot(DDC_SLOT_OFF);
            slot = DDC_SLOT_OFF;
            dbs_res.use_shm_info = 0;
            dbs_log_debug("\nShared DBS_DD's: disable future use (all processes)");
        } else if (dbs_res.use_shm_info > 0) {
            if (!attached) {
                dbs_res.use_shm_info = 0;
                return 1;
            }
            if (!ddc.langset && dbs_dd_shm_attach() != 0) dbs_res.use_shm_info = 0;
            else if (dbs_desc.client_no_refs) dbs_res.use_shm_info = 0;
            if (ddc.langset && dbs_res.use_shm_info > 0) {
                if (!ddc.stats_printed && dbs_log_on(DBS_LOG_DEBUG)) print_statistics(ddc.root);
                ddc.stats_printed = true;
                return 0;
            }
        }
    }
    if (!reported && dbs_log_on(DBS_LOG_DEBUG)) {
        reported = true;
        dbs_log_lock(2);
        dbs_log_printf("\nShared DBS_DD's: Shared memory can not be used");
        if (slot == DDC_SLOT_OFF) dbs_log_printf(" : disabled for all processes");
        if (dbs_res.use_shm_info <= 0)
            dbs_log_printf(dbs_desc.client_no_refs ? " : client ignores all references" : " : resource disabled");
        dbs_log_lock(0);
    }
    return 1;
}

int dbs_dd_shm_invalidate(const char* tname) {
    if (dbs_no_references_mode() || !tname) return 0;
    dbs_log_debug("\nInvalidate DBS_DD in shared memory. tname = '%s'", tname);
    check_attachment();
    // No root is made here: without one there is no cached copy that could be stale. A language
    // set is not needed either, as names count for all sets.
    ddc_root* r = ddc.root ? ddc.root : slot_root(false);
    if (!r) return ddc.unusable ? -1 : 0;
    // A root of another layout cannot take the name, so switching the cache off stands in for
    // recording it.
    if (!root_matches(r)) {
        dbs_log_debug(" - nothing done (version mismatch)");
        set_slot(DDC_SLOT_OFF);
        return 0;
    }
    ddc.root = r;
    // A name that cannot be recorded switches the cache off for all
    // processes rather than leaving a stale copy to be found.
    auto off = [](const char* why) {
        if (why) dbs_log_debug("%s", why);
        set_slot(DDC_SLOT_OFF);
        return -1;
    };
    if (!shm_link_load(r->invalidated)) {
        if (dbs_dd_shm_lock() != 0) return off(nullptr);
        ddc_table* t = shm_link_load(r->invalidated);
        if (!t && (t = ddc_table_new(DDC_NAME_BUCKETS))) shm_link_publish(r->invalidated, t);
        dbs_dd_shm_unlock();
        if (!t) return off(" - failed (no hash table)");
    }
    if (ddc_invalidated(tname)) {
        dbs_log_debug(" - already invalidated before");
        return 0;
    }
    if (dbs_dd_shm_lock() != 0) return off(nullptr);
    int result = 0;
    // Checked again because another process may have recorded the name while this one waited for
    // the lock.
    if (!ddc_invalidated(tname)) {
        size_t n = strlen(tname) + 1;
        // One block holds the link and, right behind it, the name: "T100" adds 5 bytes to the
        // link.
        auto* e = static_cast<ddc_link*>(dbs_shm_alloc(sizeof(ddc_link) + n));
        if (e) {
            char* key = reinterpret_cast<char*>(e + 1);
            memcpy(key, tname, n);
            e->key = key;
            ddc_table_insert(shm_link_load(r->invalidated), e);
            ddc_count(&r->n_inval_dd);
            dbs_log_debug(" - invalidated");
        } else {
            result = -1;
        }
    }
    dbs_dd_shm_unlock();
    // The switch-off comes after the busy lock is released, as it takes the segment lock itself.
    return result == 0 ? 0 : off(nullptr);
}
