// The segment lock (with a per-process depth count), shm_brk and the
// directory slots.
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/host/lockfile_ofd.h"
#include "platform/host/shm_posix.h"
#include "platform/shm/perf.h"
#include "platform/shm/shm_internal.h"

// Hands out memory from the front of the segment's first entry and keeps the lock that guards it.
// shm_lock takes the file lock once per process and only counts nested calls, so shm_brk can take
// it again for a caller who already holds it. shm_brk moves first_free forward, and shm_strdup
// builds on it. Directory slots are written under the lock but read without it, which works
// because the store releases and the load acquires.
int shm_lock(void) {
    shm_check_fork();
    if (!shm_proc.header) {
        al_set_error(EINVAL);
        return -1;
    }
    if (shm_proc.lock_depth > 0) {
        shm_proc.lock_depth++;
        return 0;
    }
    if (shm_lock_wait(shm_proc.fd) != 0) return -1;
    shm_proc.lock_depth = 1;
    return 0;
}

int shm_unlock(void) {
    if (!shm_proc.header || shm_proc.lock_depth <= 0) {
        al_set_error(EINVAL);
        return -1;
    }
    // Only the outermost unlock frees the byte: at depth 2 the first call leaves 1 and the lock
    // stays held.
    if (--shm_proc.lock_depth > 0) return 0;
    if (host_lock_range(shm_proc.fd, HOST_LOCK_NONE, SHM_LOCK_BYTE, 1, false) == 0) return 0;
    al_hook_log(__FILE__, __LINE__, "shared memory", 0, "ReleaseMutex( %d ) failed, error %d", shm_proc.fd, errno);
    return -1;
}

// Returns the former handler so that a caller can put it back; shm_forget keeps the handler across
// a detach.
shm_nospace_fn shm_set_nospace_handler(shm_nospace_fn handler) {
    shm_nospace_fn old = shm_proc.nospace;
    shm_proc.nospace = handler;
    return old;
}

void shm_update_size_counters(void) {
    const AlShmSegmentHeader* h = shm_proc.header;
    if (!h) return;
    uint64_t total = h->segment_size * h->segment_count;
    perf_shm_sizes(total, total - h->segments[0].free_bytes);
}

void* shm_brk(void*, size_t size) {
    shm_check_fork();
    if (!shm_proc.header && link_shm(nullptr) != 0) return nullptr;
    AlShmSegmentHeader* h = shm_proc.header;
    // Tested before rounding, so the addition of 7 below cannot wrap for a huge request.
    if (size > h->segment_size) {
        al_set_error(EDOM);
        al_hook_log(__FILE__, __LINE__, "shared memory", 0, "Requested size > buffersize: %lu > %lu\n",
                    static_cast<unsigned long>(size), static_cast<unsigned long>(h->segment_size));
        return nullptr;
    }
    // Rounds up to a multiple of 8 to keep first_free aligned: 13 becomes 16, and 16 stays 16.
    size = (size + 7) & ~static_cast<size_t>(7);
    if (shm_lock() != 0) return nullptr;
    AlShmSegment* seg = &h->segments[0];
    if (seg->free_bytes < size) {
        // The handler runs without this call's hold on the lock. A nonzero result from it makes
        // shm_brk return null; with a zero result or no handler the process aborts.
        shm_unlock();
        if (shm_proc.nospace && shm_proc.nospace() != 0) return nullptr;
        al_hook_log(__FILE__, __LINE__, "shared memory", 0,
                    "shm_brk errno: most possible no more shared memory space\n");
        abort();
    }
    char* block = seg->first_free;
    uint64_t offset = static_cast<uint64_t>(block - reinterpret_cast<char*>(h));
    // Committing comes before first_free moves, so a failure leaves the segment as it was.
    if (host_shm_commit(shm_proc.fd, offset, size) != 0) {
        al_hook_log(__FILE__, __LINE__, "shared memory", 0,
                    "shm_brk errno: Failed to commit memory of size %lu on address %p\n",
                    static_cast<unsigned long>(size), static_cast<void*>(block));
        shm_unlock();
        return nullptr;
    }
    seg->first_free += size;
    seg->free_bytes -= size;
    shm_update_size_counters();
    shm_unlock();
    // Clearing needs no lock, since the block has already left the free range.
    memset(block, 0, size);
    return block;
}

char* shm_strdup(const char* text) {
    assert(text);
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(shm_brk(nullptr, n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

void* shm_slot_get(int slot) {
    assert(slot >= 0 && slot < SHM_SLOTS);
    AlShmSegmentHeader* h = shm_get_base();
    return h ? std::atomic_ref<void*>(h->directory[slot]).load(std::memory_order_acquire) : nullptr;
}

// The caller holds the lock and has finished writing what value points to, because readers may
// follow it at once.
void shm_slot_set(int slot, void* value) {
    assert(slot >= 0 && slot < SHM_SLOTS);
    AlShmSegmentHeader* h = shm_get_base();
    assert(h && shm_proc.lock_depth > 0);
    std::atomic_ref<void*>(h->directory[slot]).store(value, std::memory_order_release);
}

const volatile uint32_t* shm_timer_block(void) {
    // No fork check: a forked child keeps the view, and this is a plain read.
    AlShmSegmentHeader* h = shm_proc.header;
    if (!h) return nullptr;
    return static_cast<const volatile uint32_t*>(
        std::atomic_ref<void*>(h->directory[SHM_SLOT_TIMER]).load(std::memory_order_acquire));
}

namespace {
// The clock (os/) reads the timer block through the platform's hook, set
// before any other initialiser of the library runs.
__attribute__((constructor(101))) void set_hook(void) { al_hook.timer_block = shm_timer_block; }
}  // namespace
