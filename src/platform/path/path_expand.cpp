// ${NAME} and $$ in paths, and the source of the ${DYN_PATH_ELEMS} elements.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/path/path.h"
#include "platform/path/path_deps.h"
#include "platform/path/path_internal.h"
#include "platform/stream/stream_deps.h"

// Expansion is one left-to-right pass over the text that gathers its output in a bounded out_text.
// Inserted values are not scanned again, so a "${...}" inside a value comes out literally. The two
// wrappers only swap the arguments and fix the flags. A result of 2 tells the caller that the
// elements placeholder is still in the text, and get_dyn_path_elems supplies what belongs there. A
// constructor puts expand_path_vars into al_hook, so its signature has to keep matching that hook.
static_assert(static_cast<int>(EXPAND_PATH_SIZE) == static_cast<int>(PATH_EXPAND_MAX),
              "the streams and the path code agree on the expansion buffer");

namespace {

enum { VAR_NAME_MAX = 115 };

const char dyn_var[] = "${DYN_PATH_ELEMS}";

dyn_path_elems_fn dyn_hook;

// Appends to a bounded output; remembers an overflow.
struct out_text {
    char* out;
    size_t n = 0;
    bool full = false;
    void put(const char* p, size_t k) {
        // One byte stays free for the final NUL: with n = 4090, a piece of 5 characters fits and
        // one of 6 does not. Once full is set, shorter pieces are dropped too, so the output never
        // has a gap.
        if (full || n + k >= EXPAND_PATH_SIZE) {
            full = true;
            return;
        }
        memcpy(out + n, p, k);
        n += k;
    }
};

int fail(char* out, int err) {
    // A failing pass may already have written an unterminated part of the result, which must not
    // be read as a path.
    out[0] = 0;
    al_set_error(err);
    return 0;
}

// The value of ${name}: the installation's own directories, else the
// environment. null when it has none.
const char* variable_value(const char* name, int flags) {
    int raw = flags & EXPAND_RAW ? QHV_DIR_RAW : 0;
    if (!strcmp(name, "QHV")) {
        const char* root = get_qhv_dir_ex(raw);
        return root && *root ? root : nullptr;
    }
    if (!strcmp(name, "QHV_TMP")) {
        const char* tmp = get_qhv_tmp(raw);
        return tmp && *tmp ? tmp : nullptr;
    }
    if (!strcmp(name, "QHV_REM")) {
        const char* rem = get_qhv_rem();
        return rem && *rem ? rem : nullptr;
    }
    return al_getenv(name, false);
}

bool own_variable(const char* name) {
    return !strcmp(name, "QHV") || !strcmp(name, "QHV_TMP") || !strcmp(name, "QHV_REM");
}

}  // namespace

// out is written while text is still being read, so the two must not overlap.
int expand_path_vars(char* out, const char* text, int flags) {
    assert(out);
    if (!text) return fail(out, EINVAL);
    out_text o{out};
    int result = 1;
    const char* p = text;
    while (*p) {
        if (*p == '!') {
            // The part after a machine name is expanded on that machine.
            size_t k = strcspn(p, ":");
            // k is at least 1 because p stands on the '!', so the loop advances. Without a ':' the
            // whole rest is copied.
            o.put(p, k);
            p += k;
            continue;
        }
        if (p[0] != '$' || (p[1] != '$' && p[1] != '{')) {
            o.put(p++, 1);
            continue;
        }
        if (p[1] == '$') {
            char pid[24];
            int k = snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
            o.put(pid, static_cast<size_t>(k));
            p += 2;
            continue;
        }
        const char* end = strchr(p + 2, '}');
        if (!end) return fail(out, EINVAL);
        size_t len = static_cast<size_t>(end - (p + 2));
        if (len > VAR_NAME_MAX) return fail(out, ENAMETOOLONG);
        char name[VAR_NAME_MAX + 1];
        memcpy(name, p + 2, len);
        name[len] = 0;
        p = end + 1;
        if (!strcmp(name, "DYN_PATH_ELEMS")) {
            o.put(dyn_var, sizeof dyn_var - 1);
            result = 2;
            continue;
        }
        const char* value = variable_value(name, flags);
        if (!value) {
            // The installation's own directories must have a value even with this flag: otherwise
            // "${QHV}/lib" would silently become "/lib".
            if ((flags & EXPAND_EMPTY_UNSET) && !own_variable(name)) continue;
            if (path_tracing(PATH_TRACE)) {
                masked_text m(text);
                strm_trace(PATH_TRACE, "    unable to expand variable '%s' in %s\n", name, m.text);
            }
            return fail(out, EINVAL);
        }
        o.put(value, strlen(value));
    }
    // Overflow is tested only after the pass, so a bad variable further on is reported as EINVAL
    // first.
    if (o.full) return fail(out, ENAMETOOLONG);
    out[o.n] = 0;
    return result;
}

int expand_path_vars_flag(const char* text, char* out, int flag) {
    return expand_path_vars(out, text, flag ? EXPAND_RAW : 0);
}

int expand_path_vars_plain(const char* text, char* out) { return expand_path_vars(out, text, EXPAND_RAW); }

dyn_path_elems_fn set_dyn_path_elems_hook(dyn_path_elems_fn hook) {
    dyn_hook = hook;
    return hook;
}

const char* get_dyn_path_elems(void) {
    if (dyn_hook) {
        if (const char* text = dyn_hook()) return text;
    }
    return al_getenv("DYN_PATH_ELEMS", false);
}

namespace {
// The openers (stream/) expand names through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.expand = expand_path_vars; }
}  // namespace
