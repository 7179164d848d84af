// Binding by name: symbols and functions of a loaded library, its version
// entry point, and unloading.
#include <cassert>
#include <cstring>
#include <strings.h>

#include "platform/hook/hook.h"
#include "platform/path/path.h"
#include "platform/shlib/shlib_internal.h"
#include "platform/text/snprintf.h"

namespace {

void* bind(void* handle, const char* name, const char* failure) {
    void* address = handle && name ? sli_host_symbol(handle, name) : nullptr;
    if (!address) al_hook_log(__FILE__, __LINE__, SLI_LOG_CATEGORY, 0, failure, name ? name : "NULL", "");
    return address;
}

bool ends_with(const char* text, size_t len, const char* tail, bool any_case) {
    size_t n = strlen(tail);
    if (len < n) return false;
    return any_case ? strcasecmp(text + len - n, tail) == 0 : strcmp(text + len - n, tail) == 0;
}

// The version entry name of a file name (SLI_ENTRY_NAME_MAX + 1 bytes);
// false when the name part is too long.
bool version_entry_name(const char* file_name, char* out) {
    const char* base = base_name(file_name);
    size_t len = strlen(base);
    if (len > SLI_ENTRY_NAME_MAX) return false;
    if (ends_with(base, len, ".dll", true)) {
        len -= 4;
    } else if (ends_with(base, len, ".so", false)) {
        len -= 3;
        if (strncmp(base, "lib", 3) == 0 && len > 3) {
            base += 3;
            len -= 3;
        }
    }
    memcpy(out, base, len);
    out[len] = 0;
    if (ends_with(out, len, "6.1", false) || ends_with(out, len, "6.2", false)) out[len -= 3] = 0;
    for (char* p = out; *p; ++p)
        if (*p == '.') *p = '_';
    return true;
}

}  // namespace

void* sli_symbol(void* handle, const char* name) {
    return bind(handle, name, "Load of symbol failed '%s';\n%s\n");
}

sli_proc sli_function(void* handle, const char* name) {
    return reinterpret_cast<sli_proc>(bind(handle, name, "Load of function symbol failed '%s';\n%s\n"));
}

void sli_unload(void* handle) {
    if (handle) sli_host_close(handle);
}

sli_proc sli_check_version(const char* file_name) {
    char entry[SLI_ENTRY_NAME_MAX + 1];
    if (!file_name || !version_entry_name(file_name, entry)) return nullptr;
    char symbol[sizeof entry + 16];
    al_snprintf(symbol, sizeof symbol, "get_%s_version", entry);
    void* handle = sli_host_find_loaded(file_name);
    if (!handle) return nullptr;
    // Looked up without logging: a missing entry is no failure here.
    void* found = sli_host_symbol(handle, symbol);
    if (!found) found = sli_host_symbol(handle, "get_version");
    // The library stays loaded by the reference its loader holds.
    sli_host_close(handle);
    return reinterpret_cast<sli_proc>(found);
}
