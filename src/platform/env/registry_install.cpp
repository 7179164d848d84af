// Installation discovery: the current installation name and root (cached
// for the process), module-path mode, finding an installation by its root
// and enumerating the installations.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/env/registry_internal.h"
#include "platform/host/last_error.h"
#include "platform/host/registry_host.h"
#include "platform/os/fatal.h"
#include "platform/text/snprintf.h"

namespace {

// Answers which installation is current and where its root lies, caching both in static buffers
// that the lookups hand out directly, so a later set changes the text behind pointers given
// earlier. In module-path mode the root comes first, from the module's path, and the name is then
// found by matching that root against the registry; otherwise both come from environment
// variables. The mode and the setters therefore have to be in place before the first lookup.
// Enumeration is separate and keeps its position in the caller's iterator.
char qhv_name[REG_NAME_SIZE];  // current installation name; empty until first asked
char qhv_root[REG_ROOT_SIZE];  // installation root; empty until first asked
bool module_mode = false;
const void* module_handle = nullptr;  // NULL: the program itself
int default_flags = 0;                // 0 means REG_FLAG_VIEW32

enum { FOUND_NAME_SIZE = 260 };

// Module-path mode: set here, or by either start-up mode.
bool in_module_mode(void) { return module_mode || al_startup_mode_a() || al_startup_mode_b(); }

// Copies text into a cache of REG_NAME_SIZE / REG_ROOT_SIZE bytes; 0
// (ENAMETOOLONG, cache untouched) when it does not fit.
int fill_cache(char* cache, size_t size, const char* text) {
    size_t len = strlen(text);
    // size includes the NUL, so a cache of 8 bytes takes at most 7 characters.
    if (len >= size) return reg_fail(ENAMETOOLONG);
    memcpy(cache, text, len + 1);
    return 1;
}

// The root in module-path mode: the module's path before its first "/bin/",
// else the generic product directory, else the working directory.
void module_root(char* out, size_t size) {
    char path[4096];
    out[0] = 0;
    if (reg_module_path(path, sizeof path)) {
        // "/srv/app/bin/tool" gives "/srv/app". A path that itself begins with "/bin/" would leave
        // nothing, hence the "/" below.
        if (char* bin = strstr(path, "/bin/")) {
            if (bin == path)
                strcpy(path, "/");
            else
                *bin = 0;
            if (strlen(path) < size) strcpy(out, path);
            else al_set_error(ENAMETOOLONG);
            // A module root that is too long ends the search with out empty; the fallbacks are for
            // a module path that is unavailable or has no "/bin/".
            return;
        }
    }
    if (GetGenericZelkDirectoryEx(nullptr, 0, out, static_cast<int>(size), reg_default_flags()))
        return;
    if (!getcwd(out, size)) {
        // ERANGE is reported as ENAMETOOLONG, the code used above for a root that does not fit.
        al_set_error(errno == ERANGE ? ENAMETOOLONG : errno);
        out[0] = 0;
    }
}

}  // namespace

int reg_default_flags(void) { return default_flags ? default_flags : REG_FLAG_VIEW32; }

const char* get_qhv_name(void) {
    if (qhv_name[0]) return qhv_name;
    char found[FOUND_NAME_SIZE];
    const char* name = nullptr;
    if (in_module_mode()) {
        // This order matters: the root lookup does not ask for the name, so the two cannot call
        // each other in a circle.
        const char* root = find_qhv_dir();
        if (*root) name = reg_find_installation_by_root(root, found, sizeof found, reg_default_flags());
    } else {
        name = getenv("QHV_NAME");
    }
    // The default is cached like a found name, so QHV_NAME set after the first call is not
    // noticed.
    if (!name || !*name) name = "Qhv";
    // name may point into the local found, so the text has to be copied. On failure the cache
    // stays empty and the next call tries again.
    if (!fill_cache(qhv_name, sizeof qhv_name, name)) return "";
    return qhv_name;
}

const char* reg_current_installation(void) {
    const char* name = get_qhv_name();
    if (!*name) return nullptr;  // errno tells why
    return name;
}

// Gives "" rather than null when there is no root. That outcome is not cached, so a later call
// looks again.
const char* find_qhv_dir(void) {
    if (qhv_root[0]) return qhv_root;
    if (in_module_mode()) {
        char root[4096];
        module_root(root, sizeof root);
        if (!*root || !fill_cache(qhv_root, sizeof qhv_root, root)) return "";
        return qhv_root;
    }
    const char* env = getenv("QHV");
    if (!env || !*env) return "";
    if (!fill_cache(qhv_root, sizeof qhv_root, env)) return "";
    return qhv_root;
}

int reg_set_installation(const char* name) {
    // A null or empty name clears the cache, and the next get_qhv_name works the name out afresh.
    if (!fill_cache(qhv_name, sizeof qhv_name, name ? name : "")) return 0;
    default_flags = 0;
    return 1;
}

int reg_set_qhv_dir(const char* text) {
    // Unlike in reg_set_installation, an empty text changes nothing and counts as success.
    if (!text || !*text) return 1;
    return fill_cache(qhv_root, sizeof qhv_root, text);
}

// Does not clear the caches: a name or root already looked up stays in use.
void reg_set_module_mode(void) { module_mode = true; }

void reg_set_module_mode_handle(const void* module) {
    module_mode = true;
    module_handle = module;
}

int reg_module_path(char* buf, int size) {
    assert(buf);
    if (size < 1) return reg_fail(EINVAL);
    // host_module_path reports success as 0, which is turned into 1 here.
    return host_module_path(module_handle, buf, static_cast<size_t>(size)) == 0;
}

// Changes the current name only; the cached root stays as it was. An installation that is not
// found leaves both alone.
int reg_select_installation_by_root(const char* root) {
    if (!root || !*root) return 0;
    char name[FOUND_NAME_SIZE];
    if (!reg_find_installation_by_root(root, name, sizeof name, reg_default_flags())) return 0;
    return reg_set_installation(name);
}

char* reg_find_installation_by_root(const char* root, char* name, int name_size, int flags) {
    assert(root && name);
    if (name_size < 1) {
        reg_fail(EINVAL);
        return nullptr;
    }
    name[0] = 0;
    char wanted[REG_ROOT_SIZE];
    // A private copy, because to_forward_slashes works in place and root belongs to the caller.
    if (!fill_cache(wanted, sizeof wanted, root)) return nullptr;
    to_forward_slashes(wanted);
    reg_store store;
    std::vector<std::string> subkeys;
    if (reg_store_load(REG_SCOPE_MACHINE, &store) != 0 ||
        reg_store_subkeys(&store, "SOFTWARE\\Zelk", &subkeys) != 0)
        return nullptr;
    for (const std::string& sub : subkeys) {
        char value[REG_ROOT_SIZE];
        // A subkey whose root cannot be read is passed over and does not end the search.
        if (!reg_get_value(value, sub.c_str(), nullptr, "QHV", sizeof value, flags)) continue;
        // Both sides have gone through to_forward_slashes, so the kind of slash does not matter;
        // beyond that the match is exact.
        if (strcmp(to_forward_slashes(value), wanted) != 0) continue;
        if (!fill_cache(name, static_cast<size_t>(name_size), sub.c_str())) return nullptr;
        return name;
    }
    // Replaces errors left by skipped subkeys, so a search without a match reports ENOENT.
    reg_fail(ENOENT);
    return nullptr;
}

char* reg_get_installation_root_flags(const char* name, char* buf, int size, int flags) {
    assert(buf);
    if (!name || !*name) {
        reg_fail(EINVAL);
        return nullptr;
    }
    return reg_get_value(buf, name, nullptr, "QHV", size, flags) ? buf : nullptr;
}

char* reg_get_installation_root(const char* name, char* buf, int size) {
    return reg_get_installation_root_flags(name, buf, size, REG_FLAG_USER_FIRST);
}

int reg_enum_installations_begin(RegInstallationIterator* it, int want32, int want64) {
    assert(it);
    // Also sets index to 0, the first subkey.
    memset(it, 0, sizeof *it);
    // No process of this system runs as a 32-bit process on a 64-bit host,
    // so the 64-bit view is never visited apart.
    (void)want64;
    if (want32) {
        it->use32 = 1;
        it->views_left++;
    }
    // Set even when no view was asked for; the next call then stops at views_left instead.
    it->initialised = 1;
    return it->views_left > 0;
}

// Each call gives one installation and a key from malloc, which the caller releases with
// reg_close_key. Null means the end or a failure.
reg_key* reg_enum_installations_next(RegInstallationIterator* it, char* name, int name_size,
                                     char* root, int root_size, int* install_type, int* view) {
    assert(it && name && name_size > 0 && root && root_size > 0);
    name[0] = 0;
    root[0] = 0;
    if (install_type) *install_type = 0;
    if (view) *view = 0;
    if (!it->initialised || it->views_left <= 0) return nullptr;
    for (;;) {
        int v = it->use64 ? REG_FLAG_VIEW64 : it->use32 ? REG_FLAG_VIEW32 : 0;
        // The store is loaded again in each round; only index and the view fields carry the
        // position from one call to the next.
        reg_store store;
        std::vector<std::string> subkeys;
        bool listed = v && reg_store_load(REG_SCOPE_MACHINE, &store) == 0 &&
                      reg_store_subkeys(&store, "SOFTWARE\\Zelk", &subkeys) == 0;
        if (!listed || it->index >= static_cast<int>(subkeys.size())) {
            // This view is done: go on with the next one, if any.
            if (--it->views_left <= 0) return nullptr;
            it->index = 0;
            it->use64 = 0;
            continue;
        }
        // index moves on before the checks below, so a skipped subkey is not met again after
        // continue.
        const std::string& sub = subkeys[static_cast<size_t>(it->index++)];
        if (!fill_cache(name, static_cast<size_t>(name_size), sub.c_str())) continue;
        if (!reg_get_value(root, name, nullptr, "QHV", root_size, v)) {
            // Cleared so that name is empty if the walk ends without another hit.
            name[0] = 0;
            continue;
        }
        if (install_type) {
            char type[16];
            // A missing type leaves the 0 set at the start, and atoi also gives 0 for text that is
            // no number.
            if (reg_get_value(type, name, nullptr, "InstallType", sizeof type, v))
                *install_type = atoi(type);
        }
        if (view) *view = v;
        reg_key* key = static_cast<reg_key*>(malloc(sizeof(reg_key)));
        if (!key) {
            reg_fail(ENOMEM);
            return nullptr;
        }
        key->scope = REG_SCOPE_MACHINE;
        if (!reg_build_path(key->path, sizeof key->path, name, nullptr)) {
            free(key);
            name[0] = 0;
            root[0] = 0;
            continue;
        }
        return key;
    }
}
