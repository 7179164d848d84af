// Directory slots and one-directory listings: hal_opendir, hal_readdir,
// hal_rewinddir, hal_closedir. A slot is a singly linked list of entries with
// a cursor; it is free while its list is empty.
#include "platform/os/hal_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/os/hal_dir_slots.h"

namespace {

// One entry: the link, the public part, then the name text in the same block.
struct hal_dir_node {
    hal_dir_node* next;
    hal_dir_entry entry;
};

struct hal_dir_slot {
    hal_dir_node* first;   // NULL while the slot is free
    hal_dir_node* last;    // tail, for appending
    hal_dir_node* cursor;  // next entry to hand out
};

hal_dir_slot slots[HAL_DIR_SLOTS];

bool kind_selected(int32_t kind, int kind_mask) { return kind_mask == 0 || (kind & kind_mask) != 0; }

// Errors of a directory that cannot be read, as the listing reports them.
int listing_errno(int err) {
    if (err == ENOENT || err == ENOTDIR) return ENOENT;
    if (err == ENOMEM) return ENOMEM;
    return EINVAL;
}

// Kind, mode and size of one entry of an open directory; false when the
// entry has gone.
bool entry_info(int dfd, const char* name, int32_t* kind, int32_t* mode, uint32_t* size) {
    struct stat st;
    if (fstatat(dfd, name, &st, 0) != 0 && fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        *kind = HAL_KIND_DIR;
        *mode = HAL_MODE_READ | HAL_MODE_WRITE;
        *size = 0;
        return true;
    }
    *kind = HAL_KIND_FILE;
    *mode = HAL_MODE_READ;
    if (faccessat(dfd, name, W_OK, AT_EACCESS) == 0) *mode |= HAL_MODE_WRITE;
    if (faccessat(dfd, name, X_OK, AT_EACCESS) == 0) *mode |= HAL_MODE_EXEC;
    *size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
    return true;
}

// Appends every entry of path whose kind the mask selects; 0 or an errno.
int read_directory(int slot, hal_alloc_fn alloc, const char* path, int kind_mask) {
    DIR* dir = opendir(path);
    if (!dir) return errno;
    int dfd = dirfd(dir);
    int err = 0;
    for (;;) {
        errno = 0;
        struct dirent* d = readdir(dir);
        if (!d) {
            err = errno;
            break;
        }
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        int32_t kind, mode;
        uint32_t size;
        if (!entry_info(dfd, d->d_name, &kind, &mode, &size)) continue;
        if (!kind_selected(kind, kind_mask)) continue;
        if (hal_slot_append(slot, alloc, d->d_name, kind, mode, size) != 0) {
            err = ENOMEM;
            break;
        }
    }
    closedir(dir);
    return err;
}

}  // namespace

int hal_slot_take(int except) {
    for (int i = 0; i < HAL_DIR_SLOTS; ++i)
        if (i != except && !slots[i].first) return i;
    al_set_error(EMFILE);
    return -1;
}

int hal_slot_append(int slot, hal_alloc_fn alloc, const char* name, int32_t kind, int32_t mode,
                    uint32_t size) {
    assert(hal_slot_valid(slot));
    size_t len = strlen(name);
    size_t bytes = sizeof(hal_dir_node) + len + 1;
    if (bytes > INT32_MAX) {
        al_set_error(ENOMEM);
        return -1;
    }
    void* block = alloc ? alloc(static_cast<int32_t>(bytes))
                        : mal_alloc(static_cast<int32_t>(bytes), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO);
    if (!block) {
        al_set_error(ENOMEM);
        return -1;
    }
    hal_dir_node* node = static_cast<hal_dir_node*>(block);
    char* text = reinterpret_cast<char*>(node + 1);
    memcpy(text, name, len + 1);
    node->next = nullptr;
    node->entry.kind = kind;
    node->entry.name_len = static_cast<int32_t>(len);
    node->entry.mode = mode;
    node->entry.size = size;
    node->entry.name = text;
    hal_dir_slot& s = slots[slot];
    if (s.last)
        s.last->next = node;
    else
        s.first = s.cursor = node;
    s.last = node;
    return 0;
}

int hal_list_dir(hal_alloc_fn alloc, const char* path, int kind_mask, int except) {
    int slot = hal_slot_take(except);
    if (slot < 0) return -1;
    if (strcmp(path, HAL_ROOTS_PATH) == 0) {
        // One file-system tree: its root is the only logical root.
        if (hal_slot_append(slot, alloc, "/", HAL_KIND_DIR, HAL_MODE_READ | HAL_MODE_WRITE, 0) != 0)
            return -1;
        return slot;
    }
    int err = strlen(path) + 2 >= HAL_PATH_MAX ? EINVAL : read_directory(slot, alloc, path, kind_mask);
    if (err) {
        hal_closedir(slot);
        al_set_error(listing_errno(err));
        return -2;
    }
    slots[slot].cursor = slots[slot].first;
    return slot;
}

int hal_opendir(hal_alloc_fn alloc, const char* path, int kind_mask) {
    return hal_list_dir(alloc, path, kind_mask, -1);
}

hal_dir_entry* hal_readdir(int slot, int kind_mask) {
    if (kind_mask < 0 || kind_mask > 6) {
        al_set_error(EINVAL);
        return nullptr;
    }
    if (!hal_slot_valid(slot)) return nullptr;
    hal_dir_slot& s = slots[slot];
    while (s.cursor && !kind_selected(s.cursor->entry.kind, kind_mask)) s.cursor = s.cursor->next;
    if (!s.cursor) return nullptr;
    hal_dir_entry* e = &s.cursor->entry;
    s.cursor = s.cursor->next;
    return e;
}

int hal_rewinddir(int slot) {
    if (!hal_slot_valid(slot) || !slots[slot].first) return -3;
    slots[slot].cursor = slots[slot].first;
    return 0;
}

int hal_closedir(int slot) {
    if (!hal_slot_valid(slot)) return -3;
    hal_dir_slot& s = slots[slot];
    for (hal_dir_node* n = s.first; n;) {
        hal_dir_node* next = n->next;
        mal_free(n);
        n = next;
    }
    s = hal_dir_slot{};
    return 0;
}
