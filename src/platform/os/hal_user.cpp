// hal_user_name and hal_user_name_sam over the password database.
#include "platform/os/hal_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/last_error.h"

namespace {

// Looks up the effective uid in the password database and gives its name plain or behind the
// machine's name. Both public calls go through effective_user, which only returns its error
// number; they record it with al_set_error. Calls with a NULL buffer share this array, so a later
// one overwrites an earlier result.
char user_name_buffer[HAL_USER_NAME_SIZE];

// The effective user's name into out (size bytes); 0 or an errno.
int effective_user(char* out, size_t size) {
    struct passwd pw, *found = nullptr;
    char records[16384];
    int err = getpwuid_r(geteuid(), &pw, records, sizeof records, &found);
    if (err) return err;
    if (!found) return ENOENT;
    // Equality fails too, since the terminator needs a byte: 257 bytes hold 256 characters.
    if (strlen(pw.pw_name) >= size) return ERANGE;
    strcpy(out, pw.pw_name);
    return 0;
}

}  // namespace

char* hal_user_name(char* buffer) {
    char* out = buffer ? buffer : user_name_buffer;
    int err = effective_user(out, HAL_USER_NAME_SIZE);
    if (err) {
        al_set_error(err);
        return nullptr;
    }
    return out;
}

int hal_user_name_sam(char* buffer, int32_t* size) {
    char user[HAL_USER_NAME_SIZE];
    char host[256];
    int err = effective_user(user, sizeof user);
    if (!err && gethostname(host, sizeof host) != 0) err = errno;
    if (!err) {
        // A truncated host name may come back without a terminator.
        host[sizeof host - 1] = 0;
        host[strcspn(host, ".")] = 0;
        int n = snprintf(buffer, *size > 0 ? static_cast<size_t>(*size) : 0, "%s\\%s", host, user);
        if (n >= 0 && n < *size) {
            *size = n;
            return 0;
        }
        err = ERANGE;
        // The count from snprintf leaves out the terminator: "pc\ann" needs 6 + 1 = 7.
        if (n >= 0) *size = n + 1;
    }
    if (*size > 0) buffer[0] = 0;
    al_set_error(err);
    return err;
}
