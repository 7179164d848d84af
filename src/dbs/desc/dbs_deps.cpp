// The default platform services of the driver server: no binary trace log,
// no shared memory.
#include "dbs/desc/dbs_deps.h"

namespace {

int32_t level_off(int) { return 0; }
int32_t threshold_off(int) { return -1; }
int write_none(int, void*, int) { return -1; }
void* begin_none(int, const int32_t*, const int32_t*) { return nullptr; }
void end_none(int) {}
void hook_none(void (*)(void)) {}
int not_attached(void) { return 1; }
int unlink_none(void) { return 1; }

}  // namespace

const dbs_platform_deps dbs_deps_default = {level_off, threshold_off, write_none, begin_none,
                                            end_none,  hook_none,     not_attached, unlink_none};
dbs_platform_deps dbs_deps = dbs_deps_default;
