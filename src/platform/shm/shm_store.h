// The shared object store: data that processes of one installation would
// each load from a file, loaded once into the segment and registered under
// the file's identity (directory slot 1). Two organisations: hash chains of
// nodes keyed by file name (the default), or the directory service, index
// blocks per machine and device sorted by inode number. Writers take the
// segment lock; readers follow links loaded with acquire.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

struct al_stream;

enum {
    SHM_TYPE_STATIC = 0x1,   // registered copies are trusted without a look at the file
    SHM_TYPE_DYNAMIC = 0x2,  // the file must not have changed since registration
    SHM_TYPE_SDS = 0x4,      // directory service
    SHM_TYPE_NODES = 0x8,    // node chains
    SHM_NODE_KIND = 6,
    SHM_PACCOMB_SIZE = 12,   // a node's package combination with its NUL
    SHM_SDS_NAME_SIZE = 32,  // a directory-service entry's file name with its NUL
    SHM_SDS_MACHINE_SIZE = 32,
    SHM_SDS_CONTEXT_SIZE = 8,
    SHM_SDS_BLOCK_ENTRIES = 256,
    SHM_FILE_NAME_SIZE = 260,  // the file name buffer of ShmOpenAndGetObject
};

constexpr uint32_t SHM_STORE_VERSION = 0x8060103;

// A store allocation: size zero-filled bytes of the segment, or null.
typedef void* (*shm_store_alloc_fn)(size_t size);

// Node mode: the root in slot 1.
struct ShmNode;
struct ShmNodeRoot {
    uint32_t version;        // SHM_STORE_VERSION
    uint32_t bucket_count;   // a prime; 0 until the arrays are built
    uint32_t multiplier;     // a prime
    uint32_t reserved;
    ShmNode** by_file;       // bucket_count chains by file name
    ShmNode** by_short;      // bucket_count heads by short name
};

// One registered file.
struct ShmNode {
    char* file_name;                  // copy in the segment
    char* short_name;                 // copy in the segment
    char paccomb[SHM_PACCOMB_SIZE];   // package combination, all zero when none
    void* object;                     // the shared object
    int32_t kind;                     // SHM_NODE_KIND
    int32_t reserved;
    ShmNode* next;                    // next node of the same file-name bucket
    uint32_t time_high;               // the file's last-write time (ns since 1970), high word
    uint32_t time_low;                // low word
};

// Directory-service records.
struct ShmSdsContext {
    char name[SHM_SDS_CONTEXT_SIZE];  // not NUL-terminated when 8 long; all zero: none
    ShmSdsContext* next;
    void* object;
};

struct ShmSdsEntry {
    char name[SHM_SDS_NAME_SIZE];  // base name of the file
    ShmSdsContext* contexts;       // first context record
    uint64_t key;                  // the file's inode number
    int64_t mtime;                 // the file's modification time, seconds since 1970
};

struct ShmSdsBlock {
    ShmSdsBlock* next;             // higher keys
    ShmSdsBlock* prev;             // lower keys
    uint64_t highest;              // highest key in the block
    uint32_t count;                // entries in use
    ShmSdsEntry entries[SHM_SDS_BLOCK_ENTRIES];  // sorted by key
};

struct ShmSdsMachine {
    ShmSdsBlock* first;            // lowest keys
    ShmSdsMachine* next;
    uint64_t device;               // the file's device number
    char name[SHM_SDS_MACHINE_SIZE];  // empty for local files
    uint32_t version;              // SHM_STORE_VERSION
    uint32_t sequence;             // odd while a writer changes the blocks
};

// --- mode and set-up -------------------------------------------------------------
int ShmGetType(void);  // computed once: SHM_TYPE_* bits
bool ShmIsStatic(void);
bool ShmIsDynamic(void);
bool ShmIsSds(void);
bool ShmIsNodes(void);
uint32_t ShmGetVersion(const void* root);
// Takes the roots from slot 1 (node mode: creates an empty root there when
// slot 1 is empty and a node allocator is installed).
void ShmInitGlobals(void);
// Node mode: builds the bucket arrays sized for a node table of the stream's
// size (none: 0). 0, or -1 when the stream cannot be examined.
int ShmInitNodes(al_stream* stream);
void srddInitNodeArrays(uint32_t n);
// The smallest prime above n (n below 180511).
uint32_t shm_prime_above(uint32_t n);

// Store allocation functions of either organisation (null removes).
void ShmSetNodeAlloc(shm_store_alloc_fn fn);
void ShmSetSdsAlloc(shm_store_alloc_fn fn);
// Removes the allocation function of the current organisation.
void ShmSetAlloc(void);
bool ShmLoadPossible(void);
void ShmSetPacComb(const char* text);
const char* ShmGetPacComb(void);
bool ShmIsObjectTT(const char* path);

// --- lookups and registration --------------------------------------------------------------
void* ShmSearchVmcObject(const char* path, al_stream* stream, void* status);
void* ShmGetVmcObject(const char* path);
void* shmGetObjectByFN(const char* file_name, const char* paccomb);
void* shmGetObjectByShortName(const char* short_name, const char* paccomb);
int ShmAddObject(void* status, const char* path, void* object);
int ShmAddOrReplaceObject(void* status, const char* path, void* object);
int shmAddObjectToShm(const char* paccomb, const char* file_name, const char* short_name, void* object);
void* sds_search(const struct stat* status, const char* path, const char* context);
int sds_add(const char* path, const struct stat* status, void* object, const char* context);
int sds_change(const char* path, const struct stat* status, void* object, const char* context);

// Directory-service lookup of an open file: the status buffer is filled
// from *slot when its inode is 0 (a failure closes the stream, empties the
// slot and answers NULL).
void* ShmGetObject(al_stream** slot, const char* file_name, const char* context, struct stat* status);
// Node mode: by file name (context as package combination); directory
// service: ShmGetObject.
void* ShmGetObjectByFN(const char* file_name, al_stream** slot, struct stat* status, const char* context);
// Directory service: opens file_name into an empty slot, copying the name
// of the file that opened back into file_name (SHM_FILE_NAME_SIZE bytes),
// then ShmGetObject.
// Node mode: a short name with a separator is a file name, any other is
// looked up by short name under the current package combination.
void* ShmOpenAndGetObject(const char* short_name, char* file_name, al_stream** slot, struct stat* status,
                          const char* context);
void* ShmOpenAndGetObjectByFN(al_stream** slot, const char* file_name, const char* context);

// Walks, for diagnostics: fn answers 0 to stop; the result is the number of
// records handed over.
typedef int (*shm_node_fn)(const ShmNode* node, void* argument);
typedef int (*shm_sds_fn)(const char* path, uint64_t device, uint64_t key, int64_t mtime, void* object,
                          void* argument);
int shm_walk_nodes(shm_node_fn fn, void* argument);
int shm_walk_sds(shm_sds_fn fn, void* argument);
// Unlinks the node of a file name from its chain (the node stays in the
// segment): 0, or -1 when there is none.
int shm_remove_node(const char* file_name);
// Empties the node root (no arrays): 0 or -1.
int shm_reset_node_root(void);

// Trace to the error stream when SHMTRACE is at least level.
void shm_trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Inside the store: this process's roots and allocators.
struct shm_store_process {
    int type;                        // 0 until computed
    ShmNodeRoot* node_root;
    ShmSdsMachine* sds_root;
    shm_store_alloc_fn node_alloc;
    shm_store_alloc_fn sds_alloc;
    char paccomb[32];
};
extern shm_store_process shm_store;
