// Who the process runs for: the OS user name and the product user name, from
// the environment, the user's lib/user/c/c<user> file or the OS account.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/log/log.h"
#include "platform/os/fatal.h"
#include "platform/os/hal_user.h"
#include "platform/res/res_main.h"
#include "platform/stream/stream.h"
#include "platform/user/user_deps.h"
#include "platform/user/user_internal.h"

// Works out the OS account name and the product user name and keeps both in user_env.
// init_user_names asks for the OS name first; unless a startup mode ends it there, it takes the
// product name from the environment, else from the zelkuser resource of the boot user's file, else
// from the boot user name itself. Until a product name is stored, product_user_name answers
// "zelk". hal_user_name gets a bare buffer without its size, so the two size constants must agree.
static_assert(int{OS_USER_NAME_SIZE} == int{HAL_USER_NAME_SIZE}, "the OS user name is asked into its own buffer");

namespace {

const char* non_empty(const char* value) { return value && *value ? value : nullptr; }

// The zelkuser resource of lib/user/c/c<name>, or "" (logged with report
// when the file is there without it).
std::string zelkuser_of(const char* name, bool report) {
    // The name becomes part of a path below, so one holding a separator or ".." counts as a user
    // without a file.
    if (!*name || !user_name_file_safe(name)) return "";
    bool remote = user_remote_args_set() != 0;
    // The open only tests whether the file exists; a missing file gives "" without the log entry
    // further down.
    al_stream* s = open_qhv_file_flags("rt", remote ? 0 : QHV_FILE_LOCAL, "lib/user/c/c%s", name);
    if (!s) return "";
    sclose(s);
    std::string rel = std::string("lib/user/c/c") + name;
    // Remote-only is switched off just for this load and then put back, so later loads find the
    // setting as it was.
    bool was_remote_only = remote ? false : set_remote_only(false);
    load_resource_file_all(rel.c_str());
    if (!remote) set_remote_only(was_remote_only);
    if (user_res.zelkuser[0]) return user_res.zelkuser;
    if (report)
        al_hook_log(__FILE__, __LINE__, "user", 0, "zelkuser resource not found in resource file '%s'",
                    (std::string(get_qhv_dir()) + "/" + rel).c_str());
    return "";
}

}  // namespace

bool user_name_file_safe(const char* name) {
    return !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

void log_unsafe_user_name(const char* category, const char* name) {
    al_hook_log(__FILE__, __LINE__, category, 0,
                "Current user '%s' is not a valid Zelk user: name holds '/', '\\' or '..'", name);
}

bool initOSUserName(bool report) {
    // An empty buffer means no name yet, so a failed query is repeated on the next call while a
    // found name is reused.
    if (!user_env.os_user[0] && !hal_user_name(user_env.os_user)) {
        user_env.os_user[0] = 0;
        if (report) al_hook_log(__FILE__, __LINE__, "initOSUserName", 0, "Getting OS user failed");
        return false;
    }
    al_set_error(0);
    return true;
}

bool initZelkUserName(bool report) {
    const char* env = env_user_name();
    std::string candidate = env ? env : "";
    std::string fallback = boot_user_name();
    register_user_table();
    bool from_os = false;
    if (candidate.empty()) {
        candidate = zelkuser_of(fallback.c_str(), report);
        if (candidate.empty()) {
            if (fallback.empty()) return false;
            candidate = fallback;
            from_os = true;
        }
    }
    // A name of exactly USER_NAME_MAX characters still fits, as zelk_user has one more byte for
    // the NUL copied below.
    if (candidate.size() > USER_NAME_MAX) {
        if (report)
            al_hook_log(__FILE__, __LINE__, "initZelkUserName", 0,
                        "Current user '%s' is not a valid Zelk user: name is too long (exceeds %d characters)",
                        candidate.c_str(), USER_NAME_MAX);
        return false;
    }
    if (!user_name_file_safe(candidate.c_str())) {
        if (report) log_unsafe_user_name("initZelkUserName", candidate.c_str());
        return false;
    }
    memcpy(user_env.zelk_user, candidate.c_str(), candidate.size() + 1);
    // Only the boot user name is folded: "Anna" from there is stored as "anna", but from USER it
    // stays "Anna".
    if (from_os) VMCtolower_str(user_env.zelk_user);
    return true;
}

bool init_user_names(bool report) {
    // A failure here is not fatal, since the environment may still name the product user.
    initOSUserName(report);
    if (al_startup_mode_a() || al_startup_mode_b()) return true;
    if (!initZelkUserName(report)) return false;
    user_log_user_field(product_user_name());
    return true;
}

const char* os_user_name(void) { return user_env.os_user; }

const char* product_user_name(void) { return user_env.zelk_user[0] ? user_env.zelk_user : "zelk"; }

int user_found_by_sso(void) {
    static bool none = false;  // a 0 answer is kept
    if (none) return 0;
    if (non_empty(al_getenv("QHV_USER_AS_FOUND_BY_SSO", false))) return -1;
    none = true;
    return 0;
}

const char* env_user_name(void) {
    // An empty variable counts as unset: QHV_USER="" with USER=anna gives "anna".
    for (const char* name : {"QHV_USER", "USER", "QHV_USER_AS_FOUND_BY_SSO"})
        if (const char* v = non_empty(getenv(name))) return v;
    return nullptr;
}

const char* boot_user_name(void) {
    if (const char* v = non_empty(al_getenv("IPC_BOOT_USER", false))) return v;
    initOSUserName(false);
    return user_env.os_user;
}

void register_user_table(void) {
    static bool done = false;
    if (done) return;
    done = true;
    register_resource_table(user_resource_table);
}
