// The company-number module's shared-segment side and process state.
#pragma once

#include "dbs/compnr/compnr.h"

struct compnr_state {
    compnr_entry* set;      // the process's set
    char* spec;             // its specification text
    int shared;             // the set lies in the shared segment
    void* root;             // the slot's value the shared set was looked up under
};
extern compnr_state compnr_proc;

compnr_entry* compnr_new_entry(const char* key);
void compnr_free_set(compnr_entry* set);
// The shared set stored under specification, or null.
compnr_entry* c_compnr_shm_find(const char* specification);
// Takes the shared set stored under specification as the process's set: 0,
// or -1 when there is none (or no memory).
int c_compnr_take_shared(const char* specification);
// A shared set holds while the segment is mapped and its slot still holds
// the root it was found under: else the process drops it, and finds it
// again once a segment holds a set under its specification.
void c_compnr_check_shared(void);
// Stores a copy of the set: 0, -1 when it failed, -2 after an earlier failure.
int c_compnr_shm_store(const char* specification, const compnr_entry* set);
