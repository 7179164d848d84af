// Directory listings held in 64 numbered slots: one directory, the logical
// roots, or a whole tree listed into a slot and read back entry by entry.
#pragma once

#include <cstdint>

// Entry kinds, also the bits of a kind mask (0 selects every kind).
enum {
    HAL_KIND_DIR = 1,
    HAL_KIND_FILE = 4,
};

// Entry mode bits.
enum {
    HAL_MODE_READ = 1,
    HAL_MODE_WRITE = 2,
    HAL_MODE_EXEC = 4,
};

enum {
    HAL_DIR_SLOTS = 64,  // slots 0 .. 63
    HAL_FIND_MAX_DEPTH = 256,
};

// The entry that hal_readdir hands out; valid until hal_closedir of its slot.
struct hal_dir_entry {
    int32_t kind;      // HAL_KIND_DIR or HAL_KIND_FILE
    int32_t name_len;  // strlen(name)
    int32_t mode;      // HAL_MODE_* bits; 3 for a directory
    uint32_t size;     // low 32 bits of the file size; 0 for a directory
    char* name;        // the name (a path from the walked root for hal_walk_dir)
};

// Allocation function for entries. hal_closedir frees entries with mal_free,
// so the blocks must come from the platform allocator.
typedef void* (*hal_alloc_fn)(int32_t length);

// The path that lists the logical roots instead of a directory.
#define HAL_ROOTS_PATH "\\\\."

// Lists a directory into the first free slot, cursor at the first entry.
// Returns the slot; -1 (EMFILE) with no free slot; -2 when the directory
// cannot be read (errno ENOENT, ENOMEM or EINVAL). An empty listing leaves
// the slot free.
int hal_opendir(hal_alloc_fn alloc, const char* path, int kind_mask);
// The entry under the cursor, passing over kinds outside a non-zero mask;
// NULL at the end, for a bad or empty slot, or (EINVAL) for a mask above 6.
hal_dir_entry* hal_readdir(int slot, int kind_mask);
// Cursor back to the first entry: 0, or -3 for a bad or empty slot.
int hal_rewinddir(int slot);
// Frees the slot's entries: 0, or -3 for a slot outside 0 .. 63.
int hal_closedir(int slot);

// Lists a tree into one slot: each directory before its contents, names as
// paths from path. result_slot -1 takes a new slot. Returns the result slot,
// -4 for a depth below 1, -3 for a bad result slot, or hal_opendir's code.
int hal_walk_dir(const char* path, hal_alloc_fn alloc, int result_slot, int depth, int kind_mask);
// hal_walk_dir (path, none, new slot, depth, files and directories); depth 0
// means 256; above 256 gives -1 (EINVAL).
int hal_find(int depth, const char* path);
