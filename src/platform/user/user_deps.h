// Services of other layers that the user environment calls.
#pragma once

#include "platform/vmc/vmc.h"       // VMCtolower_str: the lower-case table, in place
#include "platform/vmc/vmc_init.h"  // VMCread_mbstore: the store mode

// The IPC layer: 1 when the process was given remote-start parameters.
int ipc_remote_args_set(void);
