// Texts of the system-information request: the operating system, its
// version, the host's address and version fields of the build.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/env/env.h"
#include "platform/os/version.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/snprintf.h"

namespace {

// Fills the caller's 256-byte buffers with short texts about the system and the build. Fixed and
// looked-up texts go through copy_bounded, which cuts at 255 characters and turns null into an
// empty text. Build fields go through version_field, which leaves the buffer alone rather than
// cutting.
char* copy_bounded(char* buffer, const char* text) {
    al_snprintf(buffer, SYSINFO_BUFFER_SIZE, "%.255s", text ? text : "");
    return buffer;
}

// A version field replaces the buffer only when it is not empty and fits.
char* version_field(char* buffer, int position) {
    const char* v = get_version_field("unknown", position, position);
    if (v && *v && strlen(v) < SYSINFO_BUFFER_SIZE) strcpy(buffer, v);
    return buffer;
}

}  // namespace

char* sysinfo_os_name(char* buffer) { return copy_bounded(buffer, "Linux"); }

char* sysinfo_os_version(char* buffer) { return copy_bounded(buffer, windows_version_name()); }

char* sysinfo_host_ip(char* buffer) {
    const char* name = get_hostname();
    if (!name || !*name) return nullptr;
    struct addrinfo hints = {};
    // Restricting the look-up to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return nullptr;
    char text[INET_ADDRSTRLEN];
    const char* ok = inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr, text,
                               sizeof text);
    // The address is already text in a local array, so the list can go before the result is
    // checked; the caller's buffer is written only after success.
    freeaddrinfo(res);
    if (!ok) return nullptr;
    return copy_bounded(buffer, text);
}

char* sysinfo_version_field4(char* buffer) { return version_field(buffer, 4); }

char* sysinfo_version_field7(char* buffer) { return version_field(buffer, 7); }

char* sysinfo_release(char* buffer) { return version_field(buffer, 100); }

char* sysinfo_port_id(char* buffer) { return version_field(buffer, 0); }

char* sysinfo_empty(char* buffer) {
    buffer[0] = 0;
    return buffer;
}
