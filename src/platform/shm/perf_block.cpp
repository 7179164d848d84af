// The performance block: its layout (32-bit words), creation, mapping and
// the walk to an object, a counter definition and an instance.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/host/lockfile_ofd.h"
#include "platform/host/shm_posix.h"
#include "platform/log/log.h"
#include "platform/shm/perf_internal.h"
#include "platform/shm/shm_internal.h"

// Builds and maps a shared block of performance counters and finds positions inside it. The state
// is perf_proc, which holds one mapping per process; perf_map_block fills it from an existing
// object or falls back to perf_create_block, which sizes and lays out the block under the block's
// lock. After that, perf_object finds an object header, perf_definition a counter in it, and
// perf_item the data word pair, by following the sizes stored in the block. The walk functions
// take no lock themselves, and a mapping must exist before any position is asked for.
perf_process perf_proc = {};

namespace {

// The layer's table: counter types by object.
const int32_t OBJECT0_TYPES[11] = {1, 1, 1, 1, 1, 1, 1, 1, PERF_TYPE_COUNT, PERF_TYPE_VALUE, 1};
const int32_t OBJECT1_TYPES[4] = {PERF_TYPE_VALUE, PERF_TYPE_VALUE, PERF_TYPE_VALUE, PERF_TYPE_TIMESTAMP};

// These are byte sizes, while the code indexes 32-bit words: an INSTANCE of 52 bytes is words 0 to
// 12, and an ITEM of 8 is a size word followed by the value.
constexpr uint32_t BLOCK_HEADER = 12, OBJECT_HEADER = 32, DEFINITION = 28, ITEM = 8, INSTANCE = 52;

// Negative slots mean an object without instances, whose items follow the definitions directly.
// For 11 counters that gives 32 + 11*28 + 11*8 = 428 bytes. With instances, each slot costs 52 +
// counters*8, so 84 bytes for 4 counters.
uint32_t object_size(uint32_t counters, int32_t slots) {
    uint32_t data = slots < 0 ? counters * ITEM : static_cast<uint32_t>(slots) * (INSTANCE + counters * ITEM);
    return OBJECT_HEADER + counters * DEFINITION + data;
}

uint32_t block_size(void) {
    return BLOCK_HEADER + object_size(11, -1) + object_size(4, PERF_INSTANCE_SLOTS);
}

// The offset is in bytes, not words: word(4) is word 1 of the block, the version.
int32_t* word(uint32_t offset) { return reinterpret_cast<int32_t*>(perf_proc.block + offset); }

// Writes one object from offset at and returns the offset just past it, where the next object
// starts. It sets only the words that are not zero and the list heads, so it relies on the block
// being zero-filled.
uint32_t fill_object(uint32_t at, int32_t number, uint32_t counters, int32_t first, const int32_t* types,
                     int32_t slots) {
    int32_t* h = word(at);
    h[0] = OBJECT_HEADER;
    h[1] = number;
    h[2] = static_cast<int32_t>(object_size(counters, slots));
    h[3] = 0;
    h[4] = slots;
    h[5] = static_cast<int32_t>(counters);
    // Word 6 heads the free list and word 7 the in-use list; -1 means empty. All slots start out
    // free, so the free list begins at slot 0.
    h[6] = slots > 0 ? 0 : -1;
    h[7] = -1;
    uint32_t p = at + OBJECT_HEADER;
    for (uint32_t i = 0; i < counters; ++i, p += DEFINITION) {
        int32_t* d = word(p);
        d[0] = DEFINITION;
        d[1] = first + static_cast<int32_t>(i);
        d[6] = types[i];
    }
    if (slots < 0) {
        for (uint32_t i = 0; i < counters; ++i, p += ITEM) word(p)[0] = ITEM;
    } else {
        for (int32_t s = 0; s < slots; ++s) {
            int32_t* inst = word(p);
            inst[0] = INSTANCE;
            inst[9] = s + 1 < slots ? s + 1 : -1;  // free list in slot order
            inst[10] = s;
            p += INSTANCE;
            for (uint32_t i = 0; i < counters; ++i, p += ITEM) word(p)[0] = ITEM;
        }
    }
    return p;
}

void lay_out(void) {
    int32_t* b = word(0);
    b[0] = BLOCK_HEADER;
    b[2] = 2;
    uint32_t p = fill_object(BLOCK_HEADER, 0, 11, 0, OBJECT0_TYPES, -1);
    fill_object(p, 1, 4, 11, OBJECT1_TYPES, PERF_INSTANCE_SLOTS);
    // The release store must stay last: it pairs with the acquire load in map_fd, so a process
    // that sees a non-zero version also sees the finished layout.
    __atomic_store_n(&b[1], 2, __ATOMIC_RELEASE);  // the version marks the block as laid out
}

bool map_fd(int fd) {
    int64_t size = host_shm_size(fd);
    // An object that its creator has not yet resized is too small and is refused here, before
    // anything is mapped.
    if (size < static_cast<int64_t>(block_size())) return false;
    void* view = host_shm_map(fd, nullptr, static_cast<size_t>(size));
    if (!view) {
        al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "unable to map Zelk Performance Data in process space");
        return false;
    }
    perf_proc.block = static_cast<char*>(view);
    perf_proc.size = static_cast<size_t>(size);
    perf_proc.fd = fd;
    perf_proc.version = __atomic_load_n(word(4), __ATOMIC_ACQUIRE);
    // Version 0 means the layout is not finished. perf_proc is already filled in that case, so the
    // caller has to unmap and reset it.
    return perf_proc.version != 0;
}

}  // namespace

int perf_lock(void) {
    if (!perf_proc.lock_timeout_ms) {
        shm_settings s;
        shm_read_settings(&s);
        // Zero in lock_timeout_ms stands for "not read yet", so a setting of zero or less is
        // raised to 1 ms.
        perf_proc.lock_timeout_ms = s.lock_timeout_ms > 0 ? s.lock_timeout_ms : 1;
    }
    return host_lock_range_timed(perf_proc.fd, HOST_LOCK_WRITE, 0, 1, perf_proc.lock_timeout_ms);
}

void perf_unlock(void) { host_lock_range(perf_proc.fd, HOST_LOCK_NONE, 0, 1, false); }

// Steps from header to header by the stored object size (word 2), starting at the header size in
// word 0 of the block. With the layout written here, object 0 is at byte 12 and object 1 at 12 +
// 428 = 440.
int32_t* perf_object(int object) {
    if (!perf_proc.block) return nullptr;
    int32_t count = word(8)[0];
    uint32_t p = static_cast<uint32_t>(word(0)[0]);
    for (int32_t i = 0; i < count && p + OBJECT_HEADER <= perf_proc.size; ++i) {
        int32_t* h = word(p);
        if (h[1] == object) return h;
        // A size of zero or less would keep the walk on the spot or send it backwards.
        if (h[2] <= 0) break;
        p += static_cast<uint32_t>(h[2]);
    }
    return nullptr;
}

// Steps by the sizes stored in the block rather than by the constants here. index is written only
// when the counter is found.
int32_t* perf_definition(int32_t* object, int counter, int* index) {
    char* p = reinterpret_cast<char*>(object) + object[0];
    for (int32_t i = 0; i < object[5]; ++i) {
        int32_t* d = reinterpret_cast<int32_t*>(p);
        if (d[1] == counter) {
            *index = i;
            return d;
        }
        p += d[0];
    }
    return nullptr;
}

// The result is the first data item for an object without instances, and the header of slot 0 for
// one with them.
char* perf_data(int32_t* object) {
    char* p = reinterpret_cast<char*>(object) + object[0];
    for (int32_t i = 0; i < object[5]; ++i) p += reinterpret_cast<int32_t*>(p)[0];
    return p;
}

int32_t* perf_instance(int32_t* object, int32_t slot) {
    // An object without instances has -1 in word 4, so every slot is refused for it.
    if (slot < 0 || slot >= object[4]) return nullptr;
    uint32_t stride = INSTANCE + static_cast<uint32_t>(object[5]) * ITEM;
    return reinterpret_cast<int32_t*>(perf_data(object) + static_cast<uint32_t>(slot) * stride);
}

// For an object with instances, slot must be one that perf_instance accepts, as its result is used
// unchecked; otherwise slot is ignored. The result points at the item's size word, so callers add
// 1 to reach the value.
int32_t* perf_item(int32_t* object, int32_t slot, int index) {
    char* p = object[4] < 0 ? perf_data(object) : reinterpret_cast<char*>(perf_instance(object, slot)) + INSTANCE;
    return reinterpret_cast<int32_t*>(p + static_cast<uint32_t>(index) * ITEM);
}

int perf_map_block(int create) {
    if (perf_proc.block) return 1;
    char name[SHM_NAME_SIZE];
    if (host_shm_name(get_qhv_dir(), ".perf", name, sizeof name) != 0) return 0;
    int fd = shm_open_object(name, false, nullptr);
    if (fd >= 0) {
        if (map_fd(fd)) return 1;
        // map_fd can fail after mapping, when the version is still 0, so the mapping is undone
        // before the state is reset.
        if (perf_proc.block) host_shm_unmap(perf_proc.block, perf_proc.size);
        perf_proc = perf_process{};
        close(fd);
    } else if (errno == EPERM) {
        return 0;  // another user's object (logged)
    }
    // An object that was too small or not laid out also ends up here, and perf_create_block then
    // completes it if create is set.
    return create && perf_create_block() ? 1 : 0;
}

int perf_create_block(void) {
    char name[SHM_NAME_SIZE];
    if (shm_object_name(".perf", name, sizeof name) != 0) return 0;
    int fd = shm_open_object(name, true, nullptr);
    if (fd < 0) {
        // Saved first because the logging call may change errno.
        int err = errno;
        al_hook_log(__FILE__, __LINE__, "zperfdll", LOG_ERRNO_TEXT,
                    "Could not create Zelk Performance Data structure!");
        al_set_error(err);
        return 0;
    }
    // perf_lock locks through perf_proc.fd, so this has to be set before it is called.
    perf_proc.fd = fd;
    bool ok = perf_lock() == 0;
    if (ok) {
        // The size check, resize and layout all happen under the lock, so two processes creating
        // the block at once cannot both lay it out. A larger object is never shrunk.
        if (host_shm_size(fd) < static_cast<int64_t>(block_size())) ok = host_shm_resize(fd, block_size()) == 0;
        void* view = ok ? host_shm_map(fd, nullptr, block_size()) : nullptr;
        if (view) {
            perf_proc.block = static_cast<char*>(view);
            perf_proc.size = block_size();
            // Another process may have finished the layout while this one waited for the lock;
            // laying it out again would wipe its instance lists.
            if (!__atomic_load_n(word(4), __ATOMIC_ACQUIRE)) lay_out();
            perf_proc.version = word(4)[0];
        }
        ok = view != nullptr;
        perf_unlock();
    }
    if (!ok) {
        al_hook_log(__FILE__, __LINE__, "zperfdll", LOG_ERRNO_TEXT,
                    "Could not create Zelk Performance Data structure!");
        close(fd);
        perf_proc = perf_process{};
        return 0;
    }
    return 1;
}

int perf_object_counters(int object) {
    int32_t* o = perf_object(object);
    return o ? o[5] : 0;
}

// Counter references point into the mapping, so none may be updated after this call. A name that
// is already gone counts as success.
int perf_remove_block(void) {
    char name[SHM_NAME_SIZE];
    if (host_shm_name(get_qhv_dir(), ".perf", name, sizeof name) != 0) return -1;
    if (perf_proc.block) {
        host_shm_unmap(perf_proc.block, perf_proc.size);
        close(perf_proc.fd);
        perf_proc = perf_process{};
    }
    return host_shm_unlink(name) == 0 || errno == ENOENT ? 0 : -1;
}
