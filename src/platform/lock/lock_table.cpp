// The descriptor table of lock records (indexed by descriptor number, grown
// on demand) and close_fd, which releases a descriptor's locks before it
// closes it.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/host/lockfile_ofd.h"
#include "platform/lock/lock.h"
#include "platform/lock/lock_internal.h"
#include "platform/hook/hook.h"

namespace {

// The descriptor table: lock_table[fd] is fd's record or null.
fd_lock_rec** lock_table = nullptr;
int lock_table_length = 0;

bool grow_table(int fd) {
    assert(fd >= lock_table_length);
    size_t want = static_cast<size_t>(fd) + 1;
    void* p = realloc(lock_table, want * sizeof *lock_table);
    if (!p) return false;
    lock_table = static_cast<fd_lock_rec**>(p);
    memset(lock_table + lock_table_length, 0,
           (want - static_cast<size_t>(lock_table_length)) * sizeof *lock_table);
    lock_table_length = fd + 1;
    return true;
}

}  // namespace

fd_lock_rec* fd_lock_record(int fd, bool create) {
    if (fd < 0) {
        al_set_error(EBADF);
        return nullptr;
    }
    if (fd < lock_table_length && lock_table[fd]) return lock_table[fd];
    if (!create) return nullptr;
    if (fd >= lock_table_length && !grow_table(fd)) {
        al_set_error(ENOMEM);
        return nullptr;
    }
    fd_lock_rec* rec = static_cast<fd_lock_rec*>(calloc(1, sizeof(fd_lock_rec)));
    if (!rec) {
        al_set_error(ENOMEM);
        return nullptr;
    }
    lock_table[fd] = rec;
    return rec;
}

void fd_lock_record_free(int fd) {
    if (fd < 0 || fd >= lock_table_length || !lock_table[fd]) return;
    assert(!lock_table[fd]->first && !lock_table[fd]->last);
    free(lock_table[fd]);
    lock_table[fd] = nullptr;
}

int close_fd(int fd) {
    fd_lock_rec* rec = fd >= 0 && fd < lock_table_length ? lock_table[fd] : nullptr;
    int unlock_error = 0;
    if (rec) {
        // Unlock explicitly: a duplicate of the descriptor would keep the
        // open file description, and with it the locks, alive.
        for (lock_node* n = rec->first; n; n = n->next) {
            if (host_lock_range(fd, HOST_LOCK_NONE, n->start, n->length, false) != 0 && !unlock_error)
                unlock_error = errno;
        }
        lock_list_clear(rec);
        fd_lock_record_free(fd);
    }
    if (unlock_error) al_hook_log(__FILE__, __LINE__, "fcntl", 0, "UnlockFile: error %d", unlock_error);
    int r = ::close(fd);
    if (r != 0) al_set_error(errno);
    return r;
}
