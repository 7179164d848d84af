// The IO table: registration of wait objects. Free entries below the count
// are reused; the count (the high-water mark) never decreases.
#include "platform/ipc/ipc_wait.h"

#include <cstdlib>

#include "platform/log/log.h"
#include "platform/os/exit_handlers.h"

namespace {

IpcIoEntry io_table[IPC_IO_TABLE_SIZE];
int io_count = 0;

IpcIoEntry* find(int kind, int object) {
    for (int i = 0; i < io_count; ++i) {
        if (io_table[i].kind == kind && io_table[i].object == object) return &io_table[i];
    }
    return nullptr;
}

// The first free entry below the count, else a new one; the process ends
// when the table is full.
IpcIoEntry* take_entry(const char* caller) {
    for (int i = 0; i < io_count; ++i) {
        if (io_table[i].kind == IPC_IO_FREE) return &io_table[i];
    }
    if (io_count == IPC_IO_TABLE_SIZE) {
        log_mesg(__FILE__, __LINE__, "IPC", 0, "%s() - IO table overflow, abort", caller);
        al_exit_routine();
        exit(0);
    }
    return &io_table[io_count++];
}

}  // namespace

void IpcAddObject(int handle, IpcObjectCallback callback, void* argument) {
    if (handle == -1) return;
    IpcIoEntry* e = find(IPC_IO_OBJECT, handle);
    if (!e) {
        e = take_entry("IpcAddObject");
        e->kind = IPC_IO_OBJECT;
        e->object = handle;
    }
    e->callback = callback;
    e->argument = argument;
    e->ready_test = nullptr;
}

void IpcRemoveObject(int handle) {
    IpcIoEntry* e = find(IPC_IO_OBJECT, handle);
    if (e) e->kind = IPC_IO_FREE;
}

const IpcIoEntry* IpcFindObject(int handle) { return find(IPC_IO_OBJECT, handle); }
