// Performance counters: a block of named shared memory per installation
// (our own layout in place of the product's performance library) holding
// objects of counters; processes take references to single counters and
// update them in place. Instance lists change under the block's lock.
#pragma once

#include <cstdint>

enum {
    PERF_TYPE_VALUE = 1,      // a plain value
    PERF_TYPE_COUNT = 2,      // added to
    PERF_TYPE_TIMESTAMP = 4,  // seconds since 1970
    PERF_INSTANCE_NAME_SIZE = 32,
    PERF_INSTANCE_SLOTS = 16,
    // Counters used by this system.
    PERF_EXIT_COUNT = 8,      // object 0: abnormal ends
    PERF_EXIT_MARK = 9,       // object 0: an abnormal end happens now
    PERF_SHM_TOTAL = 11,      // object 1: shared memory total size
    PERF_SHM_USED = 12,       // object 1: its used bytes
    PERF_SHM_ATTACHES = 13,   // object 1: its attach count
    PERF_SHM_STARTED = 14,    // object 1: set while the counters are held
};

// A reference to one counter (process memory).
struct perf_counter {
    int32_t* value;   // the data item's value word in the block
    int32_t type;     // PERF_TYPE_*
    int32_t object;
    int32_t number;   // counter number
    int32_t slot;     // the instance's slot, -1 for an object without instances
};

// A reference, or NULL (logged).
perf_counter* perf_counter_ref(int counter, int object);
// NULL does nothing; a count adds value, a time stamp becomes now (1) or 0
// (0), a plain value becomes value.
void perf_counter_update(perf_counter* ref, int32_t value);
// Gives the reference back and frees it; the _zero form first sets a plain
// value or time stamp to 0.
void perf_counter_release(perf_counter* ref);
void perf_counter_release_zero(perf_counter* ref);
// Counters of an object in the block (0 when it is missing).
int perf_object_counters(int object);
// 1 when the block is mapped (mapping it, and with create set creating it).
int perf_map_block(int create);
// Creates the installation's block: 1, or 0 (logged).
int perf_create_block(void);
// Removes the installation's block name (and this process's view): 0 or -1.
int perf_remove_block(void);

// Shared-memory counters: held from start to stop.
void perf_shm_start(void);
void perf_shm_stop(void);
// A segment was given up: total and used bytes back to 0.
void perf_shm_clear(void);
// Used by shared memory: set the figures when the counters are held.
void perf_shm_sizes(uint64_t total, uint64_t used);
void perf_shm_attach_count(int32_t count);

// al_exit_routine's part: pulse counters 8 and 9 of object 0, set them back
// unless counts, release them.
void perf_exit_pulse(void);
