// Finds the peer socket of a loopback connection in /proc/net/tcp: its
// local address is our remote one and the other way round; the table names
// its owner.
#include "platform/host/tcp_peer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/last_error.h"

namespace {

// An address as the table writes it: the address word as stored, the port
// in host order, both in hexadecimal.
void table_form(const sockaddr_in* a, char* out, size_t size) {
    snprintf(out, size, "%08X:%04X", static_cast<unsigned>(a->sin_addr.s_addr),
                static_cast<unsigned>(ntohs(a->sin_port)));
}

}  // namespace

int host_tcp_peer_uid(int fd, uid_t* uid) {
    sockaddr_in self, peer;
    socklen_t len = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0 || self.sin_family != AF_INET) {
        al_set_error(errno ? errno : EINVAL);
        return -1;
    }
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        al_set_error(errno);
        return -1;
    }
    char want_local[16], want_remote[16];
    table_form(&peer, want_local, sizeof want_local);
    table_form(&self, want_remote, sizeof want_remote);
    FILE* f = fopen("/proc/net/tcp", "re");
    if (!f) {
        al_set_error(errno);
        return -1;
    }
    char line[512];
    int found = -1;
    while (found < 0 && fgets(line, sizeof line, f)) {
        char local[64], remote[64];
        unsigned long owner;
        if (sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %lu", local, remote, &owner) != 3) continue;
        if (strcmp(local, want_local) == 0 && strcmp(remote, want_remote) == 0) {
            *uid = static_cast<uid_t>(owner);
            found = 0;
        }
    }
    fclose(f);
    if (found != 0) al_set_error(ENOENT);
    return found;
}
