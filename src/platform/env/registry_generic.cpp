// The product's generic directory: "zelk" (or "zelkx64") below the system
// directory when that folder is usable, else the common product folder.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env/registry_internal.h"
#include "platform/host/last_error.h"
#include "platform/host/registry_host.h"
#include "platform/text/snprintf.h"

namespace {

// Finds the generic product directory by adding a suffix to the system root and testing whether
// the result can be used, with a fixed common folder as the fallback. The local and remote entry
// points differ in their host check, flags and messages, then meet in generic_dir_from_root.
// Failures give 0 and set the error code; the message is written only when the caller passes a
// buffer for it.
enum { SYSTEM_DIR_SIZE = 260 };

// suffix already includes the NUL, so kept + suffix is the full size needed.
void too_small(char* err, int err_size, int kept, int suffix, int have) {
    if (err && err_size > 0)
        al_snprintf(err, static_cast<size_t>(err_size),
                    "GetGenericZelkDirectoryEx: Buffer aBuffer too small (wanted %d + %d, have %d)",
                    kept, suffix, have);
    al_set_error(ENAMETOOLONG);
}

}  // namespace

int reg_system_root(char* buf, int size) {
    assert(buf && size > 0);
    const char* v = getenv("ZELK_SYSTEM_ROOT");
    // An empty variable counts as unset.
    if (!v || !*v) v = "/opt";
    if (al_snprintf(buf, static_cast<size_t>(size), "%s", v) < 0) {
        // Leaves an empty text, so no cut-off path can be taken for the root.
        buf[0] = 0;
        return reg_fail(ENAMETOOLONG);
    }
    return 1;
}

int generic_dir_from_root(const char* root, char* err, char* result, int result_size, int err_size,
                          int flags) {
    assert(root && result);
    // The 32-bit flag wins: with both flags set, or neither, the suffix is "/zelk".
    bool x64 = !(flags & REG_FLAG_VIEW32) && (flags & REG_FLAG_VIEW64);
    const char* suffix = x64 ? "/zelkx64" : "/zelk";
    char dir[SYSTEM_DIR_SIZE];
    int root_len = static_cast<int>(strlen(root));
    if (al_snprintf(dir, sizeof dir, "%s%s", root, suffix) < 0) {
        too_small(err, err_size, root_len, static_cast<int>(strlen(suffix)) + 1, SYSTEM_DIR_SIZE);
        return 0;
    }
    // Number of leading characters of root that go into the result; 0 drops the root altogether.
    int kept = root_len;
    // The folder must be both readable and writable, so one that exists but is read-only also
    // leads to the common folder. That one is returned without a test.
    if (access(dir, R_OK | W_OK) != 0) {
        // No drive letters here: the common folder hangs off the file
        // system's root.
        kept = 0;
        suffix = x64 ? "/Quarlen/Velt/commonx64" : "/Quarlen/Velt/commonx86";
    }
    int suffix_len = static_cast<int>(strlen(suffix));
    // "/opt" with "/zelk" needs 4 + 5 + 1 = 10 bytes; the common folder needs 0 + 23 + 1 = 24,
    // whatever the root. The check comes before any copying, so a failure leaves result untouched.
    if (kept + suffix_len + 1 > result_size) {
        too_small(err, err_size, kept, suffix_len + 1, result_size);
        return 0;
    }
    memcpy(result, root, static_cast<size_t>(kept));
    // The extra byte carries over the suffix's NUL.
    memcpy(result + kept, suffix, static_cast<size_t>(suffix_len) + 1);
    return 1;
}

int GetGenericZelkDirectoryEx(char* err, int err_size, char* result, int result_size, int flags) {
    char sys[SYSTEM_DIR_SIZE];
    if (!reg_system_root(sys, sizeof sys)) {
        if (err && err_size > 0)
            al_snprintf(err, static_cast<size_t>(err_size),
                        "GetGenericZelkDirectoryEx: GetSystemWindowsDirectory failed (last error= %d)",
                        al_last_error);
        return 0;
    }
    // Mind the order: here result and its size come before err_size, unlike in the public
    // functions.
    return generic_dir_from_root(sys, err, result, result_size, err_size, flags);
}

int GetGenericZelkDirectory(char* err, int err_size, char* result, int result_size) {
    return GetGenericZelkDirectoryEx(err, err_size, result, result_size, reg_default_flags());
}

int GetGenericZelkDirectoryOnRemoteHostEx(const char* machine, char* err, int err_size,
                                          char* result, int result_size, int flags) {
    // Only this host's registry can be reached.
    if (!host_is_this_machine(machine)) {
        // Set before the message is formatted, because the message prints al_last_error.
        al_set_error(EHOSTUNREACH);
        if (err && err_size > 0)
            al_snprintf(err, static_cast<size_t>(err_size),
                        "GetGenericZelkDirectoryOnRemoteHostEx: RegConnectRegistry ('%s') failed "
                        "(last error= %d)",
                        machine, al_last_error);
        return 0;
    }
    char sys[SYSTEM_DIR_SIZE];
    if (!reg_system_root(sys, sizeof sys)) {
        if (err && err_size > 0)
            al_snprintf(err, static_cast<size_t>(err_size),
                        "GetGenericZelkDirectoryOnRemoteHost: RegQueryValueEx ('%s') failed (last "
                        "error= %d)",
                        "SystemRoot", al_last_error);
        return 0;
    }
    return generic_dir_from_root(sys, err, result, result_size, err_size, flags);
}

int GetGenericZelkDirectoryOnRemoteHost(const char* machine, char* err, int err_size, char* result,
                                        int result_size) {
    return GetGenericZelkDirectoryOnRemoteHostEx(machine, err, err_size, result, result_size,
                                                 reg_default_flags());
}
