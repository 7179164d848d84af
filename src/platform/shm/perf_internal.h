// Inside the performance counters: the mapped block and the walk over it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shm/perf.h"

// This process's view of the block.
struct perf_process {
    char* block;      // null until mapped
    size_t size;
    int fd;           // the object, also its lock file
    int32_t version;  // word 1 of the block header
    int lock_timeout_ms;  // the shared-memory settings' bound, 0 until read
    bool link_failed_logged;
    perf_counter* shm_refs[4];  // attaches, total, used, start marker
};

extern perf_process perf_proc;

// The block's lock (a write lock on byte 0 of the object): 0 or -1.
int perf_lock(void);
void perf_unlock(void);
// An object's header, or null.
int32_t* perf_object(int object);
// A counter's definition and its position among the object's counters.
int32_t* perf_definition(int32_t* object, int counter, int* index);
// The instance header of a slot, or null.
int32_t* perf_instance(int32_t* object, int32_t slot);
// The data item of a counter position (in the slot's instance for an
// object with instances).
int32_t* perf_item(int32_t* object, int32_t slot, int index);
