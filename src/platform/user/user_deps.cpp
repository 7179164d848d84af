// Weak stand-in for the remote-start test that the user environment uses.
#include "platform/user/user_deps.h"

__attribute__((weak)) int ipc_remote_args_set(void) { return 0; }
