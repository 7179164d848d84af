// The in-process transport's buffer operations, its hooks and the table of
// shared-memory entry points handed to a driver library.
#pragma once

#include "platform/shm/shm.h"

#include <cstdint>

#include "platform/ipc/ipc_conn.h"

enum {
    IPC_DIR_CHUNKS = 1024,      // chunks of the byte queue
    IPC_DIR_CHUNK_SIZE = 4096,
    IPC_SHM_COMBO_ENTRIES = 15,
};

typedef int32_t (*IpcDirReadFn)(IpcConnection* conn, void* buffer, int32_t size);
typedef int32_t (*IpcDirWriteFn)(IpcConnection* conn, const void* data, int32_t length);
typedef int (*IpcDirCloseFn)(IpcConnection* conn);
typedef void (*IpcDirResetFn)(void);
// Copies count bytes from source at offset into destination (pending input).
typedef void (*IpcDirCopyFn)(void* destination, const void* source, int32_t offset, int32_t count);

// The 15 shared-memory entry points handed to a driver library: the shared
// memory module's table (AlShmComboTable, platform/shm/shm.h).
AlShmComboTable al_shm_combo_table(void);

// Appends to the queue; moving past the last chunk logs "Buffer overflow in
// combined Zshell/driver." and aborts the process.
void dir_fd_write(const void* data, int32_t length);
// Pending input first, then data: length.
int32_t ipc_dir_write(IpcConnection* conn, const void* data, int32_t length);
// What is there, never waiting: at most size bytes, 0 when nothing is.
int32_t ipc_dir_read(IpcConnection* conn, void* buffer, int32_t size);
// The close callback; the library is given up when its second stream closes.
int ipc_dir_close(IpcConnection* conn);
void ipc_dir_reset_error(void);
// Bytes in the queue.
int32_t ipc_dir_unread(void);

// Installs the driver side's buffer operations and marks the process as
// running in-process.
void ipc_dir_set_hooks(IpcDirReadFn read, IpcDirWriteFn write, IpcDirCloseFn close, IpcDirCloseFn final_close);
int ipc_dir_active(void);
