// Lookups by open stream or file name that choose the organisation, the
// diagnostic walks over the store, and removal of a node from its chain.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/path/path.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_links.h"
#include "platform/shm/shm_store.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "platform/text/snprintf.h"

namespace {

// Fills an empty status buffer from the stream; a failure closes the
// stream and empties the slot.
bool fill_status(al_stream** slot, const char* file_name, struct stat* st) {
    // A nonzero inode marks the buffer as already filled, so a caller can pass the same status
    // again without another fstat.
    if (st->st_ino != 0) return true;
    shm_trace(2, "ShmGetObject: StatBuffer not yet filled\n");
    if (*slot && stream_fstat(*slot, st) == 0) return true;
    if (!*slot) errno = EBADF;
    // Logged before sclose, which may change errno; for an empty slot errno has just been set to
    // EBADF.
    al_hook_log(__FILE__, __LINE__, "ShmGetObject", 0, "stream_fstat on %s failed with errno %d\n", file_name, errno);
    if (*slot) sclose(*slot);
    *slot = nullptr;
    return false;
}

// Opens the file into an empty slot: false when it cannot be opened.
bool open_into(al_stream** slot, const char* file_name) {
    // A stream already in the slot is used as it stands, and file_name is not opened.
    if (*slot) return true;
    *slot = sopen_dflt(file_name, "r");
    if (!*slot) shm_trace(1, "\tCan't open %s\n", file_name);
    return *slot != nullptr;
}

}  // namespace

void* ShmGetObject(al_stream** slot, const char* file_name, const char* context, struct stat* status) {
    // A null context is allowed: sds_search then takes the first context record of the entry.
    if (!slot || !file_name || !status || !fill_status(slot, file_name, status)) return nullptr;
    return sds_search(status, file_name, context);
}

void* ShmGetObjectByFN(const char* file_name, al_stream** slot, struct stat* status, const char* context) {
    // Node mode neither reads nor fills slot and status; the time check there goes by path.
    if (!ShmIsSds()) return shmGetObjectByFN(file_name, context);
    return ShmGetObject(slot, file_name, context, status);
}

void* ShmOpenAndGetObject(const char* short_name, char* file_name, al_stream** slot, struct stat* status,
                          const char* context) {
    if (!short_name || !file_name) return nullptr;
    if (!ShmIsSds()) {
        if (strchr(short_name, '/') || strchr(short_name, '\\')) return shmGetObjectByFN(short_name, context);
        return shmGetObjectByShortName(short_name, ShmGetPacComb());
    }
    if (!*slot) {
        if (!open_into(slot, file_name)) return nullptr;
        // The name of the file that opened, as explosion found it.
        char opened[SHM_FILE_NAME_SIZE];
        get_last_explode_path(opened, sizeof opened);
        // An empty result leaves file_name as the caller gave it. Otherwise the lookup below takes
        // its machine and base name from the copied name.
        if (opened[0]) al_snprintf(file_name, SHM_FILE_NAME_SIZE, "%s", opened);
    }
    return ShmGetObject(slot, file_name, context, status);
}

void* ShmOpenAndGetObjectByFN(al_stream** slot, const char* file_name, const char* context) {
    if (!ShmIsSds()) return shmGetObjectByFN(file_name, context);
    if (!open_into(slot, file_name)) return nullptr;
    // Zeroed so that st_ino is 0, which makes fill_status examine the stream. After a successful
    // fstat the stream stays open in *slot whether or not an object is found.
    struct stat status {};
    return ShmGetObject(slot, file_name, context, &status);
}

int shm_walk_nodes(shm_node_fn fn, void* argument) {
    ShmNodeRoot* r = shm_store.node_root;
    if (!r || shm_not_attached() || r->version != SHM_STORE_VERSION) return 0;
    int n = 0;
    // With bucket_count 0 the body does not run, so null arrays are not touched. File times are
    // not checked, so stale nodes are handed over too. If fn answers 0 on the third node, n is 2
    // and the result is 3.
    for (uint32_t b = 0; b < r->bucket_count; ++b)
        for (ShmNode* node = shm_link_load(r->by_file[b]); node; node = shm_link_load(node->next), ++n)
            if (fn(node, argument) == 0) return n + 1;
    return n;
}

int shm_walk_sds(shm_sds_fn fn, void* argument) {
    if (shm_not_attached()) return 0;
    int n = 0;
    for (auto* m = static_cast<ShmSdsMachine*>(shm_slot_get(SHM_SLOT_OBJECTS)); m; m = shm_link_load(m->next)) {
        if (m->version != SHM_STORE_VERSION) break;
        for (ShmSdsBlock* b = shm_link_load(m->first); b; b = shm_link_load(b->next)) {
            // The second bound keeps the index inside the array whatever count is read, since no
            // lock is held here.
            for (uint32_t i = 0; i < b->count && i < SHM_SDS_BLOCK_ENTRIES; ++i) {
                const ShmSdsEntry* e = &b->entries[i];
                char path[SHM_SDS_MACHINE_SIZE + SHM_SDS_NAME_SIZE + 2];
                // Rebuilds the "machine!name" form that machine_of and base_of take apart.
                if (m->name[0]) al_snprintf(path, sizeof path, "%s!%s", m->name, e->name);
                else al_snprintf(path, sizeof path, "%s", e->name);
                // One call per context record, so an entry with two contexts is handed over twice
                // under the same path and key.
                for (ShmSdsContext* c = shm_link_load(e->contexts); c; c = shm_link_load(c->next), ++n)
                    if (fn(path, m->device, e->key, e->mtime, c->object, argument) == 0) return n + 1;
            }
        }
    }
    return n;
}

int shm_remove_node(const char* file_name) {
    ShmNodeRoot* r = shm_store.node_root;
    // The lock is taken last, so none of the other refusals has anything to unlock.
    if (!r || !file_name || shm_not_attached() || !r->bucket_count || shm_lock() != 0) return -1;
    int result = -1;
    // Every bucket is searched because the bucket also depends on the package combination, which
    // is not passed in. One call unlinks one node.
    for (uint32_t b = 0; b < r->bucket_count && result != 0; ++b) {
        for (ShmNode** link = &r->by_file[b]; *link; link = &(*link)->next) {
            if (strcasecmp((*link)->file_name, file_name) == 0) {
                // link addresses the pointer that leads to the node, so a chain head needs no
                // special case. In A, B, C, removing B makes A's next C. B keeps its own next, so
                // a reader standing on it still reaches C.
                shm_link_publish(*link, (*link)->next);
                result = 0;
                break;
            }
        }
    }
    shm_unlock();
    return result;
}

int shm_reset_node_root(void) {
    ShmNodeRoot* r = shm_store.node_root;
    if (!r || shm_not_attached() || shm_lock() != 0) return -1;
    // A count of 0 is the state that usable_root refuses, so node lookups and registrations fail
    // until the arrays are built again.
    std::atomic_ref<uint32_t>(r->bucket_count).store(0, std::memory_order_release);
    r->by_file = r->by_short = nullptr;
    r->multiplier = 0;
    // The old version is not checked on entry: a root of another version is made current here.
    r->version = SHM_STORE_VERSION;
    shm_unlock();
    return 0;
}
