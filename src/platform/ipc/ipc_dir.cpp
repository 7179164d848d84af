// The in-process transport: a driver library loaded into this process (one
// per process, kept loaded), and the byte queue of 4096-byte chunks through
// which the client and the driver's main loop take turns. The library
// shares this process's platform library, so both sides reach one queue.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/ipc/ipc_dir.h"
#include "platform/shm/shm.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/os/init.h"
#include "platform/os/version.h"
#include "platform/shlib/shlib.h"
#include "platform/text/snprintf.h"

namespace {

// Passes bytes between a client and a driver in the same process through one queue. ipc_dir_attach
// starts the driver once and makes the client's connection, whose callbacks go straight to the
// queue functions; ipc_dir_server_init makes the driver's, whose callbacks go through the
// installed hooks. Writes append, reads take from the front, and a read that takes everything
// sends both positions back to the start. Both directions share the queue, so one side must have
// taken the whole message before the other writes its answer.
struct ChunkQueue {
    unsigned char* chunks[IPC_DIR_CHUNKS];
    int write_chunk, write_position;
    int read_chunk, read_position;
    int32_t unread;
};
ChunkQueue queue;

// Input left at its source and fetched through copy when needed. Each fetch moves offset forward
// and count down by the same number of bytes.
struct PendingInput {
    IpcDirCopyFn copy;  // null: none
    const void* source;
    int32_t offset;
    int32_t count;
};
PendingInput pending;

// A null read, write or close falls back to this file's own queue function; a null final_close is
// skipped.
struct Hooks {
    IpcDirReadFn read;
    IpcDirWriteFn write;
    IpcDirCloseFn close;
    IpcDirCloseFn final_close;
};
Hooks hooks;
int in_process;  // set by ipc_dir_set_hooks

// A set library with an empty driver_name means that an earlier start got past loading but failed
// later; ipc_dir_attach then tries again without loading anew.
void* library;
sli_proc main_loop;
char driver_name[IPC_NAME_SIZE];  // empty while a start has not completed
int in_use;

// Entry points resolved in this order; the first missing one is reported.
const char* const entries[] = {"driver_init",  "driver_main_loop", "setSQLLogger", "newSQLRSFetch",
                               "getSQLRSNatStatementFactory", "dbs_supports_operator",
                               "dbs_get_single_row_table_name", "dbs_get_server_property", "AlShmSetCombo",
                               "IpcDirSetCombo"};
enum { ENTRY_COUNT = sizeof entries / sizeof entries[0] };
// Parallel to entries: start_driver calls slots 0, 1, 8 and 9 by number, so reordering the names
// means changing those numbers too.
sli_proc resolved[ENTRY_COUNT];

// Moves pending input into the queue, at most 1024 bytes a piece.
void drain_pending(void) {
    unsigned char piece[1024];
    while (pending.copy && pending.count > 0) {
        // A count of 2500 goes over in pieces of 1024, 1024 and 452 bytes. They go to dir_fd_write
        // because ipc_dir_write would call this function again.
        const int32_t n = pending.count < 1024 ? pending.count : 1024;
        pending.copy(piece, pending.source, pending.offset, n);
        pending.offset += n;
        pending.count -= n;
        dir_fd_write(piece, n);
    }
}

int32_t dir_read_cb(intptr_t cookie, void* buffer, int32_t size) {
    return ipc_dir_read(reinterpret_cast<IpcConnection*>(cookie), buffer, size);
}
int32_t dir_write_cb(intptr_t cookie, const void* data, int32_t length) {
    return ipc_dir_write(reinterpret_cast<IpcConnection*>(cookie), data, length);
}
int dir_close_cb(intptr_t cookie) { return ipc_dir_close(reinterpret_cast<IpcConnection*>(cookie)); }

// The stream callbacks of the installed hooks (the driver's side).
int32_t hook_read_cb(intptr_t cookie, void* buffer, int32_t size) {
    return (hooks.read ? hooks.read : ipc_dir_read)(reinterpret_cast<IpcConnection*>(cookie), buffer, size);
}
int32_t hook_write_cb(intptr_t cookie, const void* data, int32_t length) {
    return (hooks.write ? hooks.write : ipc_dir_write)(reinterpret_cast<IpcConnection*>(cookie), data, length);
}
int hook_close_cb(intptr_t cookie) {
    return (hooks.close ? hooks.close : ipc_dir_close)(reinterpret_cast<IpcConnection*>(cookie));
}

// Handed to ipc_conn_close as its closer, so the hook runs once per connection, at the second
// stream's close and before the record is freed.
void final_close(IpcConnection* conn) {
    if (hooks.final_close) hooks.final_close(conn);
}

typedef const char* (*version_fn)(const char* dflt, int position, int index);

bool same_version(const char* path) {
    const version_fn f = reinterpret_cast<version_fn>(sli_check_version(path));
    if (!f) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "Error %d: cannot find required function symbol in '%s'", errno, path);
        return false;
    }
    const int positions[3] = {100, 0, 106};
    char theirs[3][256], ours[3][256];
    bool same = true;
    for (int i = 0; i < 3; ++i) {
        const char* t = f("unknown", positions[i], 0);
        // A null answer is recorded as "unknown", so the comparison and the log message below have
        // text in every slot.
        al_snprintf(theirs[i], sizeof theirs[i], "%s", t ? t : "unknown");
        al_snprintf(ours[i], sizeof ours[i], "%s", get_version_field("unknown", positions[i], 0));
        same = same && strcmp(theirs[i], ours[i]) == 0;
    }
    if (!same)
        log_mesg(__FILE__, __LINE__, "ipc", 0,
                 "Combo-driver '%s' has wrong version (%s:%s:%s), compared to expected version (%s:%s:%s) of '%s'.\n",
                 path, theirs[0], theirs[1], theirs[2], ours[0], ours[1], ours[2], al_progname());
    return same;
}

// Loads the library and starts the driver: true, or false (logged).
bool start_driver(const char* path) {
    // A library kept from an earlier failed start is used again instead of being loaded a second
    // time.
    void* lib = library ? library : sli_load(path, nullptr, SLI_LOAD_DIRECT);
    if (!lib) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "Error %d: cannot open shared library '%s'", errno, path);
        return false;
    }
    library = lib;  // kept loaded for the life of the process
    for (int i = 0; i < ENTRY_COUNT; ++i) {
        resolved[i] = sli_function(lib, entries[i]);
        if (!resolved[i]) {
            log_mesg(__FILE__, __LINE__, "ipc", 0, "Error %d: cannot find function symbol '%s' in '%s'", errno, entries[i],
                     path);
            return false;
        }
    }
    // The version is compared before any resolved entry is called, so a driver of another version
    // is never started.
    if (!same_version(path)) return false;
    // The shared-memory table and the queue functions are handed over before driver_init runs, so
    // the driver has them from its first call.
    reinterpret_cast<void (*)(const AlShmComboTable*)>(resolved[8])(shm_combo_table());
    reinterpret_cast<void (*)(IpcDirReadFn, IpcDirWriteFn, IpcDirCloseFn, IpcDirResetFn)>(resolved[9])(
        ipc_dir_read, ipc_dir_write, ipc_dir_close, ipc_dir_reset_error);
    reinterpret_cast<void (*)(int, int, int, int)>(resolved[0])(0, 0, 0, 0);
    main_loop = resolved[1];
    // Set last, as a filled name is what tells ipc_dir_attach that the start completed.
    al_snprintf(driver_name, sizeof driver_name, "%s", path);
    return true;
}

}  // namespace

void dir_fd_write(const void* data, int32_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // A reference to the slot, so that a new chunk is stored in the queue. Chunks are not
        // freed when the positions are reset; later writes fill them again.
        unsigned char*& chunk = queue.chunks[queue.write_chunk];
        if (!chunk) chunk = static_cast<unsigned char*>(mal_alloc(IPC_DIR_CHUNK_SIZE, 0x12));
        if (!chunk) {
            log_mesg(__FILE__, __LINE__, "dir_fd_write", 0, "Buffer overflow in combined Zshell/driver.");
            abort();
        }
        // With write_position 4000 and 200 bytes to write, room is 96: the first pass fills the
        // chunk and moves to the next, the second puts 104 bytes at its start.
        const int32_t room = IPC_DIR_CHUNK_SIZE - queue.write_position;
        const int32_t n = length < room ? length : room;
        memcpy(chunk + queue.write_position, p, static_cast<size_t>(n));
        queue.write_position += n;
        queue.unread += n;
        p += n;
        length -= n;
        // A full chunk moves on to the next slot at once; there is none
        // after the last, so the queue holds one byte less than its chunks.
        if (queue.write_position == IPC_DIR_CHUNK_SIZE) {
            if (queue.write_chunk + 1 >= IPC_DIR_CHUNKS) {
                log_mesg(__FILE__, __LINE__, "dir_fd_write", 0, "Buffer overflow in combined Zshell/driver.");
                abort();
            }
            ++queue.write_chunk;
            queue.write_position = 0;
        }
    }
}

int32_t ipc_dir_write(IpcConnection*, const void* data, int32_t length) {
    // Pending input is older than data, so it has to enter the queue first to keep the byte order.
    drain_pending();
    dir_fd_write(data, length);
    return length;
}

int32_t ipc_dir_read(IpcConnection*, void* buffer, int32_t size) {
    const int32_t waiting = pending.copy ? pending.count : 0;
    // Queued and pending bytes count together: with 300 queued, 200 pending and size 400, want is
    // 400 and takes_all is false. Size 500 or more would take all.
    int32_t want = size < queue.unread + waiting ? size : queue.unread + waiting;
    const bool takes_all = want == queue.unread + waiting;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < want && queue.unread > 0) {
        // The reader leaves a used-up chunk only when it needs another byte, whereas the writer
        // moves on as soon as a chunk is full.
        if (queue.read_position == IPC_DIR_CHUNK_SIZE) {
            ++queue.read_chunk;
            queue.read_position = 0;
        }
        // In the chunk still being written only the bytes up to write_position are valid; an
        // earlier chunk is full to its end.
        const int32_t in_chunk = queue.read_chunk == queue.write_chunk ? queue.write_position - queue.read_position
                                                                       : IPC_DIR_CHUNK_SIZE - queue.read_position;
        int32_t n = want - done < in_chunk ? want - done : in_chunk;
        if (n > queue.unread) n = queue.unread;
        memcpy(out + done, queue.chunks[queue.read_chunk] + queue.read_position, static_cast<size_t>(n));
        queue.read_position += n;
        queue.unread -= n;
        done += n;
    }
    if (done < want) {
        const int32_t n = want - done;
        // Reached once the queue is empty. The rest goes from the source straight into the
        // caller's buffer without passing through a chunk.
        pending.copy(out + done, pending.source, pending.offset, n);
        pending.offset += n;
        pending.count -= n;
        done += n;
    }
    // The only place where the positions go back. While reads leave something behind, write_chunk
    // keeps climbing, so the queue's limit counts the bytes written since it was last emptied, not
    // the unread ones.
    if (takes_all) {
        queue.read_chunk = queue.write_chunk = 0;
        queue.read_position = queue.write_position = 0;
        pending.offset = 0;
    }
    return done;
}

int ipc_dir_close(IpcConnection* conn) {
    // IPC_HALF_CLOSED is set by the first stream's close, so finding it here means this is the
    // second. The test must come before ipc_conn_close, which sets the flag and later frees conn.
    if (conn->library && (conn->flags & IPC_HALF_CLOSED)) {
        conn->main_loop = nullptr;
        in_use = 0;
    }
    return ipc_conn_close(conn, final_close);
}

void ipc_dir_reset_error(void) { al_set_error(0); }

void ipc_dir_set_hooks(IpcDirReadFn read, IpcDirWriteFn write, IpcDirCloseFn close, IpcDirCloseFn final) {
    hooks = {read, write, close, final};
    in_process = 1;
}

int ipc_dir_active(void) { return in_process; }
int ipc_dir_in_use(void) { return in_use; }
int32_t ipc_dir_unread(void) { return queue.unread; }

int ipc_dir_attach(IpcAttachRecord* record, al_stream** pair) {
    if (driver_name[0]) {
        // One driver serves the whole process, so a later attach must name the program exactly as
        // the first successful one did.
        if (strcmp(driver_name, record->program) != 0) {
            log_mesg(__FILE__, __LINE__, "ipc", 0,
                     "A new instance of the combo-driver (%s) did not match with the previously used one (%s). The "
                     "driver cannot be used.",
                     record->program, driver_name);
            return -1;
        }
    } else {
        if (library)
            log_mesg(__FILE__, __LINE__, "ipc", LOG_INFO,
                     "A previous try of starting the combo-driver (%s) most probably failed (other log message(s) may "
                     "point to a cause) and a new try will be performed.\n",
                     record->program);
        if (!start_driver(record->program)) return -1;
    }
    in_use = 1;
    IpcConnection* conn = ipc_conn_create(record->flags, dir_read_cb, dir_write_cb, dir_close_cb);
    if (!conn) return -1;
    conn->read_fd = conn->write_fd = 0;
    conn->library = library;
    conn->main_loop = reinterpret_cast<void*>(main_loop);
    pair[0] = conn->input;
    pair[1] = conn->output;
    return 0;
}

int ipc_dir_server_init(al_stream** pair, int32_t flags) {
    IpcConnection* conn = ipc_conn_create(flags, hook_read_cb, hook_write_cb, hook_close_cb);
    if (!conn) return -1;
    // The client lives in this same process, so the peer's pid is our own.
    conn->peer_pid = getpid();
    conn->read_fd = conn->write_fd = 0;
    pair[0] = conn->input;
    pair[1] = conn->output;
    return 0;
}
