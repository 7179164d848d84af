// Host addresses and names for trace records: the local host's IPv4
// address (cached), forward look-ups, and a reverse look-up that keeps the
// last answer.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/env/env.h"
#include "platform/text/snprintf.h"
#include "platform/trace/trace_internal.h"

namespace {

// Turns names into IPv4 addresses and back, keeping addresses in network order throughout so that
// they can be copied into a record as they are. The local address is worked out once and then
// served from process-wide state, while the reverse look-up remembers a single address with its
// name.
uint32_t local_address;  // network order; 0 until asked
uint32_t last_address;
char last_name[NI_MAXHOST];

uint32_t lookup(const char* name) {
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
    uint32_t a = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return a;
}

}  // namespace

uint32_t krev_host_address(void) {
    if (local_address == 0) {
        const char* name = get_hostname();
        uint32_t a = name && *name ? lookup(name) : 0;
        // The loopback fallback is cached as well, so a failed look-up is not repeated.
        local_address = a ? a : htonl(INADDR_LOOPBACK);
    }
    return local_address;
}

uint32_t krev_resolve(const char* name) {
    if (!name || !*name) return krev_host_address();
    return lookup(name);
}

const char* krev_host_name(uint32_t address, char* buffer, int size) {
    if (!buffer || size <= 0) return buffer;
    // The name is tested too: address 0 equals the initial last_address before any look-up has
    // filled last_name.
    if (address != last_address || !*last_name) {
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = address;
        // NI_NAMEREQD makes an address without a name fail instead of yielding its digits.
        if (getnameinfo(reinterpret_cast<struct sockaddr*>(&sa), sizeof sa, last_name, sizeof last_name, nullptr,
                        0, NI_NAMEREQD) != 0)
            strcpy(last_name, "unknown");
        last_address = address;
    }
    al_snprintf(buffer, (size_t)size, "%s", last_name);
    return buffer;
}
