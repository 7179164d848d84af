// SearchAndLoad: the search of one library file along the search path, with
// the machine-type check of every readable candidate.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/os/hal_file.h"
#include "platform/shlib/shlib_internal.h"
#include "platform/text/snprintf.h"

namespace {

enum candidate_state { CANDIDATE_PASSED, CANDIDATE_LOADED, CANDIDATE_FAILED };

// Loads a candidate when it is readable and of the program's machine type.
candidate_state try_candidate(const char* file_name, const char* candidate, void** handle) {
    if (hal_access(candidate, 4) != 0) return CANDIDATE_PASSED;
    int32_t machine = sli_image_machine(candidate), current = sli_current_machine();
    if (machine != current) {
        sli_trace("Skipped '%s', because its type (%s) differs from current binary's type (%s)\n",
                  candidate, sli_machine_name(machine), sli_machine_name(current));
        return CANDIDATE_PASSED;
    }
    if (sli_tracing()) al_set_error(0);
    *handle = sli_host_open(candidate);
    sli_trace("SearchAndLoad(%s) (errno=%d)\n", file_name, *handle ? 0 : errno);
    if (*handle) return CANDIDATE_LOADED;
    al_hook_log(__FILE__, __LINE__, SLI_LOG_CATEGORY, 0, "Load of shared library failed '%s';\n%s\n",
                candidate, "");
    return CANDIDATE_FAILED;
}

}  // namespace

int SearchAndLoad(void** handle, const char* file_name, const char* member) {
    assert(handle && file_name);
    *handle = nullptr;
    if (member) sli_trace("\tmember name '%s' specified\n", member);

    sli_search_path sp;
    sli_path_init(&sp);
    // An absolute name is its only candidate; relative ones are found along
    // the path and never in the current directory.
    if (file_name[0] != '/') sli_build_search_path(&sp, file_name);
    sli_trace("SearchAndLoad(%s), searching with path '%s'\n", file_name, sp.text);

    candidate_state state = CANDIDATE_PASSED;
    if (file_name[0] == '/') {
        state = try_candidate(file_name, file_name, handle);
    } else {
        char candidate[SLI_NAME_SIZE];
        for (const char* dir = sp.text; *dir && state == CANDIDATE_PASSED;) {
            const char* end = strchr(dir, SLI_LIST_SEP);
            assert(end);  // every directory is followed by the separator
            if (al_snprintf(candidate, sizeof candidate, "%.*s%c%s", static_cast<int>(end - dir), dir,
                            '/', file_name) >= 0)
                state = try_candidate(file_name, candidate, handle);
            dir = end + 1;
        }
    }
    sli_trace("SearchAndLoad(%s) %s\n", file_name, *handle ? "OK" : "FAILED");
    return state == CANDIDATE_FAILED ? -1 : 0;
}
