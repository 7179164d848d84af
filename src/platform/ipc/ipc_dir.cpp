// The in-process transport (not built yet): a driver library loaded into
// this process.
#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"

int ipc_dir_in_use(void) { return 0; }

int ipc_dir_attach(IpcAttachRecord* record, al_stream**) {
    log_mesg(__FILE__, __LINE__, "ipc", 0, "%s: Protocol -%o- not supported", record->name,
             static_cast<unsigned>(record->flags));
    return -1;
}

int ipc_dir_server_init(al_stream**, int32_t flags) {
    log_mesg(__FILE__, __LINE__, "ipc", 0, "%s: Protocol -%o- not supported", "", static_cast<unsigned>(flags));
    return -1;
}
