// The last explode path, which never keeps a credential part.
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/path/path.h"

namespace {
char last_path[EXPLODE_PATH_SIZE];
}  // namespace

int set_last_explode_path(const char* path) {
    if (!path) path = "";
    // A credential form keeps only the name after its last at sign.
    if (*path == ':') {
        if (const char* at = strrchr(path, '@')) path = at + 1;
    }
    size_t n = strlen(path);
    if (n >= sizeof last_path) {
        last_path[0] = 0;
        al_set_error(ENAMETOOLONG);
        return -1;
    }
    for (size_t i = 0; i <= n; ++i) last_path[i] = path[i] == '\\' ? '/' : path[i];
    return 0;
}

void get_last_explode_path(char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = strlen(last_path);
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    memcpy(buffer, last_path, n);
    buffer[n] = 0;
}

const char* last_explode_path(void) { return last_path; }
