// File tests and plain file operations: HAL_access_ex, hal_is_dir, hal_rmdir,
// hal_unlink, hal_chmod, hal_access.
#include "platform/os/hal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/hook/hook.h"

namespace {

// Result of a system call in the layer's convention.
int host_result(int rc) {
    if (rc == 0) return 0;
    al_set_error(errno);
    return -1;
}

}  // namespace

int HAL_access_ex(int compat_flag, const char* path, int mode) {
    int bits = mode & (W_OK | R_OK);
    switch (compat_flag) {
    case HAL_ACCESS_RUNTIME:
        return host_result(access(path, bits));
    case HAL_ACCESS_OPEN:
        // Whether an open for these rights would be granted, for files and
        // directories alike.
        return host_result(faccessat(AT_FDCWD, path, bits, AT_EACCESS));
    default:
        al_hook_log(__FILE__, __LINE__, "HAL_access_ex", 0, "No valid HAL compat flag specified.");
        al_set_error(EINVAL);
        return -1;
    }
}

int hal_is_dir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int hal_rmdir(const char* path) { return host_result(rmdir(path)); }

int hal_unlink(const char* path) { return host_result(unlink(path)); }

int hal_chmod(const char* path, int mode) {
    return host_result(chmod(path, static_cast<mode_t>(mode & 07777)));
}

int hal_access(const char* path, int mode) { return host_result(access(path, mode & (W_OK | R_OK))); }
