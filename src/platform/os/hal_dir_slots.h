// The directory slots shared by the listing and the tree walk; not for
// callers outside the directory code.
#pragma once

#include <cstdint>

#include "platform/os/hal_dir.h"

// Largest path (with its terminator) that a listing reads or a walk joins.
enum { HAL_PATH_MAX = 2048 };

// First free slot other than except (-1 for none); -1 with EMFILE when every
// other slot is taken.
int hal_slot_take(int except);
// Appends an entry with a copy of name; 0, or -1 (ENOMEM).
int hal_slot_append(int slot, hal_alloc_fn alloc, const char* name, int32_t kind, int32_t mode,
                    uint32_t size);
// hal_opendir into a slot other than except.
int hal_list_dir(hal_alloc_fn alloc, const char* path, int kind_mask, int except);
// True for a slot number inside 0 .. 63.
inline bool hal_slot_valid(int slot) { return slot >= 0 && slot < HAL_DIR_SLOTS; }
