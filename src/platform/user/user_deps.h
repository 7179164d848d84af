// Services of other layers that the user environment calls. Each has a weak
// stand-in in user_deps.cpp that the owning layer's definition replaces when
// it is linked into the library.
#pragma once

// The multibyte layer: lowers single-byte text in place through the
// lower-case table (stand-in: ASCII letters); the store mode, 1 classic or
// 2 UTF-T, read once from lib/vmc_mbstore<version> (stand-in: a first line
// beginning with "UTF-T" gives 2).
char* VMCtolower_str(char* text);
int VMCread_mbstore(void);

// The IPC layer: 1 when the process was given remote-start parameters
// (stand-in: 0).
int ipc_remote_args_set(void);
