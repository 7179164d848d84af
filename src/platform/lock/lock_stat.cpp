// al_stat: the run-time library's stat with the layer's error reporting.
#include <sys/stat.h>

#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/lock/lock.h"

int al_stat(const char* path, struct stat* buffer) {
    int r = ::stat(path, buffer);
    if (r != 0) al_set_error(errno);
    return r;
}
