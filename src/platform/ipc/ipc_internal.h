// What the IO table shares with the wait loop inside the layer.
#pragma once

#include "platform/ipc/ipc_wait.h"

// The table and its count (the high-water mark).
extern IpcIoEntry ipc_io_table[IPC_IO_TABLE_SIZE];
extern int ipc_io_count;
// 1 in select mode.
extern int ipc_select_mode;
// What ended the last object-mode wait: the stream of a kind-1 entry, the
// object of a kind-4 entry (-1: none); cleared before every wait.
extern al_stream* ipc_last_stream;
extern int ipc_last_object;

// The descriptor the loop waits on for a stream: -1 for memory, remote and
// other streams and for IPC streams that are not of the socket or pipe
// transport; the connection's read descriptor for the others; the cookie
// of a plain descriptor stream.
int ipc_stream_descriptor(const al_stream* s);
// The connection of an IPC stream of the socket or pipe transport, else
// null.
IpcConnection* ipc_stream_pipe(const al_stream* s);

// The select-mode wait of ipc_wait (same time-out and result).
int ipc_select_wait(long long timeout);
