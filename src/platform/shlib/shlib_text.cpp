// Texts of the loader: tracing, member names and library file names.
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/res/debug_level.h"
#include "platform/shlib/shlib_internal.h"
#include "platform/text/snprintf.h"

// Gates and writes traces, and splits, builds and tests names in buffers the caller owns. A name
// that does not fit gives false with ENAMETOOLONG, not a shortened text.
bool sli_tracing(void) { return (debug_level & SLI_TRACE_BIT) != 0; }

void sli_trace(const char* fmt, ...) {
    if (!sli_tracing()) return;
    // vfprintf may change errno; restoring it lets callers trace between a failure and their use
    // of its code.
    int saved = errno;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    errno = saved;
}

namespace {

bool copy_text(char* out, size_t size, const char* text, size_t len) {
    // len leaves out the NUL, so a 4096-byte buffer takes at most 4095 characters.
    if (len >= size) {
        al_set_error(ENAMETOOLONG);
        return false;
    }
    memcpy(out, text, len);
    out[len] = 0;
    return true;
}

}  // namespace

bool sli_split_member(const char* text, char* out, size_t size, const char** member) {
    assert(text && out && member);
    // The first '!' splits, so "conv!a!b" gives "conv" and "a!b". The member points into text and
    // is valid only as long as text is.
    const char* bang = strchr(text, '!');
    *member = bang ? bang + 1 : nullptr;
    return copy_text(out, size, text, bang ? static_cast<size_t>(bang - text) : strlen(text));
}

bool sli_file_name(char* out, size_t size, const char* name, int flags) {
    // "%s.dll" and "%s.%s" with "dll" are one text; here both are "lib%s.so".
    int n = flags & SLI_LOAD_EXT ? al_snprintf(out, size, "lib%s.%s", name, "so")
                                 : al_snprintf(out, size, "lib%s.so", name);
    if (n < 0) al_set_error(ENAMETOOLONG);
    return n >= 0;
}

bool sli_has_separator(const char* text) { return strpbrk(text, "/\\") != nullptr; }
