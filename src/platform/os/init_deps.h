// Services of other layers that process start-up calls. Each has a weak
// stand-in that the owning layer's definition replaces.
#pragma once

// The local host name (IPC layer; a stand-in lives with the environment
// lookups): 0, or -1 with an empty buffer.
int ipc_hostname(char* buffer, int size);

// 1 when the event channel's al_skip_affinity was called, else 0. The
// stand-in answers 0.
int al_affinity_skipped(void);
