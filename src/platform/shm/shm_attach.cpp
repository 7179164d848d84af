// Attaching and detaching: link_shm maps the segment at the address that its
// header records; the attach count is a read lock on the object's attach byte
// (the kernel drops it when the process ends) and a number in the header
// kept under the segment lock.
#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/host/lockfile_ofd.h"
#include "platform/host/shm_posix.h"
#include "platform/log/log.h"
#include "platform/shm/perf.h"
#include "platform/shm/shm_internal.h"

shm_process shm_proc = {nullptr, 0, -1, 0, 0, 0, 0, -1, nullptr, {}};

namespace {

// The header words that decide where and how big the segment is, read
// through a short-lived view at the system's choice of address.
struct header_view {
    uint32_t magic;
    uint32_t removed;
    void* address;
    uint64_t total;
};

bool peek_header(int fd, header_view* out) {
    int64_t size = host_shm_size(fd);
    if (size < static_cast<int64_t>(sizeof(AlShmSegmentHeader))) return false;
    void* view = host_shm_map(fd, nullptr, sizeof(AlShmSegmentHeader));
    if (!view) return false;
    const auto* h = static_cast<const AlShmSegmentHeader*>(view);
    out->magic = __atomic_load_n(&h->magic, __ATOMIC_ACQUIRE);
    out->removed = h->removed;
    out->address = h->attach_address;
    out->total = h->segment_size * h->segment_count;
    host_shm_unmap(view, sizeof(AlShmSegmentHeader));
    return out->magic == SHM_MAGIC && out->total <= static_cast<uint64_t>(size) && out->total > 0;
}

void note_attach(AlShmSegmentHeader* h, bool alone) {
    if (alone) h->attach_count = 0;
    h->attach_count++;
    h->command = SHM_CMD_ATTACH;
    h->argument = static_cast<int32_t>(getpid());
    perf_shm_attach_count(h->attach_count);
}

}  // namespace

int shm_lock_wait(int fd) {
    if (!shm_proc.header || shm_proc.lock_timeout_ms < 0) {
        shm_settings s;
        shm_read_settings(&s);
        shm_proc.lock_timeout_ms = s.lock_timeout_ms;
    }
    if (host_lock_range_timed(fd, HOST_LOCK_WRITE, SHM_LOCK_BYTE, 1, shm_proc.lock_timeout_ms) == 0) return 0;
    al_hook_log(__FILE__, __LINE__, "shared memory", LOG_ERRNO_TEXT, "get semid %d failed, error %d", fd, errno);
    return -1;
}

bool shm_others_attached(void) {
    assert(shm_proc.header && shm_proc.fd >= 0);
    // Our own read lock does not conflict with our own write lock: the
    // upgrade succeeds exactly when no other process holds the byte.
    if (host_lock_range(shm_proc.fd, HOST_LOCK_WRITE, SHM_ATTACH_BYTE, 1, false) != 0) return true;
    host_lock_range(shm_proc.fd, HOST_LOCK_READ, SHM_ATTACH_BYTE, 1, false);
    shm_proc.header->attach_count = 1;
    return false;
}

void shm_forget(void) {
    if (shm_proc.header) host_shm_unmap(shm_proc.header, shm_proc.mapped);
    if (shm_proc.fd >= 0) close(shm_proc.fd);  // drops this process's locks
    shm_nospace_fn keep = shm_proc.nospace;
    shm_proc = shm_process{nullptr, 0, -1, 0, 0, 0, 0, -1, keep, {}};
}

void shm_check_fork(void) {
    if (!shm_proc.header || shm_proc.pid == getpid()) return;
    // A forked child shares the parent's open description (and its locks) and
    // has the view: it opens the object anew and holds locks of its own.
    int fd = shm_open_object(shm_proc.name, false, nullptr);
    bool ok = fd >= 0 && host_shm_same(fd, shm_proc.name) && shm_lock_wait(fd) == 0;
    if (ok) {
        ok = host_lock_range(fd, HOST_LOCK_READ, SHM_ATTACH_BYTE, 1, false) == 0 && !shm_proc.header->removed;
        if (ok) note_attach(shm_proc.header, false);
        host_lock_range(fd, HOST_LOCK_NONE, SHM_LOCK_BYTE, 1, false);
    }
    close(shm_proc.fd);
    shm_proc.fd = -1;
    if (!ok) {
        if (fd >= 0) close(fd);
        shm_forget();
        return;
    }
    shm_proc.fd = fd;
    shm_proc.pid = getpid();
    shm_proc.lock_depth = 0;
}

int shm_link(bool quiet) {
    assert(!shm_proc.header);
    if (shm_proc.pieces) al_hook_log(__FILE__, __LINE__, "shared memory", 0,
                                     "sNumSegs %d in link_shm\n", shm_proc.pieces);
    char name[SHM_NAME_SIZE];
    if (shm_object_name("", name, sizeof name) != 0) return -1;
    int fd = shm_open_object(name, false, nullptr);
    if (fd < 0) {
        int err = errno;
        if (!quiet && err != EPERM)
            al_hook_log(__FILE__, __LINE__, "shared memory", 0,
                        "Cannot open shared memory '%s' (error %d). Check whether the installation's shared memory "
                        "was created.",
                        name, err);
        al_set_error(err);
        return -1;
    }
    if (shm_lock_wait(fd) != 0) {
        close(fd);
        return -1;
    }
    header_view hv{};
    void* view = nullptr;
    int err = 0;
    if (!peek_header(fd, &hv) || hv.removed) {
        err = ENOENT;
    } else if (!(view = host_shm_map(fd, hv.address, hv.total))) {
        err = errno;
        if (!quiet) {
            char config[1024] = "lib/shm_config";
            shm_config_path(config, sizeof config);
            al_hook_log(__FILE__, __LINE__, "shm", 0,
                        "Attaching shared memory to address %p failed, error %d. Change shared memory attach address "
                        "in %s.",
                        hv.address, err, config);
        }
    }
    if (!view || host_lock_range(fd, HOST_LOCK_READ, SHM_ATTACH_BYTE, 1, false) != 0) {
        if (!err) err = errno;
        if (view) host_shm_unmap(view, hv.total);
        host_lock_range(fd, HOST_LOCK_NONE, SHM_LOCK_BYTE, 1, false);
        close(fd);
        if (!quiet)
            al_hook_log(__FILE__, __LINE__, "shared memory", 0,
                        "Cannot link to shared memory (errno %d). Check whether shared memory is loaded and accesible.",
                        err);
        al_set_error(err);
        return 1;
    }
    shm_proc.header = static_cast<AlShmSegmentHeader*>(view);
    shm_proc.mapped = hv.total;
    shm_proc.fd = fd;
    shm_proc.pid = getpid();
    shm_proc.pieces = 1;
    shm_proc.lock_depth = 0;
    memcpy(shm_proc.name, name, sizeof name);
    note_attach(shm_proc.header, !shm_others_attached());
    host_lock_range(fd, HOST_LOCK_NONE, SHM_LOCK_BYTE, 1, false);
    shm_proc.attach_count = 1;
    return 0;
}

int link_shm(void*) {
    shm_check_fork();
    if (shm_proc.header) {
        shm_proc.attach_count++;
        return 0;
    }
    return shm_link(false);
}

int shm_attach(void* context) {
    al_hook_suppress_begin();
    int r = link_shm(context);
    al_hook_suppress_end();
    if (r != 0 && errno == EPERM) {
        // A refused object is reported even here: another user may have
        // made it in the installation's place.
        char name[SHM_NAME_SIZE];
        int fd = shm_object_name("", name, sizeof name) == 0 ? shm_open_object(name, false, nullptr) : -1;
        if (fd >= 0) close(fd);
        al_set_error(EPERM);
    }
    return r;
}

int unlink_shm(void) {
    shm_check_fork();
    if (!shm_proc.header || shm_proc.attach_count <= 0) {
        al_hook_log(__FILE__, __LINE__, "shared memory", 0, "unlink_shm: Shared memory not attached\n");
        return 1;
    }
    if (--shm_proc.attach_count > 0) return 1;
    AlShmSegmentHeader* h = shm_proc.header;
    if (shm_proc.lock_depth > 0 || shm_lock_wait(shm_proc.fd) == 0) {
        if (!shm_others_attached()) h->attach_count = 1;
        if (h->attach_count > 0) h->attach_count--;
        h->command = SHM_CMD_DETACH;
        h->argument = static_cast<int32_t>(getpid());
        perf_shm_attach_count(h->attach_count);
    }
    shm_forget();  // closing the object drops the lock and the attach byte
    return 0;
}

int shm_attach_count(void) {
    shm_check_fork();
    return shm_proc.header ? shm_proc.attach_count : 0;
}

int shm_not_attached(void) {
    shm_check_fork();
    return shm_proc.header && shm_proc.attach_count != 0 ? 0 : 1;
}

AlShmSegmentHeader* shm_get_base(void) {
    shm_check_fork();
    return shm_proc.header;
}
