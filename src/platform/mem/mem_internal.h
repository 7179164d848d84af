// The allocator's records and process-wide state, shared by the allocator's
// source files and read (never written) by its tests.
//
// A memory id (mem_group) owns chunks of address space, newest first. The
// newest chunk holds the carve area: blocks are cut from its front. Tracked
// blocks carry a mal_block_header and sit on the id's used list while in use
// and on its free list once freed; untracked blocks and packed strings have
// no header and go only with their id. Chunks given back by reset, delete or
// release become global free regions that any id may take again.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/mem/mem.h"

// In front of every tracked block; the caller's pointer is header + MAL_HDR.
struct mal_block_header {
    uint32_t word0;          // bits 0-27 memory id, bits 28-31 statistics category
    uint32_t size;           // block size in bytes including the header, a multiple of 8
    mal_block_header* next;  // next block of the list it is on (used or free list)
    mal_block_header* prev;  // previous block of that list, null at the head
};

// Start of every chunk; its carve area follows.
struct mal_chunk {
    mal_chunk* next;  // next older chunk of the id
    size_t size;      // chunk size in bytes including this header
};

// Start of every global free region.
struct mal_region {
    mal_region* next;  // next region, higher address
    size_t size;       // region size in bytes including this header
};

constexpr uint32_t MAL_HDR = sizeof(mal_block_header);
constexpr uint32_t MAL_CHUNK_HDR = sizeof(mal_chunk);
static_assert(MAL_HDR % 8 == 0 && MAL_CHUNK_HDR % 8 == 0, "headers keep 8-byte alignment");
static_assert(sizeof(mal_region) <= MAL_CHUNK_HDR, "a chunk can always become a region");

constexpr uint32_t MAL_ID_MASK = 0x0FFFFFFF;  // id bits of word0
constexpr int32_t MAL_ID_FREE = 0x0FFFFFFF;   // id bits of a block on a free list
constexpr int32_t MAL_ID_MAX = 0x0FFFFFFE;    // highest id number handed out
constexpr int MAL_CATEGORIES = 16;

// Statistics of one category of one id.
struct mem_cat_stats {
    uint32_t current;    // bytes of its blocks (tracked blocks with their headers)
    uint32_t peak;       // peak of current
    uint32_t untracked;  // untracked allocations
    uint32_t moved;      // reallocations that moved a block
    uint32_t tracked;    // tracked blocks alive
};

struct mem_group_stats {
    mem_cat_stats* cats;  // MAL_CATEGORIES entries, one block
    uint32_t prev_usage;  // usage printed by the previous m_help
    uint32_t prev_total;  // total printed by the previous m_help
    uint32_t prev_free;   // free printed by the previous m_help
};

struct mem_group {
    int32_t id;                   // memory id; only its low 28 bits travel in headers
    uint32_t carve_room;          // bytes left in the carve area
    char* carve;                  // next free byte of the carve area, null before the first chunk
    char* str;                    // next free byte of the packed string area
    uint16_t tidy_threshold;      // tidy only after more frees than this
    mem_group* next;              // next id of the chain
    mal_chunk* chunks;            // chunks, newest first; the carve area lies in the newest
    uint32_t blocksize;           // usual chunk size, a multiple of 1024
    mal_block_header* used;       // tracked blocks in use, newest first
    mal_block_header* free_list;  // freed tracked blocks
    uint32_t str_room;            // bytes left in the string area
    uint16_t free_count;          // blocks put on the free list since the last tidy
    uint32_t usage;               // bytes in use as last computed, 0 = not computed
    uint32_t total;               // sum of the chunk sizes, as last computed
    uint32_t free_bytes;          // carve room plus free-list sizes, as last computed
    const char* name;             // name, or the shared "<none>"
    mal_cat_name_fn cat_names;    // category-name callback, or none
    mem_group_stats* stats;       // statistics
    uint32_t free_max;            // no free-list block is larger (0: none there)
    uint64_t free_sum;            // the free-list blocks' sizes added up
};

// The two static pools heading the chain: global pool, then default pool,
// then the created ids newest first.
extern mem_group mal_global_pool;
extern mem_group mal_default_pool;
extern const char mal_no_name[];  // "<none>"
extern char mal_empty_text[];     // the shared empty text

// Reserved address space: one entry per reservation.
struct mal_reservation {
    char* base;   // first byte of the reservation
    char* next;   // first uncommitted byte
    size_t left;  // bytes still uncommitted
};

// Process-wide state of the allocator (no locking: the system runs no threads).
struct mal_process {
    unsigned pending_category;                // category of the next allocation
    int32_t last_id;                          // last id number handed out
    mem_group* cached;                        // last mem_group found by number
    mem_group* recycled;                      // records of deleted ids, linked through next
    mal_region* regions;                      // global free regions, ascending address order
    size_t region_total;                      // bytes in the global free regions
    size_t sys_mem;                           // memory taken from the system
    size_t sys_peak;                          // its peak
    mal_reservation* reserved;                // reserved regions, grown 10 at a time
    const mal_reservation* last_reservation;  // the last one found by address
    const char* hot_base;                     // its base, and its committed bytes
    size_t hot_limit;                         //   minus MAL_HDR (0 while none)
    int reserved_count;
    int reserved_cap;
    size_t reserved_total;  // bytes reserved
    size_t commit_unit;     // 0 until the first mal_own_sbrk
    size_t reserve_size;    // reservation size, computed once
    bool vm_baseline_taken;
    size_t vm_baseline;  // virtual memory in use at the first mal_alloc
    mal_hook_fn lowmem_hook;
    mal_hook_fn lowmem_once_hook;
    mal_xml_name_a_fn xml_name_a;
    mal_xml_name_b_fn xml_name_b;
    int check_params[2];  // stored, read by nobody
};
extern mal_process mal_proc;

// mal_new_id with the format's arguments as a va_list.
int32_t mal_new_id_v(int32_t id, int32_t blocksize, mal_cat_name_fn names, const char* fmt, va_list ap);
// The created id of that number (walking the chain, remembered as the
// cached hit), or null.
mem_group* mal_find_created(int32_t id);
// The mem_group of a memory id (0 = default pool), or null.
inline mem_group* mal_find_id(int32_t id) {
    if (id == 0) return &mal_default_pool;
    mem_group* c = mal_proc.cached;
    if (c && c->id == id) return c;
    return mal_find_created(id);
}
// Name of category cat (0..15) of an id.
const char* mal_cat_name(const mem_group* g, int cat);

// mal_carve when the carve room is short (or n negative, which is fatal).
void* mal_carve_more(mem_group* g, int64_t n);
// n bytes (rounded up to 8) from the id's carve area; never null.
inline void* mal_carve(mem_group* g, int64_t n) {
    uint64_t m = static_cast<uint64_t>((n + 7) & ~int64_t(7));
    if (n >= 0 && g->carve_room >= m) {
        char* p = g->carve;
        g->carve += m;
        g->carve_room -= static_cast<uint32_t>(m);
        return p;
    }
    return mal_carve_more(g, n);
}
// Tidies the free list when more blocks than the threshold were freed since
// the last tidy; true when it did.
bool mal_defrag_group(mem_group* g);
// The rest [from, end) of an area, aligned up to 8, becomes a free block at
// the head of the free list when more than 32 bytes remain.
void mal_free_rest(mem_group* g, char* from, char* end);
// Puts a free block at the head of the id's free list.
void mal_free_list_push(mem_group* g, mal_block_header* b);
// Gives a region of address space to the global free regions.
void mal_region_free(void* region, size_t size);
// Memory committed from the system; *granted receives the usable size.
void* mal_own_sbrk(size_t request, size_t* granted);
// A value of the installation's registry environment, or null. The registry
// is not available yet: always null.
const char* mal_registry_env(const char* name);
// Reservation size in bytes, computed once.
size_t mal_reserve_size(void);
// True when [p, p + n) lies in the committed part of reservation r.
inline bool mal_in_reservation(const mal_reservation* r, const void* p, size_t n) {
    size_t committed = static_cast<size_t>(r->next - r->base);
    size_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(r->base);
    return committed >= n && offset <= committed - n;
}
// The reservation whose committed part holds [p, p + n), or null; it becomes
// the last one found.
const mal_reservation* mal_find_reservation(const void* p, size_t n);
// The same, trying the last one found first.
inline const mal_reservation* mal_own_reservation(const void* p, size_t n) {
    const mal_reservation* r = mal_proc.last_reservation;
    return r && mal_in_reservation(r, p, n) ? r : mal_find_reservation(p, n);
}
// True when a block header at p lies in the last reservation found.
inline bool mal_in_hot_reservation(const void* p) {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(mal_proc.hot_base) <
           mal_proc.hot_limit;
}
// The walks of the dump and of the figures trust no header: they stop at the
// first one that fails its check, which a damaged heap may hold.
// True when b may be read as the block after before (null for the head) on a
// used or free list: aligned, in our committed memory, of a sane size and
// pointing back at before.
bool mal_block_sound(const mal_block_header* b, const mal_block_header* before);
// True when c may be read as a chunk: aligned, in our committed memory, of a
// sane size.
bool mal_chunk_sound(const mal_chunk* c);
// True when r may be read as the global free region after before (null for
// the first): aligned, in our committed memory, above before.
bool mal_region_sound(const mal_region* r, const mal_region* before);

// A walk of a list: f(x) for each sound entry; returns the first entry that
// is not sound or that closes a loop (null when the list ended), and the
// last sound one in *last.
template <typename T, typename F>
const T* mal_walk(const T* head, F f, const T** last = nullptr) {
    const T* before = nullptr;
    const T* slow = head;  // one step for every two: meets x in a loop
    bool step = false;
    for (const T* x = head; x; before = x, x = x->next) {
        bool sound;
        if constexpr (std::is_same_v<T, mal_block_header>)
            sound = mal_block_sound(x, before);
        else if constexpr (std::is_same_v<T, mal_chunk>)
            sound = mal_chunk_sound(x);
        else
            sound = mal_region_sound(x, before);
        if (before && x == slow) sound = false;
        if (!sound) {
            if (last) *last = before;
            return x;
        }
        if (step) slow = slow->next;
        step = !step;
        f(x);
    }
    if (last) *last = before;
    return nullptr;
}

// Recomputes usage, total and free of an id and stores them; returns usage.
uint32_t mal_group_figures(mem_group* g);
// Virtual memory in use by the process, and its private bytes.
size_t mal_vm_in_use(void);
size_t mal_private_bytes(void);

inline uint32_t mal_round8(uint32_t n) { return (n + 7u) & ~7u; }
// A size rounded up to a multiple of 1024; 1024 for 0 or less.
inline uint32_t mal_round_blocksize(int32_t size) {
    if (size <= 0) return 1024;
    return (static_cast<uint32_t>(size) + 1023u) & ~1023u;
}
