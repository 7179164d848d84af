// Services of other layers that the user environment calls. The logger
// (log/) and the IPC layer (ipc/) stand above it and come through the hook.
#pragma once

#include "platform/hook/hook.h"
#include "platform/vmc/vmc.h"       // VMCtolower_str: the lower-case table, in place
#include "platform/vmc/vmc_init.h"  // VMCread_mbstore: the store mode

// log_set_user_field, log_set_terminal_field and log_set_suppress_state.
inline void user_log_user_field(const char* name) {
    if (al_hook.log_user_field) al_hook.log_user_field(name);
}
inline void user_log_terminal_field(const char* name) {
    if (al_hook.log_terminal_field) al_hook.log_terminal_field(name);
}
inline void user_log_suppress_state(int state) {
    if (al_hook.log_suppress_state) al_hook.log_suppress_state(state);
}

// ipc_remote_args_set: 1 when the process was given remote-start parameters.
inline int user_remote_args_set(void) { return al_hook.remote_args_set ? al_hook.remote_args_set() : 0; }
