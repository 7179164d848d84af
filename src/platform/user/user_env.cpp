// The environment set-up of a program (al_env_init): the environment
// numbers and texts, the file-creation mask, the user variables, the default
// resources, the data languages, the user file and the valid-user check.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/lang/data_lang.h"
#include "platform/log/log.h"
#include "platform/os/fatal.h"
#include "platform/res/res_main.h"
#include "platform/text/split_words.h"
#include "platform/user/user_deps.h"
#include "platform/user/user_internal.h"

// Holds the process-wide user state and builds it in a fixed order, in which early steps feed
// later ones. The environment texts and the terminal name come first, because converting termauth,
// n_vrc_path and vrc_path from the resource files depends on them. The default resources follow,
// then the data languages and the user file, and last the checks that settle the USER_* code.
// al_env_init keeps that code for later calls, and variables are written through al_putenv.
user_state user_env = {};

namespace {

// The environment numbers, read in octal when set.
void read_env_number(const char* name, int* out) {
    const char* v = al_getenv(name, false);
    unsigned int n;
    // Reading stops at the first character that is not an octal digit: "22" gives 18 and "028"
    // gives 2. A text such as "8" matches nothing and leaves the default in place.
    if (v && sscanf(v, "%o", &n) == 1) *out = static_cast<int>(n);
}

// An environment text that is set, copied when it fits: true when it was
// taken. A longer text is refused (logged).
bool read_env_text(const char* name, char* out, size_t max) {
    const char* v = al_getenv(name, false);
    if (!v) return false;
    size_t n = strlen(v);
    // max does not count the closing NUL, which is copied too, so out must hold max + 1 bytes.
    if (n > max) {
        al_hook_log(__FILE__, __LINE__, "user", LOG_WARNING, "%s is longer than %zu characters (ignored)", name, max);
        return false;
    }
    memcpy(out, v, n + 1);
    return true;
}

void read_environment(void) {
    user_env.bmask = 6;
    user_env.bmask_absolute = 0;
    read_env_number("BMASK", &user_env.bmask);
    read_env_number("USE_BMASK_AS_ABSOLUTE", &user_env.bmask_absolute);
    read_env_text("GETCWD", user_env.getcwd_text, GETCWD_MAX);
    user_env.package_comb_given = read_env_text("PACKAGE_COMB", user_env.package_comb, PACKAGE_COMB_MAX);
    // An empty QHV_COMPNR counts as not given.
    user_env.compnr_given =
        read_env_text("QHV_COMPNR", user_env.compnr, COMPNR_TEXT_MAX) && user_env.compnr[0] != 0;
}

// The file-creation mask. Others never get write permission, also with an
// absolute mask.
void set_file_mask(void) {
    mode_t bmask = static_cast<mode_t>(user_env.bmask) & 0777;
    mode_t mask;
    if (user_env.bmask_absolute) {
        mask = bmask | S_IWOTH;
    } else {
        // umask can be read only by setting it; 077 is the strict choice for the moment in
        // between. With an old mask of 022 and BMASK 6 the result is 026, so a file asked for with
        // 0666 gets 0640.
        mode_t old = umask(077);  // only to read the current mask
        mask = old | bmask | 06;
    }
    umask(mask);
}

void put_var(const char* name, const char* value) {
    // An empty value produces "NAME=", which al_putenv takes as removal.
    std::string text = std::string(name) + "=" + value;
    if (al_putenv(text.c_str()) != 0)
        al_hook_log(__FILE__, __LINE__, "user", LOG_ERRNO_TEXT, "Variable %s could not be added to environment", name);
}

// Selects the resource datalang among the active data languages: 0, or 1
// (logged) when it is not there.
int select_datalang(void) {
    char code[DATA_LANG_CODE_SIZE];
    data_lang_normalise(main_res.datalang, code);
    if (data_lang_select(code) == 0) return 0;
    al_hook_log(__FILE__, __LINE__, "user", 0, "data language [%s] not found or not fully available", code);
    return 1;
}

// The valid-user check: the OS user must be one of the unixuser words.
int check_unix_user(int code) {
    const char* list = main_res.unixuser;
    // Without a unixuser list nobody is valid, whatever the user file's checks said.
    if (!list || !*list) return USER_INVALID;
    char** words = split_words_alloc(list, ":;,", " \t", SPLIT_NO_EMPTY);
    if (!words) {
        al_hook_log(__FILE__, __LINE__, "user", 0, "No memory");
        return USER_ERROR;
    }
    int result = USER_INVALID;
    for (char** w = words; *w; ++w) {
        if (strcasecmp(*w, user_env.os_user) != 0) continue;
        // A match that differs only in case lowers the stored OS user name in place. USERNAME and
        // LOGNAME were exported earlier and keep the old spelling.
        if (strcmp(*w, user_env.os_user) != 0) VMCtolower_str(user_env.os_user);
        // The code of the user file survives only for a listed OS user; for others USER_INVALID
        // replaces it, even a bad terminal or time.
        result = code;
        break;
    }
    split_words_free(words);
    return result;
}

int env_init(int flags) {
    read_environment();
    memcpy(user_env.terminal, "CON:", sizeof "CON:");
    user_log_terminal_field(user_env.terminal);
    set_file_mask();
    initOSUserName(false);
    put_var("USERNAME", user_env.os_user);
    put_var("LOGNAME", user_env.os_user);
    load_default_resources();
    if (!al_getenv("ZELK_SCM_GRP", false)) put_var("ZELK_SCM_GRP", user_env.zelk_user);
    if (flags & ENV_INIT_DATA_LANGS) read_data_langs();
    // The code is held back rather than returned, so that a data language error below takes
    // precedence over it.
    int code = read_user_file();
    if ((flags & ENV_INIT_DATA_LANGS) && main_res.datalang[0] && select_datalang() != 0) return USER_ERROR;
    if (data_lang_active_count() > 0 && VMCread_mbstore() != 2) {
        al_hook_log(__FILE__, __LINE__, "user", 0, "Using multiple data languages requires Unicode mode");
        return USER_ERROR;
    }
    // With this flag the unixuser list is not consulted, so al_env_init_langs and
    // al_env_init_server answer with the user file's code alone.
    if (flags & ENV_INIT_CHECK_FILE) {
        if (code == USER_INVALID) al_hook_log(__FILE__, __LINE__, "user", 0,
                                              "Current user is not a valid Zelk user.\n");
        return code;
    }
    if (flags & ENV_INIT_EXPORT_USER) put_var("USER", user_env.zelk_user);
    return check_unix_user(code);
}

}  // namespace

int al_env_init(int flags) {
    static bool done = false;
    static int code = USER_OK;
    // Outside start-up mode A the first call decides: later calls get its code and their own flags
    // have no effect.
    if (done && !al_startup_mode_a()) return code;
    // Set before the work starts, so a nested call outside mode A would return the initial USER_OK
    // instead of recursing.
    done = true;
    code = env_init(flags);
    return code;
}

int al_env_init_langs(void) { return al_env_init(ENV_INIT_DATA_LANGS | ENV_INIT_CHECK_FILE); }
int al_env_init_export(void) { return al_env_init(ENV_INIT_DATA_LANGS | ENV_INIT_EXPORT_USER); }
int al_env_init_server(void) { return al_env_init(ENV_INIT_CHECK_FILE); }

int al_putenv(const char* text) {
    const char* eq = text ? strchr(text, '=') : nullptr;
    // Only the first '=' separates, so "A=b=c" gives A the value "b=c".
    if (!eq || eq == text) {
        al_set_error(EINVAL);
        return -1;
    }
    std::string name(text, static_cast<size_t>(eq - text));
    if (!eq[1]) return unsetenv(name.c_str());
    return al_setenv(name.c_str(), eq + 1, true);
}

void clear_user_env(void) {
    for (const char* name : {"USER", "QHV_USER"})
        if (getenv(name)) put_var(name, "");
}

void export_user_env(void) {
    for (const char* name : {"USER", "QHV_USER"}) {
        const char* v = al_getenv(name, true);
        // Empty values are skipped because put_var would remove the variable.
        if (v && *v) put_var(name, std::string(v).c_str());
    }
}

const char* terminal_name(void) { return user_env.terminal; }

bool package_comb_set(void) { return user_env.package_comb_given; }

// Points at the resource's own storage, so writing through it changes pacc for the whole process.
char* pacc_value(void) { return main_res.pacc; }

int user_type_letter(void) { return main_res.usertype; }

int language_value(void) { return main_res.language; }
