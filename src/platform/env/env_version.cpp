// Versioned program files in the bin directories, and three entry points
// that give an empty text.
#include <sys/stat.h>

#include <cassert>
#include <cerrno>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/text/snprintf.h"

namespace {

// Finds a program file whose name is base followed directly by the version text, first in QHV_BIN
// and then in the root's bin directory. The three empty texts are separate static buffers, so
// their pointers differ and stay valid.
char empty_a[256];
char empty_b[256];
char empty_c[256];

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

}  // namespace

bool find_versioned_bin_file(char* out, int size, const char* base) {
    assert(out && size > 0 && base);
    const char* version = al_version_text();
    const char* bin = al_getenv("QHV_BIN", false);
    if (bin && *bin) {
        // A path too long for out is no error here; the search just moves on to the root.
        if (al_snprintf(out, static_cast<size_t>(size), "%s/%s%s", bin, base, version) >= 0 &&
            exists(out))
            return true;
    }
    if (al_snprintf(out, static_cast<size_t>(size), "%s/bin/%s%s", get_qhv_dir(), base, version) < 0) {
        out[0] = 0;
        al_set_error(ENAMETOOLONG);
        return false;
    }
    // On this failure out still holds the last path tried, whereas an overlong path empties it.
    if (!exists(out)) {
        al_set_error(ENOENT);
        return false;
    }
    return true;
}

const char* al_empty_text_a(void) { return empty_a; }
const char* al_empty_text_b(void) { return empty_b; }
const char* al_empty_text_c(void) { return empty_c; }
