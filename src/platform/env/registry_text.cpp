// Small text operations of the registry layer, and its mkdir and free.
#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env/registry_internal.h"
#include "platform/host/last_error.h"

// Quotes, copies and rewrites short C strings in buffers the caller owns, and wraps mkdir and free
// for the registry layer. Nothing here allocates memory. A null argument to a text function simply
// gives a null result, while a buffer too small for quoting or a failed mkdir also records an
// error number.
char* quote_text(char* dst, const char* text, int size) {
    if (!dst || !text) return nullptr;
    size_t len = strlen(text);
    if (static_cast<size_t>(size) < len + 3 || size < 1) {
        reg_fail(ENAMETOOLONG);
        return nullptr;
    }
    if (text[0] == '"') {
        memmove(dst, text, len + 1);
        return dst;
    }
    // The text moves before the quotes are set, so dst and text may be the same buffer.
    memmove(dst + 1, text, len);
    dst[0] = '"';
    dst[len + 1] = '"';
    dst[len + 2] = 0;
    return dst;
}

char* replace_char(char* text, char from, char to) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p) {
        if (*p == from) *p = to;
    }
    return text;
}

char* to_forward_slashes(char* text) { return replace_char(text, '\\', '/'); }

char* to_backslashes(char* text) { return replace_char(text, '/', '\\'); }

// The terminator comes on top of the n characters, so dst needs n + 1 bytes when terminate is set.
// The result points past the last byte written: "ab" gives dst + 3 with a terminator, dst + 2
// without.
char* bounded_copy(char* dst, const char* src, int n, int terminate) {
    if (!dst || !src) return nullptr;
    int i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    if (terminate) {
        dst[i] = 0;
        return dst + i + 1;
    }
    return dst + i;
}

int reg_mkdir(const char* path) {
    assert(path);
    if (mkdir(path, 0770) != 0) {
        al_set_error(errno);
        return -1;
    }
    return 0;
}

void reg_free(void* block) {
    if (block) free(block);
}
