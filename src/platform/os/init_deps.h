// Services of other layers that process start-up calls. The host name has a
// weak stand-in that the owning layer's definition replaces.
#pragma once

#include "platform/event/event.h"  // al_affinity_skipped

// The local host name (IPC layer; a stand-in lives with the environment
// lookups): 0, or -1 with an empty buffer.
int ipc_hostname(char* buffer, int size);
