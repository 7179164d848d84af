// The security attributes with which the layer creates its named objects
// (message pipe, lock files, shared memory). Here they carry the modes the
// objects get: open to the installation's user and group, never to others.
#pragma once

#include <cstdint>

// What a named object's creator applies.
struct win_security_descriptor {
    uint32_t revision;   // 1
    uint32_t file_mode;  // 0660: sockets, lock files, shared-memory objects
    uint32_t dir_mode;   // 0770: the directories that hold them
};

struct win_security_attributes {
    uint32_t length;                      // sizeof(win_security_attributes)
    win_security_descriptor* descriptor;  // the descriptor filled beside it
    int32_t inherit;                      // 0: not inherited by child processes
};

// Fills both records: 1, or 0 for a null argument.
int WinSecurityAllowAll(win_security_attributes* attributes, win_security_descriptor* descriptor);
