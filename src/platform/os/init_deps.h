// Services of other layers that process start-up calls.
#pragma once

#include "platform/event/event.h"  // al_affinity_skipped

// The local host name (defined by the IPC layer): 0, or -1 with an empty
// buffer.
int ipc_hostname(char* buffer, int size);
