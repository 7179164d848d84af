// Weak stand-ins for the resource text, the host name and the access test
// of other layers, and the local opener of installation files.
#include "platform/env/env_deps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/env/env_internal.h"
#include "platform/host/last_error.h"
#include "platform/stream/stream.h"

__attribute__((weak)) int resource_to_text(char* buffer, const char* name) {
    (void)name;
    if (buffer) buffer[0] = 0;
    return -1;
}

__attribute__((weak)) int ipc_hostname(char* buffer, int size) {
    assert(buffer && size > 0);
    if (gethostname(buffer, static_cast<size_t>(size)) != 0 || !memchr(buffer, 0, static_cast<size_t>(size))) {
        buffer[0] = 0;
        return -1;
    }
    return 0;
}

__attribute__((weak)) int stream_access(const char* name, int mode) {
    int how = (mode & 4 ? R_OK : 0) | (mode & 2 ? W_OK : 0) | (mode & 1 ? X_OK : 0);
    if (access(name, how ? how : F_OK) != 0) {
        al_set_error(errno);
        return -1;
    }
    return 0;
}

al_stream* env_open_local(const char* path, const char* mode) {
    assert(path && mode);
    const stream_open_mode* m = stream_find_mode(mode);
    if (!m || !*m->mode) {
        al_set_error(EINVAL);
        return nullptr;
    }
    int fd = open(path, open_flags_to_crt(m->open_flags) | O_CLOEXEC, 0660);
    if (fd < 0) {
        al_set_error(errno);
        return nullptr;
    }
    al_stream* s = sfdopen(fd, mode);
    if (!s) {
        int err = errno ? errno : ENOMEM;
        close(fd);
        al_set_error(err);
    }
    return s;
}

al_stream* env_open_names(const char* names, const char* mode) {
    assert(names && mode);
    static const char var[] = "${QHV}";
    int err = ENOENT;
    const char* p = names;
    std::string name;
    while (env_next_piece(&p, ';', &name)) {
        if (name.empty() || name.find('!') != std::string::npos) continue;  // remote: not here
        size_t at = name.find(var);
        if (at != std::string::npos) {
            const char* root = get_qhv_dir();
            if (!*root) continue;  // no root to put in
            name.replace(at, sizeof var - 1, root);
        }
        if (al_stream* s = env_open_local(name.c_str(), mode)) return s;
        err = errno;
    }
    al_set_error(err);
    return nullptr;
}
