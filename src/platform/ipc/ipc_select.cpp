// Select mode: al_select over a select record (one poll of its registered
// sets), the hooks, and the wait on the table's descriptors.
#include <cerrno>

#include "platform/host/poll_wait.h"
#include "platform/ipc/ipc_internal.h"
#include "platform/log/log.h"

namespace {

// Select-mode waiting turns the IO table into registrations in a select record, polls once, and
// runs the callbacks of entries found ready. ipc_select_wait chooses the record and makes it
// current before register_entries fills it; al_select then merges its sets into one poll list and
// cuts the ready sets down to what poll reported. With both hooks set, the record can come from
// the provider, and the notifier sees the result before the table's callbacks run.
IpcFdSetProvider provider = nullptr;
IpcFdSetNotifier notifier = nullptr;

bool hooks() { return provider && notifier; }

enum { MAX_POLL = 3 * AL_FD_SET_SIZE + 1 };

// Adds the set's descriptors to the poll list for events, merging with an
// entry already there.
void add_set(pollfd* fds, int* n, const AlFdSet* set, short events) {
    // A descriptor in two sets gets one entry with both events: 5 in read and write becomes one
    // pollfd asking POLLIN | POLLOUT. Negative descriptors are left out, so keep_ready finds no
    // entry for them and drops them.
    for (uint32_t i = 0; i < set->count; ++i) {
        const int fd = set->fd[i];
        if (fd < 0) continue;
        int k = 0;
        while (k < *n && fds[k].fd != fd) ++k;
        if (k == *n) fds[(*n)++] = {fd, 0, 0};
        fds[k].events = static_cast<short>(fds[k].events | events);
    }
}

// Keeps the descriptors of a ready set for which test holds on the poll
// result; answers how many stay.
int keep_ready(AlFdSet* set, const pollfd* fds, int n, short test) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < set->count; ++i) {
        const int fd = set->fd[i];
        bool ready = false;
        for (int k = 0; k < n && !ready; ++k) ready = fds[k].fd == fd && (fds[k].revents & test);
        // Compacts in place, since kept cannot pass i: {4, 7, 9} with 7 idle becomes {4, 9} and
        // count 2.
        if (ready) set->fd[kept++] = fd;
    }
    set->count = kept;
    return static_cast<int>(kept);
}

AlSelectSets* current() {
    AlSelectSets* sets = al_select_sets_current();
    return sets ? sets : al_select_sets_own();
}

void register_entries(bool add) {
    for (int i = 0; i < ipc_io_count; ++i) {
        const IpcIoEntry& e = ipc_io_table[i];
        if (e.kind == IPC_IO_STREAM || e.kind == IPC_IO_INPUT_FD) {
            const int fd = e.kind == IPC_IO_STREAM ? ipc_stream_descriptor(e.stream) : e.object;
            add ? al_fd_add_read(fd) : al_fd_remove_read(fd);
        } else if (e.kind == IPC_IO_OUTPUT_FD) {
            add ? al_fd_add_write(e.object) : al_fd_remove_write(e.object);
        }
    }
}

}  // namespace

void IpcSetFdSetProvider(IpcFdSetProvider fn) { provider = fn; }
void IpcSetFdSetNotifier(IpcFdSetNotifier fn) { notifier = fn; }

int IpcFdReadable(int fd) { return al_fd_ready_read(fd); }
int IpcFdWritable(int fd) { return al_fd_ready_write(fd); }

int al_select(long long timeout) {
    AlSelectSets* s = current();
    // poll reports POLLHUP and POLLERR unasked; counting them as ready lets the reader or writer
    // meet the end or error itself.
    const short readable = POLLIN | POLLHUP | POLLERR;
    const short writable = POLLOUT | POLLHUP | POLLERR;
    pollfd fds[MAX_POLL + 1];
    int n = 0;
    s->ready_read = s->read;
    add_set(fds, &n, &s->read, POLLIN);
    if (s->write_limit) {
        s->ready_write = s->write;
        add_set(fds, &n, &s->write, POLLOUT);
    } else {
        s->ready_write.count = 0;
    }
    if (s->except_limit) {
        s->ready_except = s->except;
        add_set(fds, &n, &s->except, POLLPRI);
    } else {
        s->ready_except.count = 0;
    }
    int r = host_poll(fds, n, timeout);
    // On failure the ready sets still hold the full registered sets, not a result.
    if (r < 0) {
        if (errno != EINTR)
            log_mesg(__FILE__, __LINE__, "al_select", 0,
                     "The select() call returned with error. The error number is: %d", errno);
        return -1;
    }
    if (r == 0) {
        s->ready_read.count = s->ready_write.count = s->ready_except.count = 0;
        return 0;
    }
    // Counts memberships, not descriptors: one that is both readable and writable adds 2.
    return keep_ready(&s->ready_read, fds, n, readable) + keep_ready(&s->ready_write, fds, n, writable) +
           keep_ready(&s->ready_except, fds, n, POLLPRI);
}

// The select-mode wait of ipc_wait.
int ipc_select_wait(long long timeout) {
    AlSelectSets* sets = hooks() ? provider() : nullptr;
    if (!sets) {
        al_select_sets_clear();
        sets = al_select_sets_own();
    }
    al_select_sets_set_current(sets);
    register_entries(true);
    int r = al_select(timeout);
    if (r < 0) {
        if (errno != EINTR) log_mesg(__FILE__, __LINE__, "IPC", 0, "al_select() failed: error %d", errno);
        return -1;
    }
    if (r == 0) return 0;
    // The notifier is told while the table's descriptors are still registered; after that they are
    // taken out of the record again.
    if (hooks()) {
        notifier(sets);
        register_entries(false);
    }
    // The count is read afresh on each pass, so an entry that a callback appends is looked at in
    // this same loop; a freed one is skipped, as its kind matches no test.
    for (int i = 0; i < ipc_io_count; ++i) {
        const IpcIoEntry e = ipc_io_table[i];  // a callback may change the table
        if (e.kind == IPC_IO_OUTPUT_FD && al_fd_ready_write(e.object)) e.callback(e.object, e.argument);
        if (e.kind == IPC_IO_INPUT_FD && al_fd_ready_read(e.object)) e.callback(e.object, e.argument);
        if (e.kind == IPC_IO_STREAM && al_fd_ready_read(ipc_stream_descriptor(e.stream)))
            e.stream_callback(e.stream, e.argument);
    }
    return r;
}
