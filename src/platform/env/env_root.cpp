// The installation root, bin directory and remote installation host, each
// worked out once and kept for the process.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/env/env.h"
#include "platform/env/env_internal.h"
#include "platform/env/registry.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/os/fatal.h"
#include "platform/text/snprintf.h"

namespace {

// Holds the process-wide caches behind the root, bin and remote host getters. The root comes from
// find_qhv_dir and is copied into one of two slots, raw or converted; the bin directory comes from
// QHV_BIN or is built on the converted root. Callers get pointers into these caches and must not
// free them. A constructor also publishes get_qhv_dir_ex through al_hook.
char* root_converted = nullptr;  // get_qhv_dir's form
char* root_raw = nullptr;        // separators as found
char* bin_dir = nullptr;
char* remote_host = nullptr;     // set by set_qhv_rem
bool remote_only = false;

enum { BIN_DIR_MAX = 259 };

}  // namespace

char* env_strdup(const char* text) { return mal_strdup(text, MAL_DEFAULT | MAL_TRACKED); }

bool env_mode_ab(void) { return al_startup_mode_a() || al_startup_mode_b(); }

// Takes ownership of text. Pointers handed out earlier from the same slot are invalid afterwards,
// so text must not be the cached pointer itself.
void env_replace(char** cache, char* text) {
    mal_free(*cache);
    *cache = text;
}

const char* get_qhv_dir_ex(int flags) {
    // Bypasses both slots: the caller gets find_qhv_dir's own text, unconverted and with any
    // trailing slash.
    if (flags & QHV_DIR_FIND) return find_qhv_dir();
    bool raw = flags & QHV_DIR_RAW;
    char** cache = raw ? &root_raw : &root_converted;
    if (*cache) return *cache;
    const char* found = find_qhv_dir();
    if (!*found) return "";  // no root (errno tells why); asked again next time
    char* copy = env_strdup(found);
    if (!copy) return "";
    if (!raw && !env_mode_ab()) to_forward_slashes(copy);
    size_t len = strlen(copy);
    if (len > 1 && copy[len - 1] == '/') copy[len - 1] = 0;
    *cache = copy;
    return copy;
}

namespace {
// The memory log (mem/) finds the installation through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.install_dir = get_qhv_dir_ex; }
}  // namespace

const char* get_qhv_dir(void) { return get_qhv_dir_ex(0); }

int set_qhv_dir(const char* text) {
    if (!text || !*text) return 1;
    if (!reg_set_qhv_dir(text)) return 0;
    // Both forms derive from the old root, so both go; the next get_qhv_dir_ex call asks
    // find_qhv_dir again. A refused text returns earlier and leaves them valid.
    env_replace(&root_converted, nullptr);
    env_replace(&root_raw, nullptr);
    return 1;
}

const char* get_qhv_bin(void) {
    if (bin_dir) return bin_dir;
    const char* env = al_getenv("QHV_BIN", false);
    char path[BIN_DIR_MAX + 1];
    if (env && *env) {
        if (al_snprintf(path, sizeof path, "%s", env) < 0) {
            al_set_error(ENAMETOOLONG);
            return nullptr;
        }
        bin_dir = env_strdup(path);
        return bin_dir;
    }
    const char* root = get_qhv_dir();
    // Four characters for /bin and one for the NUL: the root /opt/q needs 11 bytes.
    size_t len = strlen(root) + 5;
    char* dir = static_cast<char*>(mal_alloc(static_cast<int32_t>(len), MAL_DEFAULT | MAL_TRACKED));
    if (!dir) return nullptr;
    al_snprintf(dir, len, "%s%s", root, "/bin");
    bin_dir = dir;
    return bin_dir;
}

const char* get_qhv_rem(void) {
    if (remote_host) return remote_host;
    const char* env = al_getenv("QHV_REM", false);
    // Not cached, so a later change of QHV_REM is seen as long as set_qhv_rem has set no host.
    return env && *env ? env : nullptr;
}

// The copy is made before env_replace frees the old text, so passing get_qhv_rem()'s own result
// works. NULL or an empty host returns control to QHV_REM.
void set_qhv_rem(const char* host) { env_replace(&remote_host, host && *host ? env_strdup(host) : nullptr); }

// Returns the previous setting so that a caller can restore it.
bool set_remote_only(bool on) {
    bool old = remote_only;
    remote_only = on;
    return old;
}

bool env_remote_only(void) { return remote_only; }
