// normalise_path: an absolute path without ".", ".." and repeated
// separators.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/path/path.h"

namespace {

enum { CWD_MAX = 991 };

bool is_sep(char c) { return c == '/' || c == '\\'; }

int fail(char* out, int err) {
    out[0] = 0;
    al_set_error(err);
    return -1;
}

// True when p starts a component that is exactly dots ("." or "..").
bool dots(const char* p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != '.') return false;
    }
    return p[count] == 0 || is_sep(p[count]);
}

}  // namespace

int normalise_path(const char* path, char* out) {
    assert(path && out);
    size_t n = 0;
    if (!is_absolute_path(path)) {
        char cwd[CWD_MAX + 1];
        if (!getcwd(cwd, sizeof cwd)) return fail(out, errno == ERANGE ? ENAMETOOLONG : errno);
        n = strlen(cwd);
        memcpy(out, cwd, n);
        if (n == 0 || !is_sep(out[n - 1])) out[n++] = '/';
    }
    for (const char* p = path; *p;) {
        bool at_start = n == 0 || is_sep(out[n - 1]);
        if (at_start && n > 0 && is_sep(*p)) {  // a separator after a separator
            ++p;
            continue;
        }
        if (at_start && n > 0 && dots(p, 1)) {  // "./"
            p += p[1] ? 2 : 1;
            continue;
        }
        if (at_start && n > 0 && dots(p, 2)) {  // "../": drop the last directory written
            size_t k = n - 1;
            while (k > 0 && !is_sep(out[k - 1])) --k;
            if (k == 0) return fail(out, EINVAL);  // above the start
            n = k;
            p += p[2] ? 3 : 2;
            continue;
        }
        if (n + 1 >= NORMALISE_PATH_SIZE) return fail(out, ENAMETOOLONG);
        out[n++] = *p++;
    }
    out[n] = 0;
    return 0;
}
