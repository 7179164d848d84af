// Shared memory: one segment per installation, mapped by every attached
// process at the one address recorded in its header, so shared blocks hold
// plain pointers. The header holds the allocation state, 16 directory slots
// and the mailbox words; the rest is carved by shm_brk and never given back
// singly. A lock serialises allocation and the users' shared structures.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    SHM_SLOTS = 16,
    SHM_SEGMENT_ENTRIES = 3,
    SHM_MIN_SIZE = 288,  // a smaller request is raised to this
    // Directory slots used by this system.
    SHM_SLOT_OBJECTS = 1,
    SHM_SLOT_COMPNRS = 6,
    SHM_SLOT_DBDD = 7,
    SHM_SLOT_DATECURR = 9,
    SHM_SLOT_TIMER = 15,
    // Mailbox commands (recorded in the header; there is no manager to serve them).
    SHM_CMD_ATTACH = 1,
    SHM_CMD_DETACH = 2,
    SHM_CMD_USER = 3,
};

// The segment table entry that this platform uses (entry 0).
struct AlShmSegment {
    char* base;             // the header
    char* first_free;       // next byte shm_brk hands out
    uint64_t free_bytes;    // bytes left after first_free
    int32_t id;             // 1: the mapping was obtained; 0: unused entry
};

// The header at the base of the segment. Written under the segment lock;
// the directory slots are also read without it (acquire loads of pointers
// stored with release).
struct AlShmSegmentHeader {
    AlShmSegment segments[SHM_SEGMENT_ENTRIES];  // entries 1 and 2 stay 0
    void* directory[SHM_SLOTS];                  // 0 = empty; use shm_slot_get/shm_slot_set
    uint32_t magic;                              // SHM_MAGIC once the creator has filled the header
    uint32_t reserved;                           // kept by a reset
    uint64_t segment_size;                       // bytes of the mapping
    uint32_t segment_count;                      // as the creator asked (1 to 3)
    uint32_t flags;                              // the creator's flags word; shm_set_flags
    void* attach_address;                        // the header's own address
    int32_t attach_count;                        // processes attached
    int32_t command;                             // last mailbox command
    int32_t argument;                            // its argument
    uint32_t removed;                            // 1 once shm_remove has begun to remove the name
};

// Four words of shm_get_info.
struct AlShmInfo {
    uint64_t attach_address;
    uint64_t total_size;
    uint64_t free_bytes;
    int64_t attach_count;
};

// Called by shm_brk when the segment is full: non-zero makes shm_brk answer
// NULL, 0 lets it end the process.
typedef int (*shm_nospace_fn)(void);

// --- attaching ---------------------------------------------------------------
// Creates the installation's segment of size bytes (at least SHM_MIN_SIZE)
// times segments at address (null: the configured one) with the flags word,
// and attaches: 1 when it exists and is attached, 0 otherwise. An existing
// segment is reused.
int shm_create(uint64_t size, int segments, void* address, uint32_t flags);
// Attaches this process: 0, -1 when the segment does not exist or cannot be
// locked, 1 when it cannot be mapped. A second call only counts.
int link_shm(void* context);
// link_shm with logging suppressed.
int shm_attach(void* context);
// Detaches once: 0 after the last detach, 1 while attaches remain or when
// the process was not attached.
int unlink_shm(void);
int shm_attach_count(void);
// 0 when attached, else 1.
int shm_not_attached(void);
// The header, or NULL.
AlShmSegmentHeader* shm_get_base(void);
// 1 when the installation's segment exists. With clear set it is attached
// (if it can be) and reset as shm_reset does.
int shm_exists(int clear, void* address);

// --- allocation and locking ------------------------------------------------------
// A zero-filled block of size bytes (rounded up to 8), or NULL; attaches first
// when needed. More than the segment size: EDOM.
void* shm_brk(void* context, size_t size);
// A copy of text in a new block, or NULL.
char* shm_strdup(const char* text);
shm_nospace_fn shm_set_nospace_handler(shm_nospace_fn handler);
// Takes and releases the segment lock; nested calls in one process count.
// A wait longer than the configured bound fails: -1 with ETIMEDOUT.
int shm_lock(void);
int shm_unlock(void);

// --- directory -------------------------------------------------------------------------
void* shm_slot_get(int slot);
// Stores a slot (release store); the caller holds the lock.
void shm_slot_set(int slot, void* value);
// The timer block of slot 15 (two words: seconds since 1970, active flag)
// while this process is attached, else NULL. Read on every call, never kept.
const volatile uint32_t* shm_timer_block(void);

// --- administration ----------------------------------------------------------------------
// 0, or -1 with the record zeroed when not attached.
int shm_get_info(AlShmInfo* info);
// Prints the directory through print (NULL: the error stream): 0, or 1 when
// the segment cannot be attached.
typedef int (*shm_print_fn)(void* argument, const char* format, ...);
int shm_print_status(void* context, shm_print_fn print, void* argument);
// Removes the segment when no other process is attached: 0, -1 when another
// process is attached or the lock cannot be had; 0 also when attaching fails.
int shm_remove(void* context);
// Empties the segment (allocation state, directory); 0, or -1 when it cannot
// be attached. Detaches what the call attached.
int shm_reset(void* context);
// Stores the header's flags word: 0, or -1 when not attached.
int shm_set_flags(uint32_t flags);
// Records a command and its argument in the header's mailbox (attach and
// detach also count): 0, or -1 with "Failed to send command %d, arg %d to SHMSERV".
int shm_send_command(int command, int argument);
// The header when at least bytes are free, else NULL.
AlShmSegmentHeader* shm_have_space(uint64_t bytes);
// The header's attach count when id matches entry 0's, else 0.
int shm_attach_count_of(int32_t id);
// A constant 100.
int shm_constant(void);
// The manager's side of the mailbox: the last command and its argument; 0,
// or -1 with "Failed to get command for SHMSERV" when not attached.
int shm_receive_command(int32_t* command, int32_t* argument);

// The process's times: out[0] user and out[1] kernel time in milliseconds,
// out[2] and out[3] 0; the result is the system tick count (ms), or -1.
int32_t al_times(int32_t* out);

// --- forwarding ------------------------------------------------------------------------
// The entry points that a host hands to a driver library it loads. The
// platform is one shared library, so host and library already share one
// attachment; the library keeps the table and calls its own entry points.
struct AlShmComboTable {
    int (*get_info)(AlShmInfo*);
    void* (*brk)(void*, size_t);
    int (*create)(uint64_t, int, void*, uint32_t);
    int (*print_status)(void*, int (*)(void*, const char*, ...), void*);
    int (*remove)(void*);
    int (*unlink)(void);
    int (*attach_count)(void);
    int (*link)(void*);
    int (*attach)(void*);
    int (*lock)(void);
    int (*unlock)(void);
    int (*reset)(void*);
    shm_nospace_fn (*set_nospace_handler)(shm_nospace_fn);
    AlShmSegmentHeader* (*get_base)(void);
    int (*not_attached)(void);
};
// This process's table.
const AlShmComboTable* shm_combo_table(void);
// Stores the host's table (a library's side); the previous one.
const AlShmComboTable* AlShmSetCombo(const AlShmComboTable* table);

// --- settings and names -------------------------------------------------------------
// The settings of lib/shm_config ("name = value" lines, '#' comments).
struct shm_settings {
    uint64_t address;     // "address": where a new segment is mapped, page-aligned
    uint64_t size;        // "size": bytes of a segment that shmadm creates
    int segments;         // "segments": 1 to 3
    int lock_timeout_ms;  // "lock_timeout": longest wait for a lock, milliseconds
};
// Reads the settings (on each call; defaults for what the file leaves out).
void shm_read_settings(shm_settings* out);

// --- names -----------------------------------------------------------------------------
// The configuration path "<root>/lib/shm_config" (or shm_param in the
// parameter-file mode): 0, or -1 when it does not fit.
int shm_config_path(char* out, size_t size);
// Switches the parameter-file mode: whether the mode changed.
bool shm_set_param_mode(bool on);
bool shm_param_mode(void);
// The 16-bit checksum key of the configuration path (each character
// lower-cased); -1 when the path cannot be formed. Shown, never used as a name.
int32_t ShmGetKey(void);
