// Named shared memory objects (POSIX shm_open) mapped at one fixed address:
// the stand-in for paging-file mappings. Objects are created with mode 0660,
// only this user's own are opened, descriptors are close-on-exec. Every
// failure sets errno and the last error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/owner.h"

// The object name for an installation root and a suffix: "/zelk" followed by
// the canonical root (realpath, case kept) with '_' written "_5f", '/' "_"
// and every byte other than a letter, digit, '-' or '.' as "_xx" (hex), so
// that distinct roots give distinct names. 0, or -1: ENOENT when the root
// cannot be resolved, ENAMETOOLONG when the name does not fit size or the
// system's name limit.
int host_shm_name(const char* root, const char* suffix, char* out, size_t size);

// Opens the object: create set makes it when missing (mode 0660, *created
// tells whether it was made). An object that exists already is used only
// when it is this user's own with mode 0660 or narrower: another is closed
// at once (never mapped), -1 with EPERM, and *refused, when given, names
// its owner and mode. The descriptor, or -1.
int host_shm_open(const char* name, bool create, bool* created, host_owner* refused = nullptr);
// Removes the name; descriptors and mappings of the object stay valid. 0 or -1.
int host_shm_unlink(const char* name);
// The object's size in bytes, or -1.
int64_t host_shm_size(int fd);
// Sets the object's size (its pages are not backed until committed). 0 or -1.
int host_shm_resize(int fd, uint64_t size);
// Whether fd and the object now under name are the same object.
bool host_shm_same(int fd, const char* name);

// Maps size bytes of the object shared, read and write, exactly at address
// (never over an existing mapping: EEXIST when the range is taken) or, for a
// null address, where the system chooses. The view, or null.
void* host_shm_map(int fd, void* address, size_t size);
// Unmaps a view. 0 or -1.
int host_shm_unmap(void* view, size_t size);

// Backs [offset, offset + length) of the object with memory, so that a full
// system answers ENOSPC here instead of a fault on first touch. 0 or -1.
int host_shm_commit(int fd, uint64_t offset, uint64_t length);
// Gives the pages of the range back; they read as zeros afterwards. 0 or -1.
int host_shm_decommit(int fd, uint64_t offset, uint64_t length);
