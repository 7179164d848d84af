// The cache's records in the shared segment and this process's state.
// Every process maps the segment at one address, so the records hold plain
// pointers. Nothing is ever freed; links that readers follow without a lock
// are stored with release and loaded with acquire (shm_links.h), so an
// entry is seen whole or not at all.
#pragma once

#include <cstdint>

#include "dbs/ddcache/ddcache.h"

enum : uint32_t { DDC_MAGIC = 0x0806010B };
enum {
    DDC_DD_BUCKETS = 4001,    // dictionary table of a language set
    DDC_NAME_BUCKETS = 101,   // invalidated names
    DDC_NO_LIMIT_ROOM = 104857600,
    DDC_POLL_MS = 20,         // busy-lock poll
    DDC_LIVENESS_ROUNDS = 10, // the owner's liveness is tested every 11th round
    DDC_KEY_SIZE = 12,        // "%s%03d"
};
// Slot values besides a root.
#define DDC_SLOT_CREATING (reinterpret_cast<void*>(intptr_t{-8}))
#define DDC_SLOT_OFF (reinterpret_cast<void*>(intptr_t{-16}))

// A chained table keyed by text: buckets of entries linked at the front.
struct ddc_link {
    ddc_link* next;
    const char* key;
};
struct ddc_table {
    int32_t n_buckets;
    ddc_link* bucket[1];  // n_buckets
};
// One cached dictionary under "%s%03d" of table name and physical number.
struct ddc_entry {
    ddc_link link;
    char key[DDC_KEY_SIZE];
    dbs_dd* dd;
};

// One data-language configuration and its dictionaries.
struct ddc_langset {
    char* text;          // the data languages (codes and states)
    ddc_langset* next;
    ddc_table* dds;      // created on the first store
    void* reserved[3];   // zero
};

struct ddc_root {
    uint32_t magic;          // DDC_MAGIC
    int32_t no_data_langs;   // data languages of the processes using the cache
    int32_t owner;           // pid holding the busy lock; 0 = free
    ddc_langset* langsets;
    int32_t n_alloc_dd;      // dictionaries stored
    int32_t dd_bytes;        // bytes of stored dictionaries
    int32_t n_inval_dd;      // tables invalidated
    int32_t hits, invalid, misses;
    int32_t total_allocs;    // allocations for the cache
    int32_t total_bytes;
    int32_t max_cache_size;  // the creator's shm_max_dd_cache_size; 0 = no limit
    uint8_t full;            // an allocation was refused: nothing is stored any more
    uint8_t refusals;
    ddc_table* invalidated;  // table names, created on first use
};

// This process's side.
struct ddc_process {
    ddc_root* root;          // once attached
    ddc_langset* langset;    // this process's language set
    bool unusable;           // a wait went past the bound
    bool stats_printed;
    bool nospace_reported;
};
extern ddc_process ddc;

// The text of this process's data languages, and their number.
const char* ddc_lang_text(void);
int32_t ddc_lang_count(void);
// Counts a statistic of the root (plain shared counters).
void ddc_count(int32_t* counter, int32_t by = 1);

// Tables in the segment (allocated through dbs_shm_alloc).
ddc_table* ddc_table_new(int32_t buckets);
ddc_link* ddc_table_find(const ddc_table* t, const char* key);
// Links an entry whose key is set; the caller holds the busy lock.
void ddc_table_insert(ddc_table* t, ddc_link* e);

// The name has been invalidated.
bool ddc_invalidated(const char* tname);
// A copy of dd and its sub-records in the segment (the stored form); NULL
// when something could not be found or allocated.
dbs_dd* ddc_copy_dd(const dbs_dd* dd);
