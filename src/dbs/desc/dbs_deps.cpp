// The platform services of the driver server: the binary trace log and
// the shared-memory attachment.
#include "dbs/desc/dbs_deps.h"

#include "platform/shm/shm.h"
#include "platform/trace/trace.h"

namespace {

void* timed_begin(int slot, const int32_t* key, const int32_t* stamp) {
    krev_time start;
    if (stamp) start = {stamp[0], stamp[1]};
    return krev_timed_begin(slot, key, stamp ? &start : nullptr);
}

void set_change_hook(void (*hook)(void)) { krev_set_settings_hook(hook); }

}  // namespace

const dbs_platform_deps dbs_deps_default = {krev_get_level, krev_get_threshold, krev_write,  timed_begin,
                                            krev_timed_end, set_change_hook,    shm_not_attached, unlink_shm};
dbs_platform_deps dbs_deps = dbs_deps_default;
