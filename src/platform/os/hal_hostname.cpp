// ipc_hostname: gethostname with its failure logged.
#include "platform/os/hal_hostname.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"

// Fetches the host name and treats a result without a terminator as a failure, since gethostname
// may truncate a long name silently.
int ipc_hostname(char* buffer, int size) {
    assert(buffer && size > 0);
    if (gethostname(buffer, static_cast<size_t>(size)) == 0 && memchr(buffer, 0, static_cast<size_t>(size)))
        return 0;
    // Saved first, because the logging call may change errno.
    const int err = errno;
    al_hook_log(__FILE__, __LINE__, "ipc", 0, "gethostname() and GetComputerName() failed (error %d)", err);
    buffer[0] = 0;
    al_set_error(err);
    return -1;
}
