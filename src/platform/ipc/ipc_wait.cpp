// The IO table: registration of streams, descriptors and wait objects, the
// mode switch. Free entries below the count are reused; the count (the
// high-water mark) never decreases.
#include <cstdlib>

#include "platform/ipc/ipc_conn.h"
#include "platform/ipc/ipc_internal.h"
#include "platform/log/log.h"
#include "platform/os/exit_handlers.h"
#include "platform/stream/stream.h"

// These functions keep the process's IO table, in which a kind plus an object or stream identifies
// an entry. Registration goes through take_entry, which finds, reuses or appends an entry, and its
// caller then fills in callback and argument; removal marks the entry free where it stands.
// ipc_select_mode decides what is accepted: descriptors after EnableSelect, wait objects before
// it, IPC streams in both modes. The last two functions get from a stream to the descriptor or
// connection behind it.
IpcIoEntry ipc_io_table[IPC_IO_TABLE_SIZE];
int ipc_io_count = 0;
int ipc_select_mode = 0;
al_stream* ipc_last_stream = nullptr;
int ipc_last_object = -1;

namespace {

const char category[] = "IPC";

IpcIoEntry* find(int kind, int object, const al_stream* stream) {
    for (int i = 0; i < ipc_io_count; ++i) {
        IpcIoEntry* e = &ipc_io_table[i];
        // The kind is part of the key, so descriptor 5 can have an input and an output entry at
        // once.
        if (e->kind == kind && (kind == IPC_IO_STREAM ? e->stream == stream : e->object == object)) return e;
    }
    return nullptr;
}

// The entry of the object of that kind, else the first free entry below
// the count, else a new one; the process ends when the table is full.
IpcIoEntry* take_entry(int kind, int object, al_stream* stream, const char* caller) {
    IpcIoEntry* e = find(kind, object, stream);
    // An entry found keeps its old fields, so callers have to set the callback and argument anew.
    if (e) return e;
    // With count 3 and entry 1 freed, the next new registration gets index 1 and the count stays
    // 3.
    for (int i = 0; i < ipc_io_count && !e; ++i)
        if (ipc_io_table[i].kind == IPC_IO_FREE) e = &ipc_io_table[i];
    if (!e) {
        if (ipc_io_count == IPC_IO_TABLE_SIZE) {
            log_mesg(__FILE__, __LINE__, category, 0, "%s() - IO table overflow, abort", caller);
            al_exit_routine();
            exit(1);
        }
        e = &ipc_io_table[ipc_io_count++];
    }
    *e = IpcIoEntry{};
    e->kind = kind;
    e->object = object;
    e->stream = stream;
    return e;
}

void add_fd(int kind, int fd, IpcObjectCallback callback, void* argument, const char* caller) {
    if (!ipc_select_mode) {
        log_mesg(__FILE__, __LINE__, category, 0, "Invalid to use %s() without calling EnableSelect()", caller);
        return;
    }
    IpcIoEntry* e = take_entry(kind, fd, nullptr, caller);
    e->callback = callback;
    e->argument = argument;
}

void remove(int kind, int object, const al_stream* stream) {
    IpcIoEntry* e = find(kind, object, stream);
    // Nothing is moved, so a callback may remove entries while ipc_select_wait walks the table by
    // index.
    if (e) e->kind = IPC_IO_FREE;
}

}  // namespace

// Wait objects registered earlier stay in the table, but ipc_select_wait does not look at them.
void EnableSelect(void) { ipc_select_mode = 1; }
int IpcSelectEnabled(void) { return ipc_select_mode; }

void IpcAddInputStream(al_stream* stream, IpcStreamCallback callback, void* argument) {
    // The flag matters later: ipc_stream_descriptor takes the cookie of such a stream as an
    // IpcConnection.
    if (!stream || !(stream->flags & AL_S_IPC)) {
        log_mesg(__FILE__, __LINE__, category, 0, "IpcAddInputStream() called for non-ipc stream");
        return;
    }
    IpcIoEntry* e = take_entry(IPC_IO_STREAM, 0, stream, "IpcAddInputStream");
    e->stream_callback = callback;
    e->argument = argument;
}

void IpcRemoveInputStream(al_stream* stream) { remove(IPC_IO_STREAM, 0, stream); }

void IpcAddInputFd(int fd, IpcObjectCallback callback, void* argument) {
    add_fd(IPC_IO_INPUT_FD, fd, callback, argument, "IpcAddInputFd");
}

void IpcAddOutputFd(int fd, IpcObjectCallback callback, void* argument) {
    add_fd(IPC_IO_OUTPUT_FD, fd, callback, argument, "IpcAddOutputFd");
}

void IpcRemoveInputFd(int fd) {
    // The select record holds the descriptor separately, so freeing the table entry alone would
    // not take it out.
    if (al_select_sets_current()) al_fd_remove_read(fd);
    remove(IPC_IO_INPUT_FD, fd, nullptr);
}

void IpcRemoveOutputFd(int fd) {
    if (al_select_sets_current()) al_fd_remove_write(fd);
    remove(IPC_IO_OUTPUT_FD, fd, nullptr);
}

void IpcAddObject(int handle, IpcObjectCallback callback, void* argument) {
    if (ipc_select_mode) {
        log_mesg(__FILE__, __LINE__, category, 0, "Invalid to use IpcAddObject() after calling EnableSelect()");
        return;
    }
    if (handle == -1) return;
    IpcIoEntry* e = take_entry(IPC_IO_OBJECT, handle, nullptr, "IpcAddObject");
    e->callback = callback;
    e->argument = argument;
    // A test belongs to one registration, so IpcSetReadyTest has to be called after this, not
    // before.
    e->ready_test = nullptr;
}

void IpcAddEvent(int handle, IpcObjectCallback callback, void* argument) {
    IpcAddObject(handle, callback, argument);
}

void IpcSetReadyTest(int handle, IpcReadyTest test) {
    IpcIoEntry* e = find(IPC_IO_OBJECT, handle, nullptr);
    if (e) e->ready_test = test;
}

void IpcRemoveObject(int handle) { remove(IPC_IO_OBJECT, handle, nullptr); }

void IpcRemoveEvent(int handle) {
    // Does nothing in select mode, unlike IpcRemoveObject, which works in both modes.
    if (!ipc_select_mode) remove(IPC_IO_OBJECT, handle, nullptr);
}

void IpcClearTable(void) {
    for (int i = 0; i < ipc_io_count; ++i) ipc_io_table[i].kind = IPC_IO_FREE;
}

const IpcIoEntry* IpcFindObject(int handle) { return find(IPC_IO_OBJECT, handle, nullptr); }

int IpcTableCount(void) { return ipc_io_count; }

int ipc_stream_descriptor(const al_stream* s) {
    // Tested before the cookie is used, as for these streams it is read neither as a descriptor
    // nor as a connection.
    if (s->flags & (AL_S_MEM | AL_S_REMOTE | AL_S_OTHER)) return -1;
    if (s->flags & AL_S_IPC) return ipc_conn_descriptor(reinterpret_cast<const IpcConnection*>(s->cookie));
    // For the remaining streams the cookie is the descriptor number itself.
    return static_cast<int>(s->cookie);
}

IpcConnection* ipc_stream_pipe(const al_stream* s) {
    if ((s->flags & (AL_S_MEM | AL_S_REMOTE | AL_S_OTHER)) || !(s->flags & AL_S_IPC)) return nullptr;
    auto* conn = reinterpret_cast<IpcConnection*>(s->cookie);
    // Null also when the stream has no connection or one that is neither socket nor pipe.
    return conn && (conn->flags & (IPC_SOCKET | IPC_PIPE)) ? conn : nullptr;
}
