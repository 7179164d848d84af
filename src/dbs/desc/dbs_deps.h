// What the driver server takes from platform services that other modules
// provide: the binary trace log's settings, writer and timed entries, and the
// shared-memory attachment. Reached through one table, bound to
// platform/trace and platform/shm; tests put a recorder in its place.
#pragma once

#include <cstdint>

// Trace categories of the binary trace log.
enum { DBS_KREV_SESS = 1, DBS_KREV_TRANS = 3, DBS_KREV_SQL = 4 };

struct dbs_platform_deps {
    int32_t (*krev_level)(int category);      // level mask of a category
    int32_t (*krev_threshold)(int category);  // microseconds, -1 = off
    // Writes one record; the payload is converted to network order in place.
    int (*krev_write)(int type, void* payload, int length);
    // Starts and ends a timed entry of slot; key holds four 32-bit words.
    void* (*krev_timed_begin)(int slot, const int32_t* key, const int32_t* stamp);
    void (*krev_timed_end)(int slot);
    // Registers the hook the trace log calls after its settings changed.
    void (*krev_set_change_hook)(void (*hook)(void));
    int (*shm_not_attached)(void);            // 0 when attached
    int (*unlink_shm)(void);                  // detaches
};

extern dbs_platform_deps dbs_deps;
// The table as it stands at start: the platform's services.
extern const dbs_platform_deps dbs_deps_default;
