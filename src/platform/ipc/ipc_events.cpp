// The wait loop's events (object mode only) and its stop signals.
#include "platform/host/event_fd.h"
#include "platform/host/stop_signal.h"
#include "platform/ipc/ipc_internal.h"

int IpcCreateEvent(void) { return ipc_select_mode ? -1 : host_event_create(); }

int IpcSetEvent(int handle) { return host_event_set(handle) == 0 ? 1 : 0; }

int IpcCloseEvent(int handle) {
    if (ipc_select_mode) return 1;
    return host_event_close(handle) == 0 ? 1 : 0;
}

int IpcStopOnSignal(int sig) { return host_stop_on_signal(sig); }
int IpcStopRequested(void) { return host_stop_signal(); }
