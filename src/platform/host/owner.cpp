// host_own_object and host_owner_text: the ownership test for objects found
// at a shared name, and the owner's name for the refusal.
#include "platform/host/owner.h"

#include <pwd.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>

// Decides whether a found object may be used as the user's own, and supplies the words for a
// refusal. host_own_object wants the effective user as owner and no mode bit outside widest: with
// 0600, a mode of 0640 leaves 0040 and is refused. *found is written only on refusal.
bool host_own_object(const struct stat& st, mode_t widest, host_owner* found) {
    bool own = st.st_uid == geteuid() && (st.st_mode & 07777 & ~widest) == 0;
    if (!own && found) *found = host_owner{true, st.st_uid, st.st_mode};
    return own;
}

const char* host_owner_text(uid_t uid, char* out, size_t size) {
    assert(out && size > 0);
    struct passwd pw, *entry = nullptr;
    char records[4096];
    // An unknown user can give 0 with a null entry, so both are tested.
    if (getpwuid_r(uid, &pw, records, sizeof records, &entry) == 0 && entry)
        snprintf(out, size, "user %s (uid %u)", entry->pw_name, static_cast<unsigned>(uid));
    else
        snprintf(out, size, "uid %u", static_cast<unsigned>(uid));
    return out;
}

const char* host_kind_text(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a link";
    return "a device";
}
