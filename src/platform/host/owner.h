// Objects found at a name that others may have made first (a shared memory
// object, a FIFO in a shared folder): whether one may be used as this
// user's own, and the text that names its owner when it is refused.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// What a refusal found: the object's owner and its mode bits (type and
// permissions, as st_mode holds them).
struct host_owner {
    bool refused;  // set when the object was refused
    uid_t uid;
    mode_t mode;
};

// Whether st is an object of this effective user whose permission bits are
// no wider than widest. Fills *found (refused set) when it is not.
bool host_own_object(const struct stat& st, mode_t widest, host_owner* found);

// "a FIFO", "a regular file", "a directory", "a socket", "a device" or
// "a link", after the type bits of mode.
const char* host_kind_text(mode_t mode);

// "user NAME (uid N)", or "uid N" for a user without a name, into out
// (size bytes, cut to fit). out.
const char* host_owner_text(uid_t uid, char* out, size_t size);
