// Stand-ins for the services of other layers that the streams call (see
// stream_deps.h): plain close, ${NAME} from the environment, no IPC
// descriptors. Weak, so the layers' own definitions take their place.
#include "platform/stream/stream_deps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/host/last_error.h"

__attribute__((weak)) int close_fd(int fd) {
    int r = ::close(fd);
    if (r != 0) al_set_error(errno);
    return r;
}

__attribute__((weak)) int expand_path_vars(char* out, const char* text, int flags) {
    size_t n = 0;
    auto put = [&](const char* p, size_t k) {
        if (n + k >= PATH_EXPAND_MAX) return false;
        memcpy(out + n, p, k);
        n += k;
        return true;
    };
    bool ok = true;
    for (const char* p = text; *p && ok;) {
        if (p[0] == '$' && p[1] == '$') {
            char pid[24];
            int k = snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
            ok = put(pid, static_cast<size_t>(k));
            p += 2;
        } else if (p[0] == '$' && p[1] == '{') {
            const char* end = strchr(p + 2, '}');
            if (!end) {
                ok = false;
                break;
            }
            char name[256];
            size_t len = static_cast<size_t>(end - (p + 2));
            if (len >= sizeof name) {
                ok = false;
                break;
            }
            memcpy(name, p + 2, len);
            name[len] = 0;
            const char* value = getenv(name);
            if (!value && !(flags & 2)) {
                ok = false;
                break;
            }
            if (value) ok = put(value, strlen(value));
            p = end + 1;
        } else {
            ok = put(p, 1);
            ++p;
        }
    }
    out[n] = 0;
    return ok ? 1 : 0;
}

__attribute__((weak)) int ipc_conn_fileno(const al_stream*) { return -1; }
