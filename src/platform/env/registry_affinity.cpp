// Per-program processor affinity kept in the installation's
// "ProcessAffinity" key: a mask under the program's base name, or under
// "default" for every program.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/env/registry_internal.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/host/registry_host.h"

namespace {

enum { BASE_NAME_SIZE = 260 };

// The program path after its last '/', without the part from its last '.':
// 1, or 0 (ENAMETOOLONG, EINVAL for an empty name).
int base_name(const char* program, char* out) {
    const char* slash = strrchr(program, '/');
    const char* start = slash ? slash + 1 : program;
    size_t len = strlen(start);
    if (len >= BASE_NAME_SIZE) return reg_fail(ENAMETOOLONG);
    memcpy(out, start, len + 1);
    if (char* dot = strrchr(out, '.')) *dot = 0;
    if (!*out) return reg_fail(EINVAL);
    return 1;
}

}  // namespace

int reg_get_process_affinity(const char* program, uint32_t* mask) {
    assert(program && mask);
    char name[BASE_NAME_SIZE];
    const char* inst = reg_current_installation();
    if (!inst || !base_name(program, name)) return 0;
    uint32_t value;
    int flags = reg_default_flags();
    if (!reg_get_dword_flags(inst, "ProcessAffinity", name, &value, flags) &&
        !reg_get_dword_flags(inst, "ProcessAffinity", "default", &value, flags))
        return 0;
    *mask = value;
    return 1;
}

int reg_set_process_affinity(uint32_t mask, const char* program) {
    assert(program);
    char name[BASE_NAME_SIZE];
    const char* inst = reg_current_installation();
    if (!inst || !base_name(program, name)) return 0;
    if (mask) return reg_set_inst_dword(inst, "ProcessAffinity", name, mask);
    char path[REG_KEY_PATH_SIZE];
    if (!reg_build_path(path, sizeof path, inst, "ProcessAffinity")) return 0;
    int flags = reg_default_flags();
    int deleted = 0;
    if (flags & REG_FLAG_USER_FIRST)
        deleted |= reg_write_value(path, name, REG_CURRENT_USER, flags, nullptr, 0, REG_DWORD);
    deleted |= reg_write_value(path, name, REG_LOCAL_MACHINE, flags, nullptr, 0, REG_DWORD);
    return deleted;
}

int apply_process_affinity(const char* program) {
    uint32_t mask = 0;
    if (!reg_get_process_affinity(program, &mask) || !mask) return 1;
    uint32_t system;
    if (host_get_affinity(&system) != 0) return 0;
    mask &= system;
    if (!mask) return reg_fail(EINVAL);
    return host_set_affinity(mask) == 0;
}

namespace {
// Process start-up (os/) applies the affinity through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.process_affinity = apply_process_affinity; }
}  // namespace
