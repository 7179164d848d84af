// Path texts: absolute and drive tests, separators, the file part and the
// directory part. Both '/' and '\' count as separators here.
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/path/path.h"

namespace {

char dir_name_buffer[DIR_NAME_SIZE];

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

int is_absolute_path(const char* path) {
    if (!path || !*path) return 0;
    if (is_sep(path[0])) return 1;
    return path[1] == ':' && is_sep(path[2]) ? 1 : 0;
}

bool is_drive_path(const char* path) {
    return path && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && is_sep(path[2]);
}

const char* first_path_separator(const char* path) {
    if (!path) return nullptr;
    const char* p = strpbrk(path, "/\\");
    return p;
}

const char* last_separator_upto(const char* path, int index) {
    if (!path) return nullptr;
    size_t len = strlen(path);
    size_t end = index < 0 || static_cast<size_t>(index) >= len ? len : static_cast<size_t>(index) + 1;
    for (size_t i = end; i > 0; --i) {
        if (is_sep(path[i - 1])) return path + i - 1;
    }
    return nullptr;
}

const char* last_separator(const char* path) { return last_separator_upto(path, -1); }

const char* base_name(const char* path) {
    if (!path) return nullptr;
    if (const char* bang = strchr(path, '!')) path = bang + 1;
    const char* sep = last_separator(path);
    return sep ? sep + 1 : path;
}

char* dir_name(char* out, const char* path, int size) {
    if (!out) {
        out = dir_name_buffer;
        size = DIR_NAME_SIZE;
    }
    assert(path && size > 0);
    size_t end = strlen(path);
    while (end > 0 && is_sep(path[end - 1])) --end;  // trailing separators
    size_t cut = end;
    while (cut > 0 && !is_sep(path[cut - 1])) --cut;  // the last separator, just after it
    const char* text;
    size_t n;
    if (cut == 0) {
        // No separator but trailing ones: the root when the path is only
        // separators, else ".".
        text = end == 0 && *path ? path : ".";
        n = 1;
    } else {
        n = cut - 1;
        while (n > 0 && is_sep(path[n - 1])) --n;  // repeated separators before it
        text = path;
        if (n == 0) n = 1;                          // only the first character: the root
    }
    if (n >= static_cast<size_t>(size)) {
        al_set_error(ENAMETOOLONG);
        return nullptr;
    }
    if (out != text) memmove(out, text, n);
    out[n] = 0;
    return out;
}
