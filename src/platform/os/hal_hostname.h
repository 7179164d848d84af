// The system's host name.
#pragma once

// The system's host name into buffer: 0, or -1 (logged) with it empty.
int ipc_hostname(char* buffer, int size);
