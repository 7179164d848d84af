// The platform allocator: memory ids (pools) that own large chunks of
// address space and serve tracked blocks (with a header, freeable one by one)
// and untracked blocks (released only with their id).
#pragma once

#include <cstdint>

struct mem_group;

// mal_alloc flags; the pool bits are tested in the order 0x01, 0x02, 0x04, 0x08.
enum : uint32_t {
    MAL_GLOBAL = 0x01,   // the global pool
    MAL_DEFAULT = 0x02,  // the default pool
    MAL_BY_ID = 0x04,    // the pool of the memory id argument (0 = default pool)
    MAL_BY_GROUP = 0x08, // the mem_group argument
    MAL_TRACKED = 0x10,  // header in front, freeable with mal_free
    MAL_ZERO = 0x20,     // zero-filled
};

// Category-name callback of a memory id: category 0..15 to its name.
typedef const char* (*mal_cat_name_fn)(int category);
typedef void (*mal_hook_fn)(void);
// XML name hooks: B gives a location text, A turns it into a number.
typedef int (*mal_xml_name_a_fn)(const char* location);
typedef const char* (*mal_xml_name_b_fn)(void);

int32_t mal_new_id(int32_t id, int32_t blocksize, mal_cat_name_fn names, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int32_t mal_new_named_id(const char* name, int32_t blocksize);
int mal_del_id(int32_t id);
int mal_reset_id(int32_t id);
int mal_set_blocksize(int32_t id, int32_t size);
int mal_id_in_use(int32_t id);
int32_t mal_id_usage(int32_t id);
void mal_defrag(void);
void mal_set_category(int category);

void* mal_alloc(int32_t length, uint32_t flags, int32_t id = 0, mem_group* pool = nullptr);
void* mal_alloc_cat(int category, int32_t length, uint32_t flags, int32_t id = 0,
                    mem_group* pool = nullptr);
void* mal_alloc_obj(int32_t length, int32_t id, int category);
void mal_free(void* block);
void* mal_realloc(void* block, int32_t length);
char* mal_strdup(const char* text, uint32_t flags, int32_t id = 0);
char* mal_strdup_cat(int category, const char* text, uint32_t flags, int32_t id = 0);
char* mal_strdup_dflt(const char* text);
void* mal_memdup(int category, const void* source, int32_t length, uint32_t flags, int32_t id = 0);
void* mal_memdup_plain(const void* source, int32_t length, uint32_t flags, int32_t id = 0);

// For a harness that runs readers keeping what they read for the process
// one input after another: the global pool's blocks made between the two
// calls come from chunks of their own, all given back at the end, and the
// pool is as it was before. Nothing made meanwhile may be kept.
void mal_global_scratch_begin(void);
void mal_global_scratch_end(void);

mal_hook_fn mal_set_lowmem_hook(mal_hook_fn hook);
mal_hook_fn mal_set_lowmem_once_hook(mal_hook_fn hook);
void mal_set_xml_name_hooks(mal_xml_name_a_fn a, mal_xml_name_b_fn b);
int mal_set_check_params(int a, int b);

// Debug forms: the source file and line are ignored.
void* mal_alloc_dbg(const char* file, int line, int32_t length, uint32_t flags, int32_t id = 0,
                    mem_group* pool = nullptr);
void* mal_alloc_cat_dbg(const char* file, int line, int category, int32_t length, uint32_t flags,
                        int32_t id = 0, mem_group* pool = nullptr);
void mal_free_dbg(const char* file, int line, void* block);
int mal_del_id_dbg(const char* file, int line, int32_t id);
int mal_reset_id_dbg(const char* file, int line, int32_t id);
int32_t mal_new_id_dbg(const char* file, int line, int32_t id, int32_t blocksize,
                       mal_cat_name_fn names, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));
int32_t mal_new_named_id_dbg(const char* file, int line, const char* name, int32_t blocksize);
void* mal_realloc_dbg(const char* file, int line, void* block, int32_t length);
char* mal_strdup_dbg(const char* file, int line, const char* text, uint32_t flags, int32_t id = 0);
char* mal_strdup_cat_dbg(const char* file, int line, int category, const char* text,
                         uint32_t flags, int32_t id = 0);
void* mal_memdup_dbg(const char* file, int line, int category, const void* source, int32_t length,
                     uint32_t flags, int32_t id = 0);
void* mal_memdup_plain_dbg(const char* file, int line, const void* source, int32_t length,
                           uint32_t flags, int32_t id = 0);

// The allocator's entry points in their fixed order, ended by a null entry.
typedef void (*mal_symbol)(void);
extern const mal_symbol list_of_alloc_symbols[];
