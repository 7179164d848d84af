// Tree listings: hal_walk_dir and hal_find. Each level of the walk lists its
// directory into a working slot of its own and appends the joined names to
// the one result slot, each subtree directly after its directory.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/os/hal_dir.h"
#include "platform/os/hal_dir_slots.h"

namespace {

// Lists path (depth levels) into result, or into a new slot when result is
// -1. Returns the result slot or the listing's code; sets *nomem when an
// entry could not be allocated. A subdirectory that cannot be listed is left
// out, as is a name whose joined path would not fit.
int walk_level(const char* path, hal_alloc_fn alloc, int result, int depth, int kind_mask,
               bool* nomem) {
    int working = hal_list_dir(alloc, path, kind_mask, result);
    if (working < 0) return working;
    if (result < 0) {
        result = hal_slot_take(working);
        if (result < 0) {
            hal_closedir(working);
            return -1;
        }
    }
    size_t len = strlen(path);
    const char* sep = len > 0 && (path[len - 1] == '/' || path[len - 1] == '\\') ? "" : "/";
    char joined[HAL_PATH_MAX];
    for (hal_dir_entry* e; !*nomem && (e = hal_readdir(working, kind_mask)) && e->name[0];) {
        int n = snprintf(joined, sizeof joined, "%s%s%s", path, sep, e->name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof joined) {
            al_set_error(ENAMETOOLONG);
            continue;
        }
        if (hal_slot_append(result, alloc, joined, e->kind, e->mode, e->size) != 0) {
            *nomem = true;
            break;
        }
        struct stat st;
        if (e->kind == HAL_KIND_DIR && depth > 1 && lstat(joined, &st) == 0 && !S_ISLNK(st.st_mode))
            walk_level(joined, alloc, result, depth - 1, kind_mask, nomem);
    }
    hal_closedir(working);
    return result;
}

}  // namespace

int hal_walk_dir(const char* path, hal_alloc_fn alloc, int result_slot, int depth, int kind_mask) {
    if (depth < 1) return -4;
    if (result_slot != -1 && !hal_slot_valid(result_slot)) return -3;
    bool nomem = false;
    int result = walk_level(path, alloc, result_slot, depth, kind_mask, &nomem);
    if (result < 0) return result;
    if (nomem) {
        if (result_slot == -1) hal_closedir(result);
        al_set_error(ENOMEM);
        return -2;
    }
    if (result_slot == -1) hal_rewinddir(result);
    return result;
}

int hal_find(int depth, const char* path) {
    if (depth > HAL_FIND_MAX_DEPTH) {
        al_set_error(EINVAL);
        return -1;
    }
    return hal_walk_dir(path, nullptr, -1, depth == 0 ? HAL_FIND_MAX_DEPTH : depth,
                        HAL_KIND_DIR | HAL_KIND_FILE);
}
