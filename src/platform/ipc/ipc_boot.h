// The logon that precedes a remote start: the logon data of the attach
// (from the name or the remote information), then remote execution, the
// login daemon or an SSPI login, each of which leaves a connection on which
// the boot program runs.
#pragma once

#include "platform/ipc/ipc.h"

// What the boot handshake sends on about the logon.
struct IpcBootLogon {
    char user[IPC_DOMAIN_USER_SIZE];  // the remote user (domain user when set)
    char root[IPC_ROOT_SIZE];         // the remote installation root
    char boot[IPC_ROOT_SIZE + 64];    // the boot program's path
    int remote_flag1;
    int remote_flag2;
};

// Logs on to record's host and starts its boot program: the connected
// socket, or -1 (logged, error class set).
int ipc_boot_logon(const IpcAttachRecord* record, IpcBootLogon* logon);

// Writes text and its NUL: 0 or -1.
int ipc_put_text(al_stream* s, const char* text);
