// The IO wait loop and its process-wide IO table: inputs registered with a
// callback that the loop runs when the input is ready. Every wait is one
// poll. In object mode (the default) the loop waits on wait objects (kind
// 4: pollable descriptors such as events and listening sockets) and on the
// IPC streams' connections; EnableSelect switches the process for good to
// select mode, which waits on descriptors (kinds 2 and 3) and streams
// through the select record of hal_select_sets.h.
#pragma once

#include <sys/uio.h>

#include <cstdint>

#include "platform/os/hal_select_sets.h"

struct al_stream;
struct IpcConnection;

enum {
    IPC_IO_FREE = 0,
    IPC_IO_STREAM = 1,     // an IPC stream
    IPC_IO_INPUT_FD = 2,   // a descriptor, ready when readable
    IPC_IO_OUTPUT_FD = 3,  // a descriptor, ready when writable
    IPC_IO_OBJECT = 4,     // a wait object
    IPC_IO_TABLE_SIZE = 256,
    IPC_WAIT_OBJECTS_MAX = 64,  // objects one object-mode wait can watch
};

// Called as callback(object, argument) when the entry is ready.
typedef void (*IpcObjectCallback)(int object, void* argument);
// A stream entry's callback.
typedef void (*IpcStreamCallback)(al_stream* stream, void* argument);
// Kind 4 only: asked before a wait; true counts the entry as ready.
typedef int (*IpcReadyTest)(int object, void* argument);
// The select hooks: the record to select on, and what is told after each
// successful select.
typedef AlSelectSets* (*IpcFdSetProvider)(void);
typedef void (*IpcFdSetNotifier)(AlSelectSets* sets);

// One entry of the IO table.
struct IpcIoEntry {
    int32_t kind;                // IPC_IO_*; IPC_IO_FREE for a free entry
    IpcObjectCallback callback;  // kinds 2 to 4: run when the entry is ready
    IpcStreamCallback stream_callback;  // kind 1
    int object;                  // the descriptor (kinds 2 to 4)
    al_stream* stream;           // kind 1
    IpcReadyTest ready_test;     // kind 4: optional; registration clears it
    void* argument;              // passed to the callback and the ready test
};

// --- the table ---------------------------------------------------------------
// An object is registered at most once per kind: again only replaces the
// callback and argument (and clears a kind-4 ready test). Removal frees the
// entry; free entries below the count are reused. When all 256 are in use
// a registration logs "<operation>() - IO table overflow, abort", runs the
// exit routine and ends the process with status 1.

// Select mode for the rest of the process.
void EnableSelect(void);
int IpcSelectEnabled(void);

// Registers an IPC stream (flag AL_S_IPC; others are refused, logged).
void IpcAddInputStream(al_stream* stream, IpcStreamCallback callback, void* argument);
void IpcRemoveInputStream(al_stream* stream);
// Select mode only (logged misuse otherwise).
void IpcAddInputFd(int fd, IpcObjectCallback callback, void* argument);
void IpcAddOutputFd(int fd, IpcObjectCallback callback, void* argument);
// Also take the descriptor out of the current select record's registered
// set.
void IpcRemoveInputFd(int fd);
void IpcRemoveOutputFd(int fd);
// Object mode only (logged misuse otherwise); -1 is ignored.
void IpcAddObject(int handle, IpcObjectCallback callback, void* argument);
void IpcAddEvent(int handle, IpcObjectCallback callback, void* argument);
// Sets the ready test of handle's kind-4 entry (none when not registered).
void IpcSetReadyTest(int handle, IpcReadyTest test);
void IpcRemoveObject(int handle);
// Object mode only.
void IpcRemoveEvent(int handle);
// Frees every entry.
void IpcClearTable(void);
// The kind-4 entry of handle, or NULL.
const IpcIoEntry* IpcFindObject(int handle);
// Entries in use or freed, the high-water mark.
int IpcTableCount(void);

// --- events (object mode) ----------------------------------------------------
// A new auto-reset event, not signalled; -1 (INVALID_HANDLE_VALUE) in select
// mode or on failure.
int IpcCreateEvent(void);
// Signals it: 1 (0 on failure).
int IpcSetEvent(int handle);
// Closes it: 1, or 0 on failure; select mode: 1.
int IpcCloseEvent(int handle);

// --- select mode ---------------------------------------------------------------
// Both hooks must be set for either to be used.
void IpcSetFdSetProvider(IpcFdSetProvider provider);
void IpcSetFdSetNotifier(IpcFdSetNotifier notifier);
// Whether fd is in the ready read (write) set of the last select's record.
int IpcFdReadable(int fd);
int IpcFdWritable(int fd);
// One select over the current record (al_select_sets_current, else the
// process's own): timeout in microseconds (-1 none, 0 a look). The count of
// ready memberships, 0 on time-out, -1 on failure (logged).
int al_select(long long timeout);

// --- waiting ---------------------------------------------------------------------
// Whether the stream can be read without waiting.
int IpcStreamReady(al_stream* stream);
// Whether handle is the last signalled object (the kind-4 object whose
// readiness ended the last object-mode wait).
int IpcObjectSignalled(int handle);

// The wait loop. Entries that already hold data run first, without a wait;
// otherwise one wait of at most timeout microseconds (-1: no limit, 0: a
// look), shortened to the next timer's expiry, then the due timers run.
// Returns the number of ready entries whose callbacks ran, 0 on time-out,
// -1 on failure (logged) or when a stop signal was marked (errno EINTR, see
// IpcStopOnSignal); a completed object-mode wait returns the position of
// the signalled entry among the waited objects plus 1.
int ipc_wait(long long timeout);

// Makes sig end the loop: its handler only marks the stop, and every
// ipc_wait from then on returns -1 with errno EINTR at once, so that the
// loop's caller does the work of stopping. 0, or -1 with errno.
int IpcStopOnSignal(int sig);
// The signal that marked the stop, or 0.
int IpcStopRequested(void);

// --- pipe connections ----------------------------------------------------------
// The read and write functions of pipe and socket connections in object
// mode. Reads: the bytes copied, 0 at the end of input, -1 on failure
// (a peer that has gone: no message, last error 0). Writes the whole
// block: its length or -1.
int32_t ipc_pipe_read(IpcConnection* conn, void* buffer, int32_t size);
int32_t ipc_pipe_write(IpcConnection* conn, const void* data, int32_t length);
// The parts one after the other, in as few writes as the descriptor takes:
// their whole length or -1.
int32_t ipc_pipe_writev(IpcConnection* conn, const iovec* parts, int count);
// Starts a read when none is outstanding and the buffer is empty: 1 when it
// brought data (or data is buffered), 0 while it is outstanding, -1 when it
// failed or the input ended (the peer has gone).
int ipc_pipe_start_read(IpcConnection* conn);
// Completes an outstanding read whose descriptor the wait found readable,
// without waiting: the stream's reader then takes the bytes from the
// buffer.
void ipc_pipe_complete_read(IpcConnection* conn);
