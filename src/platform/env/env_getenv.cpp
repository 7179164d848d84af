// al_getenv and al_setenv: the process environment, and in registry mode
// the current installation's registry environment with its cache.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/env/env.h"
#include "platform/env/registry.h"
#include "platform/hook/hook.h"
#include "platform/mem/mem.h"
#include "platform/os/fatal.h"

namespace {

enum { REG_ENV_VALUE_SIZE = 512 };

// One registry environment value read; the list is never emptied.
struct reg_env_entry {
    reg_env_entry* next;
    char* name;   // the variable's name as asked
    char* value;  // its value after the %QHV% and %QHV_U% rewrites
};
reg_env_entry* reg_env_cache = nullptr;

// The four texts that start-up mode A answers from; nothing fills them.
char mode_a_ds_as[256];
char mode_a_qhv_user[256];
char mode_a_locale[256];
char mode_a_right_to_left[256];

const char* mode_a_text(const char* name) {
    if (strcmp(name, "DS_AS") == 0) return mode_a_ds_as;
    if (strcmp(name, "QHV_USER") == 0) return mode_a_qhv_user;
    if (strcmp(name, "LOCALE") == 0) return mode_a_locale;
    if (strcmp(name, "RightToLeft") == 0) return mode_a_right_to_left;
    return nullptr;
}

const char* cached(const char* name) {
    for (reg_env_entry* e = reg_env_cache; e; e = e->next) {
        if (strcmp(e->name, name) == 0) return e->value;
    }
    return nullptr;
}

// A value "%QHV%/rest" becomes the installation's registry root followed by
// "/rest"; "%QHV_U%rest" becomes QHV_U's value followed by "rest".
std::string rewrite(const char* installation, const char* value, int flags) {
    if (strncmp(value, "%QHV%", 5) == 0 && (value[5] == '/' || value[5] == '\\')) {
        char root[REG_ENV_VALUE_SIZE];
        if (reg_get_value(root, installation, nullptr, "QHV", sizeof root, flags))
            return std::string(root) + "/" + (value + 6);
    } else if (strncmp(value, "%QHV_U%", 7) == 0) {
        if (const char* u = al_getenv("QHV_U", true)) return std::string(u) + (value + 7);
    }
    return value;
}

const char* remember(const char* name, const std::string& value) {
    reg_env_entry* e = static_cast<reg_env_entry*>(mal_alloc(sizeof(reg_env_entry), MAL_DEFAULT | MAL_TRACKED));
    if (!e) return nullptr;
    e->name = mal_strdup(name, MAL_DEFAULT | MAL_TRACKED);
    e->value = mal_strdup(value.c_str(), MAL_DEFAULT | MAL_TRACKED);
    if (!e->name || !e->value) {
        mal_free(e->name);
        mal_free(e->value);
        mal_free(e);
        return nullptr;
    }
    e->next = reg_env_cache;
    reg_env_cache = e;
    return e->value;
}

}  // namespace

const char* al_getenv(const char* name, bool force) {
    if (!name) return nullptr;
    if (al_startup_mode_a()) {
        if (const char* text = mode_a_text(name)) return text;
    } else if (!al_startup_mode_b() && !force) {
        return getenv(name);
    }
    if (const char* value = cached(name)) return value;
    const char* installation = get_qhv_name();
    int flags = reg_default_flags() | REG_FLAG_USER_FIRST;
    char value[REG_ENV_VALUE_SIZE];
    if (!*installation ||
        !reg_get_value(value, installation, "Environment", name, sizeof value, flags))
        return getenv(name);
    const char* kept = nullptr;
    try {
        kept = remember(name, rewrite(installation, value, flags));
    } catch (const std::bad_alloc&) {
        kept = nullptr;
    }
    return kept ? kept : getenv(name);
}

const char* al_getenv_std(const char* name) { return al_getenv(name, false); }

namespace {
// The folders below the environment read it through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.getenv = al_getenv_std; }
}  // namespace

int al_setenv(const char* name, const char* value, bool overwrite) {
    assert(name && value);
    if (!overwrite && getenv(name)) return 0;
    return setenv(name, value, 1);
}
