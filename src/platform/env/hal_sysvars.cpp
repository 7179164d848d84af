// setSystemVars: ZELKHOME and PATH into the process environment, as texts in
// the allocator's global pool that live as long as the process.
#include "platform/env/hal_sysvars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/mem/mem.h"

namespace {

// Rebuilds ZELKHOME and PATH as "NAME=value" texts in a stack buffer and exports each through
// put_global. An overlong text is logged and still exported in its cut form. PATH gains the given
// path only when in_list does not find it there already.
const char PATH_SEPARATOR = ':';

// snprintf returns the length it wanted without the NUL, so 4095 characters fit and 4096 already
// lose one.
bool truncated(int n) { return n < 0 || n >= SYSVARS_MAX; }

// putenv keeps the pointer instead of copying, so the stack buffer cannot be passed directly and
// the copy must not be freed.
void put_global(const char* text) {
    char* copy = mal_strdup(text, MAL_GLOBAL);
    if (copy) putenv(copy);
}

// True when part is one whole element (or run of elements) of the list.
bool in_list(const char* list, const char* part) {
    size_t len = strlen(part);
    // Looking for /usr/bin in /usr/bin2:/opt/usr/bin gives false: the first match ends at '2' and
    // the second follows a 't'. part must not be empty, or ++p would step past the list's NUL;
    // setSystemVars checks this.
    for (const char* p = list; (p = strstr(p, part)); ++p) {
        bool starts = p == list || p[-1] == PATH_SEPARATOR;
        bool ends = p[len] == 0 || p[len] == PATH_SEPARATOR;
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

// With PATH=/bin and path /opt/q, SYSVARS_PREPEND gives /opt/q:/bin and otherwise /bin:/opt/q. A
// path already listed keeps its position, even with SYSVARS_PREPEND.
void setSystemVars(const char* path, int flags) {
    char text[SYSVARS_MAX];
    if (const char* home = al_getenv("ZELKHOME", false)) {
        if (truncated(snprintf(text, sizeof text, "ZELKHOME=%s", home)))
            al_hook_log(__FILE__, __LINE__, "setSystemVars", 0,
                        "Environment variable ZELKHOME exceeds maximum of %d characters, and is "
                        "truncated to this maximum.",
                        SYSVARS_MAX);
        put_global(text);
    }

    const char* old = al_getenv("PATH", false);
    bool have_old = old && *old;
    int n;
    if (path && *path) {
        if (!have_old)
            n = snprintf(text, sizeof text, "%s=%s", "PATH", path);
        else if (in_list(old, path))
            n = snprintf(text, sizeof text, "%s=%s", "PATH", old);
        else if (flags & SYSVARS_PREPEND)
            n = snprintf(text, sizeof text, "%s=%s%c%s", "PATH", path, PATH_SEPARATOR, old);
        else
            n = snprintf(text, sizeof text, "%s=%s%c%s", "PATH", old, PATH_SEPARATOR, path);
    } else if (have_old) {
        n = snprintf(text, sizeof text, "%s=%s", "PATH", old);
    } else {
        // With neither a path nor an old value, PATH is left as it is instead of being set to an
        // empty text.
        return;
    }
    if (truncated(n))
        al_hook_log(__FILE__, __LINE__, "setSystemVars", 0,
                    "Value of environment variable %s exceeds maximum of %d characters, and is "
                    "truncated to '%s'.",
                    "PATH", SYSVARS_MAX, text);
    if (text[0]) put_global(text);
}
