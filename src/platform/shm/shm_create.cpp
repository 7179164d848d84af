// Creating the installation's segment (the manager's part, run by shmadm)
// and the existence test.
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/host/lockfile_ofd.h"
#include "platform/host/shm_posix.h"
#include "platform/log/log.h"
#include "platform/shm/perf.h"
#include "platform/shm/shm_internal.h"

namespace {

// Creates the segment or joins the one that exists. shm_create first tries a quiet attach; when
// that fails it opens the object, takes its lock and looks for a header again, since another
// process may have filled it meanwhile. fill lays out the header and sets the header and mapped
// fields of shm_proc, and shm_create sets the rest before it lets the lock go. shm_exists applies
// the same header test without attaching.
size_t page_size(void) { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Whether the object already carries a filled header.
bool has_header(int fd) {
    // An object just created is still empty, and touching a mapped page beyond its end would raise
    // SIGBUS.
    if (host_shm_size(fd) < static_cast<int64_t>(sizeof(AlShmSegmentHeader))) return false;
    void* view = host_shm_map(fd, nullptr, sizeof(AlShmSegmentHeader));
    if (!view) return false;
    const auto* h = static_cast<const AlShmSegmentHeader*>(view);
    // The acquire pairs with the release store in fill. A header marked removed counts as none, so
    // shm_create may lay out a new one.
    bool filled = __atomic_load_n(&h->magic, __ATOMIC_ACQUIRE) == SHM_MAGIC && !h->removed;
    host_shm_unmap(view, sizeof(AlShmSegmentHeader));
    return filled;
}

void reuse_note(void) {
    fprintf(stderr, "Note: Shared memory was already created before (attached at %p) and will be reused.\n",
            static_cast<void*>(shm_proc.header));
}

// Lays out a new segment in the object; the caller holds its lock. 0 or -1.
// The header records size bytes per segment; the object and the view are
// rounded up to whole pages underneath.
int fill(int fd, const char* name, uint64_t size, int segments, void* address, uint32_t flags) {
    uint64_t total = size * static_cast<uint64_t>(segments);
    uint64_t page = page_size();
    // With 4096-byte pages a total of 10000 becomes 12288, while segment_size keeps the unrounded
    // size.
    total = (total + page - 1) / page * page;
    if (host_shm_resize(fd, total) != 0) {
        al_hook_log(__FILE__, __LINE__, "shm", LOG_ERRNO_TEXT, "CreateFileMapping for piece \"%s\" failed: error %d",
                    name, errno);
        return -1;
    }
    void* view = host_shm_map(fd, address, total);
    if (!view) {
        char config[1024] = "lib/shm_config";
        shm_config_path(config, sizeof config);
        al_hook_log(
            __FILE__, __LINE__, "shm", 0,
            "Attaching shared memory to address %p failed, error %d. Change shared memory attach address in %s.",
            address, errno, config);
        return -1;
    }
    size_t head = shm_header_size();
    // Only the header is committed here; shm_brk commits each block as it hands it out.
    if (host_shm_commit(fd, 0, head) != 0) {
        al_hook_log(__FILE__, __LINE__, "shm", 0, "Failed to commit memory at address %p.", view);
        host_shm_unmap(view, total);
        return -1;
    }
    auto* h = static_cast<AlShmSegmentHeader*>(view);
    memset(h, 0, sizeof *h);
    h->segment_size = size;
    h->segment_count = static_cast<uint32_t>(segments);
    h->flags = flags;
    // Other processes map the segment at this address, which keeps the pointers stored inside it
    // valid for them.
    h->attach_address = h;
    // Allocation starts right behind the rounded header, so the free bytes are size less head. The
    // subtraction relies on shm_create having refused a size smaller than the header.
    h->segments[0] = AlShmSegment{reinterpret_cast<char*>(h), reinterpret_cast<char*>(h) + head, size - head, 1};
    // Magic goes in last with release: whoever loads it with acquire and finds it set also sees
    // the fields above.
    __atomic_store_n(&h->magic, SHM_MAGIC, __ATOMIC_RELEASE);
    shm_proc.header = h;
    shm_proc.mapped = total;
    return 0;
}

}  // namespace

// Returns 1 when this process ends up attached, to a new or an existing segment, and 0 on failure.
// A null address is replaced by the configured one, but size and segments come from the caller
// alone.
int shm_create(uint64_t size, int segments, void* address, uint32_t flags) {
    shm_check_fork();
    bool attached = shm_proc.header != nullptr;
    if (attached || shm_link(true) == 0) {
        // An attachment that already existed gains one more user to undo; shm_link sets the count
        // to 1 by itself.
        if (attached) shm_proc.attach_count++;
        reuse_note();
        return 1;
    }
    if (errno == EPERM) return 0;  // an object that is not this user's (logged)
    shm_settings settings;
    shm_read_settings(&settings);
    if (!address) address = reinterpret_cast<void*>(settings.address);
    if (segments < 1 || segments > SHM_SEGMENT_ENTRIES) segments = 1;
    if (size < SHM_MIN_SIZE) {
        al_hook_log(__FILE__, __LINE__, "shared memory", LOG_INFO,
                    "Requested size (%lu bytes) of a shared memory segment is too small, set to %lu bytes",
                    static_cast<unsigned long>(size), static_cast<unsigned long>(SHM_MIN_SIZE));
        size = SHM_MIN_SIZE;
    }
    if (size < shm_header_size() || size > (1ULL << 40)) {
        al_set_error(EINVAL);
        return 0;
    }
    char name[SHM_NAME_SIZE];
    if (shm_object_name("", name, sizeof name) != 0) return 0;
    al_hook_log(__FILE__, __LINE__, "shared memory", LOG_INFO, "Creating shared memory %s (key %d) at %p", name,
                ShmGetKey(), address);
    bool created = false;
    int fd = shm_open_object(name, true, &created);
    if (fd < 0) {
        al_hook_log(__FILE__, __LINE__, "shm", 0, "shmget failed");
        return 0;
    }
    if (shm_lock_wait(fd) != 0) {
        close(fd);
        return 0;
    }
    if (has_header(fd)) {  // another process was quicker
        // shm_link opens the object anew and waits for this same byte, so the lock must be given
        // up first.
        host_lock_range(fd, HOST_LOCK_NONE, SHM_LOCK_BYTE, 1, false);
        close(fd);
        if (shm_link(false) != 0) return 0;
        reuse_note();
        return 1;
    }
    if (fill(fd, name, size, segments, address, flags) != 0 ||
        host_lock_range(fd, HOST_LOCK_READ, SHM_ATTACH_BYTE, 1, false) != 0) {
        // The header is set only if fill succeeded and the attach lock then failed. The name is
        // unlinked while the segment lock is still held, so the unfinished object does not stay
        // behind under it.
        if (shm_proc.header) host_shm_unmap(shm_proc.header, shm_proc.mapped);
        shm_proc.header = nullptr;
        host_shm_unlink(name);
        close(fd);
        return 0;
    }
    shm_proc.fd = fd;
    shm_proc.pid = getpid();
    shm_proc.pieces = 1;
    shm_proc.lock_depth = 0;
    shm_proc.attach_count = 1;
    memcpy(shm_proc.name, name, sizeof name);
    shm_proc.header->attach_count = 1;
    perf_shm_attach_count(1);
    shm_update_size_counters();
    // Released last, so a process waiting in shm_link finds a full header and this process's
    // attach byte already held.
    host_lock_range(fd, HOST_LOCK_NONE, SHM_LOCK_BYTE, 1, false);
    return 1;
}

int shm_exists(int clear, void*) {
    shm_check_fork();
    char name[SHM_NAME_SIZE];
    if (shm_object_name("", name, sizeof name) != 0) return 0;
    int fd = shm_open_object(name, false, nullptr);
    if (fd < 0) return 0;
    bool filled = has_header(fd);
    close(fd);
    // The reset does not alter the result, which tells whether a segment was there before it.
    if (filled && clear) shm_reset(nullptr);
    return filled ? 1 : 0;
}
