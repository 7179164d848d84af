// The object store's mode, roots, allocators and the entry points that
// choose between node mode and the directory service.
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_store.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "platform/text/snprintf.h"

// Holds this process's view of the object store and sends lookups and additions either to the node
// functions or to the sds ones. ShmGetType picks the mode from the environment and caches it, and
// most entry points branch on it. In node mode the order matters: an allocator must be set before
// ShmInitGlobals can create a missing root, and the root must be there before ShmInitNodes can
// give it bucket arrays. Both steps check again under the segment lock, so one process builds and
// the others adopt the result.
shm_store_process shm_store = {};

namespace {

// Negative until the first trace call reads SHMTRACE.
int trace_level = -1;

}  // namespace

void shm_trace(int level, const char* format, ...) {
    if (trace_level < 0) {
        const char* v = getenv("SHMTRACE");
        trace_level = v ? atoi(v) : 0;
    }
    // Zero silences everything, level 0 messages included. With SHMTRACE=1 the level 1 messages
    // appear, but not the level 2 one from ShmIsObjectTT.
    if (trace_level == 0 || trace_level < level) return;
    char text[4100];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fprintf(stderr, "shm: %s", text);
}

// Combines one choice from each pair. Only the exact texts "static" and "1" leave the defaults,
// which are dynamic and nodes.
int ShmGetType(void) {
    if (!shm_store.type) {
        const char* t = al_getenv("SHMTYPE", true);
        const char* s = al_getenv("SHMSDS", true);
        shm_store.type = (t && !strcmp(t, "static") ? SHM_TYPE_STATIC : SHM_TYPE_DYNAMIC) |
                         (s && !strcmp(s, "1") ? SHM_TYPE_SDS : SHM_TYPE_NODES);
    }
    return shm_store.type;
}

bool ShmIsStatic(void) { return ShmGetType() & SHM_TYPE_STATIC; }
bool ShmIsDynamic(void) { return ShmGetType() & SHM_TYPE_DYNAMIC; }
bool ShmIsSds(void) { return ShmGetType() & SHM_TYPE_SDS; }
bool ShmIsNodes(void) { return ShmGetType() & SHM_TYPE_NODES; }

// The root must belong to the current mode, since the mode alone decides which type it is read as.
uint32_t ShmGetVersion(const void* root) {
    if (!root) return 0;
    return ShmIsSds() ? static_cast<const ShmSdsMachine*>(root)->version
                      : static_cast<const ShmNodeRoot*>(root)->version;
}

// Finds the smallest prime strictly greater than n by trial division: 0 gives 2, 10 gives 11 and
// 11 gives 13.
uint32_t shm_prime_above(uint32_t n) {
    assert(n < 180511);
    for (uint32_t c = n + 1;; ++c) {
        bool prime = c >= 2;
        for (uint32_t d = 2; prime && d * d <= c; ++d) prime = c % d != 0;
        if (prime) return c;
    }
}

void ShmInitGlobals(void) {
    shm_trace(1, "ShmInitGlobals\n");
    if (shm_not_attached()) return;
    void* slot = shm_slot_get(SHM_SLOT_OBJECTS);
    if (ShmIsSds()) {
        // In sds mode the root is only picked up from the slot, never created here.
        shm_store.sds_root = static_cast<ShmSdsMachine*>(slot);
        return;
    }
    if (!slot && shm_store.node_alloc && shm_lock() == 0) {
        slot = shm_slot_get(SHM_SLOT_OBJECTS);  // another process may have been first
        if (!slot) {
            auto* root = static_cast<ShmNodeRoot*>(shm_store.node_alloc(sizeof(ShmNodeRoot)));
            if (root) {
                // Written before the slot is set, so a process that finds the root through the
                // slot also sees its version.
                root->version = SHM_STORE_VERSION;
                shm_slot_set(SHM_SLOT_OBJECTS, root);
                slot = root;
            }
        }
        shm_unlock();
    }
    shm_store.node_root = static_cast<ShmNodeRoot*>(slot);
}

// Sizes both hash arrays from n, once per segment. For n = 3000 the count is the prime above 1000,
// 1009, and the multiplier is the prime above 504, 509. For n = 0 both are 2.
void srddInitNodeArrays(uint32_t n) {
    ShmNodeRoot* root = shm_store.node_root;
    if (!root || !shm_store.node_alloc || shm_lock() != 0) return;
    // A nonzero count means that the arrays are already in place, so later calls change nothing.
    if (!std::atomic_ref<uint32_t>(root->bucket_count).load(std::memory_order_acquire)) {
        uint32_t count = shm_prime_above(n / 3);
        auto** a = static_cast<ShmNode**>(shm_store.node_alloc(sizeof(ShmNode*) * count));
        auto** b = static_cast<ShmNode**>(shm_store.node_alloc(sizeof(ShmNode*) * count));
        if (a && b) {
            root->by_file = a;
            root->by_short = b;
            root->multiplier = shm_prime_above(count / 2);
            // Stored last with release: a reader that loads a nonzero count with acquire finds the
            // arrays and the multiplier set.
            std::atomic_ref<uint32_t>(root->bucket_count).store(count, std::memory_order_release);
        }
    }
    shm_unlock();
}

// The stream's size in bytes sets the number of buckets; a null stream counts as size 0 and gives
// the smallest arrays.
int ShmInitNodes(al_stream* stream) {
    if (ShmIsSds()) return 0;
    int64_t size = 0;
    if (stream) {
        struct stat st {};
        if (stream_fstat(stream, &st) != 0) {
            shm_trace(1, "\tCan't stat srddtab\n");
            al_hook_log(__FILE__, __LINE__, "shared memory", 0, "stream_fstat failed with errno %d\n", errno);
            return -1;
        }
        size = st.st_size;
    }
    // Keeps within the assertion in shm_prime_above: the largest size, 541529, divided by 3 is
    // 180509.
    if (size >= 3 * 180510) size = 3 * 180510 - 1;
    srddInitNodeArrays(static_cast<uint32_t>(size));
    return 0;
}

void ShmSetNodeAlloc(shm_store_alloc_fn fn) { shm_store.node_alloc = fn; }
void ShmSetSdsAlloc(shm_store_alloc_fn fn) { shm_store.sds_alloc = fn; }

// Clears the current mode's allocator, after which ShmLoadPossible is false and ShmGetPacComb
// returns an empty text.
void ShmSetAlloc(void) {
    if (ShmIsSds()) shm_store.sds_alloc = nullptr;
    else shm_store.node_alloc = nullptr;
}

bool ShmLoadPossible(void) { return (ShmIsSds() ? shm_store.sds_alloc : shm_store.node_alloc) != nullptr; }

void ShmSetPacComb(const char* text) { al_snprintf(shm_store.paccomb, sizeof shm_store.paccomb, "%s", text ? text : ""); }

const char* ShmGetPacComb(void) { return ShmLoadPossible() ? shm_store.paccomb : ""; }

// Tests the start of a path component for d, o or r, then t, then t or l. With a separator in the
// path, another must stand 7 or 8 places before the last one: in "lib/dtt100/f" they are 7 apart,
// so "dtt100" is tested and matches. Without any separator the path itself is tested.
bool ShmIsObjectTT(const char* path) {
    assert(path);
    const char* sep = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') sep = p;
    const char* t = nullptr;
    if (!sep) {
        t = path;
    } else {
        auto is_sep = [](char c) { return c == '/' || c == '\\'; };
        ptrdiff_t at = sep - path;
        if (at >= 7 && is_sep(sep[-7])) t = sep - 6;
        else if (at >= 8 && is_sep(sep[-8])) t = sep - 7;
    }
    bool tt = t && (t[0] == 'd' || t[0] == 'o' || t[0] == 'r') && t[1] == 't' && (t[2] == 't' || t[2] == 'l');
    shm_trace(2, "ShmIsObjectTT(%s) returns %s\n", path, tt ? "true" : "false");
    return tt;
}

// In sds mode status is filled from the stream and used for the search; in node mode the path
// alone decides, and stream and status stay untouched.
void* ShmSearchVmcObject(const char* path, al_stream* stream, void* status) {
    assert(path && status);
    if (ShmIsSds()) {
        auto* st = static_cast<struct stat*>(status);
        if (stream_fstat(stream, st) != 0) {
            shm_trace(1, "\tCan't stat %s\n", path);
            al_hook_log(__FILE__, __LINE__, "ShmSearchVmcObject", 0, "stream_fstat on %s failed with errno %d\n", path,
                        errno);
            return nullptr;  // the caller owns the stream and goes on reading it
        }
        void* found = sds_search(st, path, nullptr);
        shm_trace(1, "\tsds_search returns %p\n", found);
        return found;
    }
    void* found = ShmGetVmcObject(path);
    shm_trace(1, "\tShmGetVmcObject returns %p\n", found);
    return found;
}

int ShmAddObject(void* status, const char* path, void* object) {
    int r;
    if (ShmIsSds()) {
        r = sds_add(path, static_cast<struct stat*>(status), object, nullptr);
        shm_trace(1, "\tsds_add(%s) returns %d\n", path, r);
        return r;
    }
    char file[1024];
    if (al_snprintf(file, sizeof file, "%s/%s", get_qhv_dir(), path) < 0) return -1;
    r = shmAddObjectToShm(nullptr, file, path, object);
    shm_trace(1, "\tshmAddObjectToShm(%s) returns %d\n", file, r);
    return r;
}

// Only a 3 from sds_add in dynamic mode leads on to sds_change, which yields 1 on success and -2
// on failure. Other results go back unchanged.
int ShmAddOrReplaceObject(void* status, const char* path, void* object) {
    shm_trace(1, "ShmAddOrReplaceObject '%s' '%s'\n", path, ShmGetPacComb());
    int r = ShmAddObject(status, path, object);
    shm_trace(1, "\tShmAddObject returns %d\n", r);
    if (r == 3 && ShmIsSds() && ShmIsDynamic()) {
        // Paths that ShmIsObjectTT accepts are changed without the paccomb text, and an empty text
        // is passed as null too.
        const char* context = ShmIsObjectTT(path) ? nullptr : shm_store.paccomb;
        int c = sds_change(path, static_cast<struct stat*>(status), object, context && *context ? context : nullptr);
        shm_trace(1, "\tsds_change(%s) returns %d\n", path, c);
        return c != 0 ? -2 : 1;
    }
    return r;
}
