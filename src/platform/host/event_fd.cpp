// The events: eventfd counters in non-blocking mode. A bitmap by descriptor
// tells the events from other descriptors (listening sockets) that the wait
// loop watches in the same way; it grows when an event is made, never
// during a wait.
#include "platform/host/event_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/host/last_error.h"

namespace {

unsigned char* event_bits = nullptr;  // bit fd set: fd is an open event
int event_bits_size = 0;              // bytes of event_bits

bool mark(int fd, bool on) {
    if (fd / 8 >= event_bits_size) {
        if (!on) return true;
        int size = event_bits_size ? event_bits_size : 64;
        while (fd / 8 >= size) size *= 2;
        auto* bits = static_cast<unsigned char*>(realloc(event_bits, static_cast<size_t>(size)));
        if (!bits) return false;
        memset(bits + event_bits_size, 0, static_cast<size_t>(size - event_bits_size));
        event_bits = bits;
        event_bits_size = size;
    }
    const unsigned char bit = static_cast<unsigned char>(1u << (fd % 8));
    if (on)
        event_bits[fd / 8] |= bit;
    else
        event_bits[fd / 8] &= static_cast<unsigned char>(~bit);
    return true;
}

}  // namespace

int host_event_create(void) {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        al_set_error(errno);
        return -1;
    }
    if (!mark(fd, true)) {
        close(fd);
        al_set_error(ENOMEM);
        return -1;
    }
    return fd;
}

int host_event_set(int event) {
    const uint64_t one = 1;
    if (write(event, &one, sizeof one) == sizeof one || errno == EAGAIN) return 0;
    al_set_error(errno);
    return -1;
}

int host_event_close(int event) {
    if (event >= 0) mark(event, false);
    if (close(event) == 0) return 0;
    al_set_error(errno);
    return -1;
}

bool host_event_is(int fd) {
    return fd >= 0 && fd / 8 < event_bits_size && (event_bits[fd / 8] >> (fd % 8) & 1);
}

void host_event_taken(int fd) {
    if (!host_event_is(fd)) return;
    uint64_t count;
    ssize_t r = read(fd, &count, sizeof count);
    (void)r;
}
