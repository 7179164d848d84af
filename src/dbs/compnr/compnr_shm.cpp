// Mapping sets in the shared segment: the root record in the "Compnrs" slot,
// specification nodes linked at the front (complete, never removed), the
// busy flag with its owner's pid, copies of the sets, and the dump.
//
// Waits on another process are bounded: the root is made under the segment
// lock (the kernel frees that lock when its holder dies), a slot still
// holding -1 from another writer is waited on for compnr_wait_ms only, and
// a busy flag whose owner is no longer alive is taken over.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dbs/compnr/compnr_internal.h"
#include "dbs/desc/dbs_shm_wait.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/log/log.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_links.h"

// Shares company-number mapping sets between processes, so that one copy in the segment serves
// each process that names the same specification. c_compnr_shm_store copies a set under the busy
// flag and links the finished node in; c_compnr_shm_find then walks the list without a lock.
// c_compnr_take_shared points compnr_proc at a set found that way and remembers the slot's value.
// c_compnr_check_shared compares that value with the slot, and must run before compnr_proc.set is
// used, because a new root makes the old pointer stale.
int32_t compnr_wait_ms = 2000;

namespace {

struct compnr_shm_spec {
    char* spec;
    compnr_shm_spec* next;
    compnr_entry* set;
};
struct compnr_shm_root {
    uint16_t magic;     // COMPNR_ROOT_MAGIC
    uint16_t busy;
    int32_t busy_pid;   // the busy flag's owner
    compnr_shm_spec* list;
};

void* const CREATING = reinterpret_cast<void*>(intptr_t{-1});

// Latches of this process, not reset anywhere: after a failure the area or the store is not tried
// again, so a full segment costs one attempt and one message.
bool area_failed, store_failed, full_reported;

int c_compnr_shm_full(void) {
    if (!full_reported)
        log_mesg(__FILE__, __LINE__, "SHM", 0, "c_compnr: non_fatal: not enough shared memory available");
    full_reported = true;
    return 1;
}

// Attaches on first need. A failed attach clears use_shm_info, so later calls return at once
// instead of trying again.
bool shm_usable(void) {
    if (!dbs_res.use_shm_info) return false;
    if (shm_not_attached() && shm_attach(nullptr) != 0) {
        dbs_res.use_shm_info = 0;
        return false;
    }
    return true;
}

compnr_shm_root* c_compnr_shm_area(void) {
    if (area_failed) return nullptr;
    // waited grows by 10 for each 10 ms sleep, so a bound of 2000 ends the wait after 200 sleeps.
    for (int waited = 0;; waited += 10) {
        void* slot = shm_slot_get(SHM_SLOT_COMPNRS);
        if (slot && slot != CREATING) {
            auto* root = static_cast<compnr_shm_root*>(slot);
            if (root->magic == COMPNR_ROOT_MAGIC) return root;
            area_failed = true;  // a foreign value
            return nullptr;
        }
        if (slot == CREATING) {
            if (waited >= compnr_wait_ms) break;
            dbs_sleep_ms(10);
            continue;
        }
        // Made whole under the lock: no other process ever waits on a creator.
        if (shm_lock() != 0) break;
        // Looks again under the lock: another process may have made the root since the first look.
        // In that case the loop goes round and reads its value.
        if (!shm_slot_get(SHM_SLOT_COMPNRS)) {
            shm_nospace_fn old = shm_set_nospace_handler(c_compnr_shm_full);
            auto* root = static_cast<compnr_shm_root*>(shm_brk(nullptr, sizeof(compnr_shm_root)));
            shm_set_nospace_handler(old);
            if (root) {
                // The magic is written before the slot, so whoever reads the slot finds a root
                // that passes the check above.
                root->magic = COMPNR_ROOT_MAGIC;
                shm_slot_set(SHM_SLOT_COMPNRS, root);
            }
            shm_unlock();
            if (!root) break;
            return root;
        }
        shm_unlock();
    }
    // Reached when the wait ran out, the lock failed or the segment had no room.
    area_failed = true;
    return nullptr;
}

// Takes the busy flag: 0, or -1 past the bound.
int take_busy(compnr_shm_root* root) {
    const int32_t me = static_cast<int32_t>(getpid());
    for (int waited = 0;; waited += 2) {
        // Test and set happen under the segment lock, so two waiters cannot both find the flag
        // free. The lock is released before sleeping to let other users of the segment go on.
        if (shm_lock() != 0) return -1;
        auto busy = std::atomic_ref<uint16_t>(root->busy);
        if (busy.load(std::memory_order_acquire) == 0 || !dbs_pid_alive(root->busy_pid)) {
            root->busy_pid = me;
            busy.store(1, std::memory_order_release);
            shm_unlock();
            return 0;
        }
        shm_unlock();
        if (waited >= compnr_wait_ms) return -1;
        dbs_sleep_ms(2);
    }
}

void clear_busy(compnr_shm_root* root) {
    // The pid goes first: cleared after the flag, it could wipe the pid of a process that took the
    // flag in between.
    root->busy_pid = 0;
    std::atomic_ref<uint16_t>(root->busy).store(0, std::memory_order_release);
}

compnr_shm_spec* find_node(compnr_shm_root* root, const char* specification) {
    for (compnr_shm_spec* s = shm_link_load(root->list); s; s = shm_link_load(s->next))
        if (strcmp(s->spec, specification) == 0) return s;
    return nullptr;
}

void* brk(size_t n) { return shm_brk(nullptr, n); }

// The struct already holds one pair, so count 3 adds room for two more and count 0 adds none. Null
// means either no source or no room; copy_set tells them apart by testing the source first.
compnr_pairs* c_compnr_shm_copy_pairs(const compnr_pairs* from) {
    if (!from) return nullptr;
    size_t n = sizeof(compnr_pairs) + (from->count > 0 ? from->count - 1 : 0) * sizeof(compnr_pair);
    auto* to = static_cast<compnr_pairs*>(brk(n));
    if (!to) return nullptr;
    to->capacity = to->count = from->count;
    memcpy(to->pair, from->pair, static_cast<size_t>(from->count) * sizeof(compnr_pair));
    return to;
}

// The node list copied in order; false when an allocation failed.
bool c_compnr_shm_copy_logicals(const compnr_phys* from, compnr_phys** out) {
    // tail points at the link to fill next, which keeps the order and links a node after its
    // fields are complete.
    compnr_phys** tail = out;
    for (; from; from = from->next) {
        auto* to = static_cast<compnr_phys*>(brk(sizeof(compnr_phys)));
        if (!to) return false;
        to->physical = from->physical;
        to->capacity = to->count = from->count;
        if (from->count > 0) {
            to->logicals = static_cast<int16_t*>(brk(static_cast<size_t>(from->count) * sizeof(int16_t)));
            if (!to->logicals) return false;
            memcpy(to->logicals, from->logicals, static_cast<size_t>(from->count) * sizeof(int16_t));
        }
        *tail = to;
        tail = &to->next;
    }
    return true;
}

// Copies strings, maps and lists too, since a pointer into this process's heap would mean nothing
// to another process. Null as soon as one allocation fails.
compnr_shm_spec* copy_set(const char* specification, const compnr_entry* set) {
    auto* node = static_cast<compnr_shm_spec*>(brk(sizeof(compnr_shm_spec)));
    if (!node || !(node->spec = shm_strdup(specification))) return nullptr;
    compnr_entry** tail = &node->set;
    for (const compnr_entry* e = set; e; e = e->next) {
        auto* to = static_cast<compnr_entry*>(brk(sizeof(compnr_entry)));
        if (!to || !(to->key = shm_strdup(e->key))) return nullptr;
        if (!(to->map = static_cast<compnr_map*>(brk(sizeof(compnr_map))))) return nullptr;
        to->map->magic = COMPNR_MAP_MAGIC;
        if (e->map->pairs && !(to->map->pairs = c_compnr_shm_copy_pairs(e->map->pairs))) return nullptr;
        if (!c_compnr_shm_copy_logicals(e->map->phys, &to->map->phys)) return nullptr;
        *tail = to;
        tail = &to->next;
    }
    return node;
}

void* slot_value(void) { return shm_not_attached() ? nullptr : shm_slot_get(SHM_SLOT_COMPNRS); }

}  // namespace

// On -1 compnr_proc is unchanged. On 0 the old set pointer is overwritten without being freed, so
// callers come here with no set in place.
int c_compnr_take_shared(const char* specification) {
    compnr_entry* shared = c_compnr_shm_find(specification);
    if (!shared) return -1;
    // c_compnr_check_shared passes compnr_proc.spec itself; the pointer test keeps that string
    // instead of copying it and freeing the argument.
    if (compnr_proc.spec != specification) {
        char* spec = strdup(specification);
        if (!spec) return -1;
        free(compnr_proc.spec);
        compnr_proc.spec = spec;
    }
    compnr_proc.set = shared;
    compnr_proc.shared = 1;
    compnr_proc.root = slot_value();
    return 0;
}

void c_compnr_check_shared(void) {
    if (!compnr_proc.spec || (compnr_proc.set && !compnr_proc.shared)) return;  // none, or the process's own
    void* slot = slot_value();
    if (slot == compnr_proc.root) return;
    // Forgotten, not freed: the set lies in the segment. The specification stays, to search with
    // under the new root.
    compnr_proc.set = nullptr;
    compnr_proc.shared = 0;
    compnr_proc.root = nullptr;
    // root stays null here, so a later call searches once the slot holds a root.
    if (!slot || slot == CREATING) return;
    if (c_compnr_take_shared(compnr_proc.spec) != 0) compnr_proc.root = slot;  // not looked for again under it
}

// Null for no shared memory, no root and an unknown specification alike. The set belongs to the
// segment; the caller must not free it.
compnr_entry* c_compnr_shm_find(const char* specification) {
    if (!shm_usable()) return nullptr;
    compnr_shm_root* root = c_compnr_shm_area();
    compnr_shm_spec* s = root ? find_node(root, specification) : nullptr;
    return s ? s->set : nullptr;
}

// 0 when the specification is in the segment, -1 when this call could not store it, -2 after an
// earlier failed store. The caller's set is copied and stays the caller's.
int c_compnr_shm_store(const char* specification, const compnr_entry* set) {
    if (store_failed) return -2;
    if (!set || !shm_usable()) return -1;
    compnr_shm_root* root = c_compnr_shm_area();
    if (!root) return -1;
    if (take_busy(root) != 0) {
        store_failed = true;
        log_mesg(__FILE__, __LINE__, "SHM", 0, "c_compnr: the company-number area stayed busy; set kept in the process");
        return -1;
    }
    // Searched under the busy flag, so two processes cannot both add one specification. The first
    // set stored under a name stays; a later one is not compared with it.
    if (find_node(root, specification)) {
        clear_busy(root);
        return 0;
    }
    shm_nospace_fn old = shm_set_nospace_handler(c_compnr_shm_full);
    compnr_shm_spec* node = copy_set(specification, set);
    if (node) {
        // next is set before the node is published, or a reader starting at the new head would
        // lose the older nodes.
        node->next = root->list;
        shm_link_publish(root->list, node);
    }
    shm_set_nospace_handler(old);
    clear_busy(root);
    if (node) return 0;
    store_failed = true;  // the partial copy stays unlinked
    return -1;
}

void c_compnr_dump(void) {
    if (!dbs_log_on(DBS_LOG_DEBUG)) return;
    dbs_log_lock(2);
    dbs_log_printf("\n==== company numbers: internal data ====");
    dbs_log_printf("\n** SHARED MEMORY **");
    c_compnr_check_shared();
    bool found = false;
    // Tests the attachment directly instead of calling shm_usable, so a dump does not attach the
    // segment.
    compnr_shm_root* root = dbs_res.use_shm_info && !shm_not_attached() ? c_compnr_shm_area() : nullptr;
    for (compnr_shm_spec* s = root ? shm_link_load(root->list) : nullptr; s; s = shm_link_load(s->next)) {
        dbs_log_printf("\n-- compnr environment = '%s'", s->spec);
        // Compares pointers, not names: a process with its own set of the same specification is
        // shown under local data.
        if (compnr_proc.set && s->set == compnr_proc.set) {
            dbs_log_printf("\n\t<<< USED BY THIS PROCESS >>>\n");
            found = true;
        }
        c_compnr_print(s->set);
    }
    if (!found) {
        dbs_log_printf("\n** PROCESS USES LOCAL DATA  **");
        dbs_log_printf("\n-- compnr environment = '%s'", "<unknown>");
        c_compnr_print(compnr_proc.set);
        dbs_log_printf("\n");
    }
    dbs_log_lock(0);
}
