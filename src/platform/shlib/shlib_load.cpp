// sli_load and its two short forms: a library by the value of a variable,
// by an absolute file name, or by base name along the search path.
#include <cassert>
#include <cerrno>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/os/hal_file.h"
#include "platform/shlib/shlib_deps.h"
#include "platform/shlib/shlib_internal.h"

namespace {

bool is_set(const char* value) { return value && *value; }

// Searches a base name (possibly "name!member") as its library file.
void* search_base_name(const char* text, int flags) {
    char name[SLI_NAME_SIZE], file[SLI_NAME_SIZE];
    const char* member;
    void* handle = nullptr;
    if (sli_split_member(text, name, sizeof name, &member) && sli_file_name(file, sizeof file, name, flags))
        SearchAndLoad(&handle, file, member);
    return handle;
}

// Loads an absolute name of a readable file as it stands; a relative one
// would be found from the current directory and is not loaded.
void* load_direct(const char* name, const char* member, const char* text) {
    if (name[0] != '/' || hal_access(name, 4) != 0) return nullptr;
    if (member) sli_trace("\tmember name '%s' specified\n", member);
    void* handle = sli_host_open(name);
    sli_trace("sli_load(%s) (errno=%d)\n", text, handle ? 0 : errno);
    if (!handle)
        al_hook_log(__FILE__, __LINE__, SLI_LOG_CATEGORY, 0, "Load of shared library failed '%s';\n%s\n", text,
                    "");
    return handle;
}

}  // namespace

void* sli_load(const char* name, const char* variable, int flags) {
    void* handle = nullptr;
    const char* value = variable ? al_getenv(variable, false) : nullptr;
    if (is_set(value)) {
        if (sli_has_separator(value))
            SearchAndLoad(&handle, value, nullptr);
        else
            handle = search_base_name(value, flags);
    } else if (name) {
        al_set_error(0);
        char base[SLI_NAME_SIZE];
        const char* member;
        if (sli_split_member(name, base, sizeof base, &member)) {
            if (flags & SLI_LOAD_DIRECT) handle = load_direct(base, member, name);
            if (!handle && (flags & SLI_LOAD_SEARCH) && !sli_has_separator(base))
                handle = search_base_name(name, flags);
        }
    }
    if (handle) return handle;
    al_hook_log(__FILE__, __LINE__, SLI_LOG_CATEGORY, 0, "Load of shared library failed '%s','%s';\n%s\n",
                name ? name : "NULL", is_set(value) ? value : variable ? variable : "-", "");
    return nullptr;
}

void* sli_load_plain(const char* name) { return sli_load(name, nullptr, SLI_LOAD_SEARCH); }

void* sli_load_quiet(const char* name, const char* variable) {
    al_hook_suppress_begin();
    void* handle = sli_load(name, variable, SLI_LOAD_SEARCH);
    al_hook_suppress_end();
    return handle;
}
