// Services of other layers that the environment lookups call: the resource
// text, the access test by name, and the IPC layer's local host name.
#pragma once

#include "platform/res/res.h"
#include "platform/stream/sopen.h"

// The local host name: 0, or -1 with an empty buffer.
int ipc_hostname(char* buffer, int size);
