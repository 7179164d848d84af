// The temporary directory (QHV_TMP, the root's tmp, the system's) and the
// creation of missing directories.
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/env/env_deps.h"
#include "platform/env/env_internal.h"
#include "platform/env/registry.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/log/log.h"
#include "platform/text/snprintf.h"

namespace {

// Picks the temporary directory by trying candidates in order and keeps the first one accepted, in
// a slot for the raw or the converted form. get_qhv_tmp supplies the candidates and try_qhv_tmp
// checks, stores and returns each. Only a QHV_TMP directory is created when missing, through
// make_dir_path. Returned pointers belong to the slots and end when the slot is replaced.
char* tmp_converted = nullptr;
char* tmp_raw = nullptr;

enum { SYSTEM_TMP_SIZE = 512 };

bool usable(const char* path) { return access(path, R_OK | W_OK) == 0; }

}  // namespace

// For /a/b/c/d with only /a usable, the upward search stops at /a, then /a/b, /a/b/c and the full
// path are made in turn. The path itself must not exist yet, since mkdir then fails with EEXIST.
// Folders made before a failure stay.
bool make_dir_path(const char* path) {
    if (!path || !*path) {
        al_set_error(EINVAL);
        return false;
    }
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // The deepest readable and writable folder above the path.
    size_t start = 0;
    // Stopping at position 0 matters: pos - 1 would wrap round to npos and restart the search from
    // the end.
    for (size_t pos = p.rfind('/'); pos != std::string::npos && pos > 0; pos = p.rfind('/', pos - 1)) {
        if (usable(p.substr(0, pos).c_str())) {
            start = pos;
            break;
        }
    }
    // Create each folder below it, then the path itself.
    for (size_t pos = p.find('/', start + 1); pos != std::string::npos; pos = p.find('/', pos + 1)) {
        if (mkdir(p.substr(0, pos).c_str(), 0770) != 0) {
            al_set_error(errno);
            return false;
        }
    }
    if (mkdir(p.c_str(), 0770) != 0) {
        al_set_error(errno);
        return false;
    }
    return true;
}

// A NULL format skips the access check altogether. Otherwise format is the warning to log and must
// take exactly one %s, the directory.
const char* try_qhv_tmp(const char* path, const char* format, bool raw, bool create) {
    assert(path);
    char* copy = env_strdup(path);
    if (!copy) return nullptr;
    if (!raw && !env_mode_ab()) to_forward_slashes(copy);
    if (format && stream_access(copy, 6) != 0 && (!create || !make_dir_path(copy))) {
        // Logs before the next line frees copy, which the message prints.
        al_hook_log(__FILE__, __LINE__, "try_qhv_tmp", LOG_TO_FILE | LOG_WARNING, format, copy);
        env_replace(&copy, nullptr);
        return nullptr;
    }
    env_replace(raw ? &tmp_raw : &tmp_converted, copy);
    return copy;
}

const char* check_qhv_tmp(const char* path, const char* format) {
    return try_qhv_tmp(path, format, false, false);
}

// Stores the text as given, with no access check or slash conversion. If the copy fails, the old
// directory stays.
void set_qhv_tmp(const char* path) {
    if (!path || !*path) return;
    if (char* copy = env_strdup(path)) env_replace(&tmp_converted, copy);
}

const char* get_qhv_tmp(int flags) {
    bool raw = flags & QHV_DIR_RAW;
    // A cached directory is returned without testing it again.
    if (const char* cached = raw ? tmp_raw : tmp_converted) return cached;
    const char* env = al_getenv("QHV_TMP", false);
    if (env && *env) {
        if (const char* dir =
                try_qhv_tmp(env, "%s: not accessible/writable; defaulting to $QHV/tmp", raw, true))
            return dir;
    }
    // When no root is found the getter gives an empty text, and this candidate becomes plain /tmp.
    std::string below_root = std::string(get_qhv_dir_ex(raw ? QHV_DIR_RAW : 0)) + "/tmp";
    if (const char* dir = try_qhv_tmp(below_root.c_str(),
                                      "%s: not accessible/writable; defaulting to TEMP directory", raw,
                                      false))
        return dir;
    const char* system = getenv("TMPDIR");
    char sys[SYSTEM_TMP_SIZE];
    if (al_snprintf(sys, sizeof sys, "%s", system && *system ? system : "/tmp") < 0) {
        al_set_error(ENAMETOOLONG);
        return nullptr;
    }
    // If this fails too, nothing is cached and the next call goes through all the candidates
    // again.
    return try_qhv_tmp(sys, "%s: not accessible/writable", raw, false);
}
