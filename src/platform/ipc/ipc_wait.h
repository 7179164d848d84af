// The process-wide IO table of the wait loop: inputs registered with a
// callback that the loop runs when the input is ready. Here a wait object
// (kind 4) is a pollable descriptor (a listening socket, an eventfd).
//
// Only the registration of wait objects is here so far; the wait loop
// itself (ipc_wait) and the other kinds come with it.
#pragma once

#include <cstdint>

enum {
    IPC_IO_FREE = 0,
    IPC_IO_STREAM = 1,     // an IPC stream
    IPC_IO_INPUT_FD = 2,   // a descriptor, ready when readable
    IPC_IO_OUTPUT_FD = 3,  // a descriptor, ready when writable
    IPC_IO_OBJECT = 4,     // a wait object
    IPC_IO_TABLE_SIZE = 256,
};

// Called as callback(object, argument) when the entry is ready.
typedef void (*IpcObjectCallback)(int object, void* argument);
// Kind 4 only: asked before a wait; true counts the entry as ready.
typedef int (*IpcReadyTest)(int object, void* argument);

// One entry of the IO table.
struct IpcIoEntry {
    int32_t kind;                // IPC_IO_*; IPC_IO_FREE for a free entry
    IpcObjectCallback callback;  // run when the entry is ready
    int object;                  // the descriptor (kinds 2 to 4)
    IpcReadyTest ready_test;     // kind 4: optional; registration clears it
    void* argument;              // passed to the callback and the ready test
};

// Registers a wait object (kind 4). The same object again only replaces
// its callback and argument (and clears the ready test); -1 is ignored. A
// 257th entry logs the overflow, runs the exit routine and ends the
// process with status 0.
void IpcAddObject(int handle, IpcObjectCallback callback, void* argument);
// Frees the kind-4 entry of handle, if any.
void IpcRemoveObject(int handle);
// The kind-4 entry of handle, or NULL.
const IpcIoEntry* IpcFindObject(int handle);
