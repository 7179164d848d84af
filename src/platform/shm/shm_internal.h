// Inside shared memory: this process's attachment, the settings of
// lib/shm_config and the steps that the attach, allocation and
// administration files share.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/shm/shm.h"

enum {
    SHM_MAGIC = 0x5a53484d,  // "ZSHM"
    SHM_NAME_SIZE = 256,
    // Bytes of the object's lock range: the segment lock is a write lock on
    // SHM_LOCK_BYTE; every attached process holds a read lock on SHM_ATTACH_BYTE.
    SHM_LOCK_BYTE = 0,
    SHM_ATTACH_BYTE = 1,
};

// Default settings.
constexpr uint64_t SHM_DEFAULT_ADDRESS = 0x200000000000ULL;  // far from the system's own mmap ranges
constexpr uint64_t SHM_DEFAULT_SIZE = 64ULL << 20;
constexpr int SHM_DEFAULT_LOCK_TIMEOUT_MS = 30000;

// This process's attachment. Process state of a forked child is taken over
// on its first call (shm_check_fork).
struct shm_process {
    AlShmSegmentHeader* header;  // null when not attached
    size_t mapped;               // bytes of the view
    int fd;                      // the object, also the lock file; -1 when none
    int attach_count;            // link_shm calls not yet undone
    int pieces;                  // views mapped (0 or 1)
    int lock_depth;              // shm_lock calls not yet undone
    pid_t pid;                   // the process that attached
    int lock_timeout_ms;         // the settings' bound, read when the attachment began
    shm_nospace_fn nospace;
    char name[SHM_NAME_SIZE];    // the object's name
};

extern shm_process shm_proc;

// The object name of the installation (suffix "" for the segment): 0, or -1
// after logging why.
int shm_object_name(const char* suffix, char* out, size_t size);
// host_shm_open, logging a refusal: an object of another user, or one whose
// mode is wider than 0660, names its owner in the log and is never used
// (-1, EPERM).
int shm_open_object(const char* name, bool create, bool* created);
// The size of the header rounded up to 16, where the first block begins.
size_t shm_header_size(void);

// Takes over the attachment after a fork, or forgets it when that fails.
void shm_check_fork(void);
// Attaches an existing segment; quiet suppresses the failure messages.
// 0, -1 (no segment, no lock), 1 (cannot be mapped).
int shm_link(bool quiet);
// Drops the whole attachment of this process: view, descriptor, state.
void shm_forget(void);
// Whether another process is attached (probes the attach byte); the caller
// holds the lock. When none is, the header's count is set to this process's 1.
bool shm_others_attached(void);
// Sets the performance counters of the segment's total and used bytes.
void shm_update_size_counters(void);
// Takes the segment lock with the configured bound: 0 or -1 (logged).
int shm_lock_wait(int fd);
