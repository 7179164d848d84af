// al_init and the program name and start path it derives.
#include "platform/os/init.h"

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/host/registry_host.h"
#include "platform/os/crash.h"
#include "platform/os/init_internal.h"

namespace {

bool initialised = false;
char program_name[AL_NAME_MAX + 1];
char start_path[AL_NAME_MAX + 1];
bool have_start_path = false;
bool skip_affinity = false;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Program name and start path from the start text's part up to its first '+'.
void set_names(const char* text) {
    size_t len = strcspn(text, "+");
    const char* name = text;
    for (size_t i = 0; i < len; ++i)
        if (is_separator(text[i])) name = text + i + 1;
    size_t name_len = static_cast<size_t>(text + len - name);
    if (const char* dot = static_cast<const char*>(memchr(name, '.', name_len)))
        name_len = static_cast<size_t>(dot - name);
    // A name or path that does not fit is refused: a cut one would name another file.
    if (name_len <= AL_NAME_MAX) {
        memcpy(program_name, name, name_len);
        program_name[name_len] = 0;
    }
    bool qualifies =
        len > 2 && len <= AL_NAME_MAX && !memchr(text, '@', len) && !memchr(text + 2, ':', len - 2);
    if (qualifies) {
        memcpy(start_path, text, len);
        start_path[len] = 0;
    }
    have_start_path = qualifies;
}

}  // namespace

void al_init(const char* start_text) {
    if (initialised) return;
    initialised = true;
    if (!getenv("CORE")) install_crash_handlers();
    if (start_text) {
        init_process_set(start_text);
        set_names(start_text);
    }
    // Sockets need no start here; a write to a closed peer must fail with
    // EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    disable_uac_virtualization();
    if (!skip_affinity && al_hook.process_affinity) {
        char module[PATH_MAX];
        if (host_module_path(nullptr, module, sizeof module) == 0) al_hook.process_affinity(module);
    }
}

const char* al_progname(void) { return program_name; }

const char* al_start_path(void) { return have_start_path ? start_path : nullptr; }

int al_set_start_path(const char* text) {
    if (!text) {
        have_start_path = false;
        return 0;
    }
    size_t len = strlen(text);
    if (len > AL_NAME_MAX) {
        al_set_error(ENAMETOOLONG);
        return -1;
    }
    memcpy(start_path, text, len + 1);
    have_start_path = true;
    return 0;
}

void al_skip_affinity(void) { skip_affinity = true; }

int al_affinity_skipped(void) { return skip_affinity ? 1 : 0; }

int disable_uac_virtualization(void) { return 1; }
