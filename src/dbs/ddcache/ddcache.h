// The shared dictionary cache: copies of built dictionaries in the
// installation's shared segment, per physical company number and per
// data-language configuration, so that a driver process builds a table's
// dictionary from the copy instead of asking its client. Switched off, full
// or unusable, the server works the same with more dictionary requests.
#pragma once

#include <cstddef>
#include <cstdint>

struct dbs_dd;

// The longest wait, in milliseconds, on another process of the cache: a
// root being created, the busy lock held by a live process. Past it the
// cache is unusable for this process.
extern int32_t dbs_dd_shm_wait_ms;

// A new process dictionary under compnr made from the cache, in the
// dictionary table; NULL when not cached, invalidated or unusable.
dbs_dd* dbs_dd_shm_search(const char* tname, int16_t compnr);
// Stores a copy under its table name and physical company number: 0 (also
// when nothing was stored) or -1.
int dbs_dd_shm_store(dbs_dd* dd);
// Marks the table's cached dictionaries invalid for all processes: 0 or -1.
int dbs_dd_shm_invalidate(const char* tname);
// 0 when this process can use the cache (printing its statistics once), 1
// when not.
int dbs_dd_shm_statistics(void);
// Attaches this process to the cache, creating the root and its language
// set when missing: 0 or -1.
int dbs_dd_shm_attach(void);
// Allocation in the segment within the cache's budget (zeroed); NULL when
// refused. The first refusal sets the full flag and reports "Cache size
// limit reached".
void* dbs_shm_alloc(size_t length);
char* dbs_shm_strdup(const char* text);
// The cache's busy lock: 0, or -1 past the bound (the cache is then
// unusable for this process).
int dbs_dd_shm_lock(void);
void dbs_dd_shm_unlock(void);
int dbs_dd_shm_is_full(void);
// The segment's out-of-space handler while the cache allocates: 1.
int dbs_shm_full(void);

// Puts the cache into the dictionary services (dbs_dd_svc).
void dbs_ddcache_bind(void);
