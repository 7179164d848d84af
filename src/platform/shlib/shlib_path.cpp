// The search path of the loader: the program's directories, the library
// directory (put in front of PATH once per process), the start path's
// library directory, PATH and the extra directories. Only absolute
// directories are kept; the current directory is never searched.
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/env/env.h"
#include "platform/env/registry.h"
#include "platform/hook/hook.h"
#include "platform/host/registry_host.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/os/hal_file.h"
#include "platform/env/hal_sysvars.h"
#include "platform/os/init.h"
#include "platform/path/path.h"
#include "platform/shlib/shlib_internal.h"
#include "platform/text/snprintf.h"

namespace {

// The extra library directories, each followed by SLI_LIST_SEP (global
// pool); NULL until sli_add_path adds one.
char* extra_dirs = nullptr;
std::mutex extra_lock;

// Whether the library directory has been put into PATH.
std::atomic<bool> path_exported{false};

void log_too_long(const char* text, size_t n) {
    al_hook_log(__FILE__, __LINE__, SLI_LOG_CATEGORY, 0,
                "Directory '%.*s' is too long for the library search and is left out", static_cast<int>(n),
                text);
}

void add_dir(sli_search_path* sp, const char* dir, size_t n) {
    if (n == 0 || dir[0] != '/') return;  // empty, "." and relative elements
    if (sp->length + n + 1 >= sizeof sp->text) {
        log_too_long(dir, n);
        return;
    }
    memcpy(sp->text + sp->length, dir, n);
    sp->length += n;
    sp->text[sp->length++] = SLI_LIST_SEP;
    sp->text[sp->length] = 0;
}

void add_one(sli_search_path* sp, const char* dir) { add_dir(sp, dir, strlen(dir)); }

bool is_set(const char* value) { return value && *value; }

// Formats a directory into out; false after logging when it does not fit.
bool form_dir(char* out, size_t size, const char* what, const char* a, const char* b) {
    if (al_snprintf(out, size, what, a, b) >= 0) return true;
    log_too_long(a, strlen(a));
    out[0] = 0;
    return false;
}

// "<dir><up>/shlib" when that exists, else "<dir><up>/shlib32".
void shlib_dir(char* out, size_t size, const char* dir, const char* up) {
    if (form_dir(out, size, "%s%s/shlib", dir, up) && !hal_is_dir(out))
        form_dir(out, size, "%s%s/shlib32", dir, up);
}

// 1. The program's directory and its ../shlib.
void add_program_dirs(sli_search_path* sp) {
    char program[SLI_PROGRAM_DIR_SIZE], dir[SLI_PROGRAM_DIR_SIZE];
    if (host_module_path(nullptr, program, sizeof program) != 0) return;
    if (!dir_name(dir, program, sizeof dir) || !hal_is_dir(dir)) return;
    add_one(sp, dir);
    char up[SLI_PROGRAM_DIR_SIZE];
    if (form_dir(up, sizeof up, "%s%s", dir, "/../shlib") && hal_is_dir(up)) add_one(sp, up);
}

// 2. The library directory from QHV_SHLIB, QHV_LIB_PATH or the root.
void library_dir(char* out, size_t size) {
    const char* shlib = al_getenv("QHV_SHLIB", false);
    const char* lib_path = al_getenv("QHV_LIB_PATH", false);
    out[0] = 0;
    if (is_set(shlib) && is_set(lib_path) && strcmp(shlib, lib_path) != 0) {
        if (al_snprintf(out, size, "%s%c%s", shlib, SLI_LIST_SEP, lib_path) < 0) {
            log_too_long(out, strlen(out));
            out[0] = 0;
        }
    } else if (is_set(shlib) || is_set(lib_path)) {
        form_dir(out, size, "%s%s", is_set(lib_path) ? lib_path : shlib, "");
    } else {
        const char* root = find_qhv_dir();
        if (!*root) {
            reg_set_module_mode();
            root = find_qhv_dir();
        }
        if (*root) shlib_dir(out, size, root, "");
    }
}

// 3. The library directory beside the start path's directory.
void add_start_dir(sli_search_path* sp, const char* file_name) {
    const char* start = al_start_path();
    if (!start || hal_access(start, 0) != 0) return;
    sli_trace("SearchAndLoad(%s), try program path: %s\n", file_name, start);
    // A start path without a directory names no place of its own.
    char dir[SLI_START_DIR_SIZE], abs[NORMALISE_PATH_SIZE];
    if (!strchr(start, '/') || !dir_name(dir, start, sizeof dir)) return;
    const char* base = dir;
    if (dir[0] != '/') {
        if (normalise_path(dir, abs) != 0) return;
        sli_trace("Converted %s to absolute path %s\n", dir, abs);
        base = abs;
    }
    char shlib[SLI_START_DIR_SIZE + 16];
    shlib_dir(shlib, sizeof shlib, base, "/..");
    if (!*shlib) return;
    add_one(sp, shlib);
    sli_trace("SearchAndLoad(%s), added path: %s\n", file_name, shlib);
}

// Whether the list begins with the whole text as its first elements.
bool begins_with(const char* list, const char* text) {
    size_t n = strlen(text);
    return strncmp(list, text, n) == 0 && (list[n] == 0 || list[n] == SLI_LIST_SEP);
}

}  // namespace

void sli_path_init(sli_search_path* sp) {
    assert(sp);
    sp->text[0] = 0;
    sp->length = 0;
}

void sli_path_add_list(sli_search_path* sp, const char* list) {
    assert(sp);
    if (!list) return;
    for (const char* p = list;;) {
        const char* end = strchrnul(p, SLI_LIST_SEP);
        add_dir(sp, p, static_cast<size_t>(end - p));
        if (!*end) break;
        p = end + 1;
    }
}

void sli_build_search_path(sli_search_path* sp, const char* file_name) {
    sli_path_init(sp);
    add_program_dirs(sp);

    char lib_dir[SLI_LIB_DIR_SIZE];
    library_dir(lib_dir, sizeof lib_dir);
    if (*lib_dir && !path_exported.exchange(true)) setSystemVars(lib_dir, SYSVARS_PREPEND);

    add_start_dir(sp, file_name);

    const char* path = al_getenv("PATH", false);
    if (*lib_dir && !(path && begins_with(path, lib_dir))) sli_path_add_list(sp, lib_dir);
    sli_path_add_list(sp, path);

    std::lock_guard<std::mutex> hold(extra_lock);
    sli_path_add_list(sp, extra_dirs);
}

void sli_add_path(const char* dir) {
    if (!dir) return;
    std::lock_guard<std::mutex> hold(extra_lock);
    size_t old = extra_dirs ? strlen(extra_dirs) : 0, n = strlen(dir);
    auto* text = static_cast<char*>(mal_alloc(static_cast<int32_t>(old + n + 2), MAL_GLOBAL | MAL_TRACKED));
    if (!text) return;
    if (old) memcpy(text, extra_dirs, old);
    memcpy(text + old, dir, n);
    text[old + n] = SLI_LIST_SEP;
    text[old + n + 1] = 0;
    mal_free(extra_dirs);
    extra_dirs = text;
}

void sli_prepend_path(const char* dir) {
    if (!dir) return;
    const char* old = al_getenv("PATH", false);
    bool have_old = is_set(old);
    size_t size = strlen("PATH=") + strlen(dir) + (have_old ? 1 + strlen(old) : 0) + 1;
    auto* text = static_cast<char*>(mal_alloc(static_cast<int32_t>(size), MAL_DEFAULT));
    if (!text) return;
    int n = have_old ? al_snprintf(text, size, "%s=%s%c%s", "PATH", dir, SLI_LIST_SEP, old)
                     : al_snprintf(text, size, "%s=%s", "PATH", dir);
    assert(n >= 0);
    (void)n;
    putenv(text);
}
