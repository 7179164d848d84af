// The process set: the part between angle brackets that a parent passes in
// the start text, else "<user>@<host>:<pid>".
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/hal_hostname.h"
#include "platform/os/hal_user.h"
#include "platform/os/init.h"
#include "platform/os/init_internal.h"
#include "platform/text/snprintf.h"

namespace {

char process_set[AL_PROCESS_SET_MAX + 1];

// The part between '<' and '>' when an '@' (else a ':') follows the '<' and
// a '>' follows that; false when there is none or it does not fit.
bool passed_process_set(const char* text) {
    const char* open = strchr(text, '<');
    if (!open) return false;
    const char* mark = strchr(open + 1, '@');
    if (!mark) mark = strchr(open + 1, ':');
    if (!mark) return false;
    const char* close = strchr(mark + 1, '>');
    if (!close) return false;
    size_t len = static_cast<size_t>(close - open - 1);
    if (len > AL_PROCESS_SET_MAX) return false;
    memcpy(process_set, open + 1, len);
    process_set[len] = 0;
    return true;
}

bool fits_host(const char* name) { return *name && strlen(name) <= AL_HOST_NAME_MAX; }

// The local host name, by its official name when the name service knows
// it; "unknown_host" when there is none that fits.
void host_name(char* out, size_t size) {
    char local[256];
    if (ipc_hostname(local, sizeof local) != 0 || !fits_host(local)) {
        al_snprintf(out, size, "%s", "unknown_host");
        return;
    }
    al_snprintf(out, size, "%s", local);
    addrinfo hints = {};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(local, nullptr, &hints, &found) == 0) {
        if (found && found->ai_canonname && fits_host(found->ai_canonname))
            al_snprintf(out, size, "%s", found->ai_canonname);
        freeaddrinfo(found);
    }
}

}  // namespace

void init_process_set(const char* start_text) {
    if (passed_process_set(start_text)) return;
    char host[AL_HOST_NAME_MAX + 1];
    host_name(host, sizeof host);
    const char* user = hal_user_name(nullptr);
    if (!user) user = "";
    int pid = static_cast<int>(getpid());
    // Without room for the user, the host and the process id still name the process.
    if (al_snprintf(process_set, sizeof process_set, "%s%s%s:%d", user, *user ? "@" : "", host, pid) < 0 &&
        al_snprintf(process_set, sizeof process_set, "%s:%d", host, pid) < 0)
        al_snprintf(process_set, sizeof process_set, "unknown_host:%d", pid);
}

const char* al_process_set(void) { return process_set; }
