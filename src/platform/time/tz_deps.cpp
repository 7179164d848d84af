// Stand-in for the zone-file reader of tz_deps.h: zone files read as plain
// local paths through a descriptor stream. Weak, so the stream layer's own
// opener can take its place.
#include "platform/time/tz_deps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/stream/stream.h"

__attribute__((weak)) int32_t tz_read_zone_file(const char* path, void* buffer, int32_t size) {
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        al_set_error(errno);
        return -1;
    }
    // Unbuffered: the caller's buffer takes the bytes directly.
    al_stream* s = sfdopen_flags(0, fd, "rb", nullptr);
    if (!s) {
        ::close(fd);
        return -1;
    }
    int32_t got = sread(s, buffer, size);
    if (sclose(s) != 0) return -1;
    return got;
}
