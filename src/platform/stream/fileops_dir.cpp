// Directory listings by name: a host directory slot for local directories,
// the file server's listing handle for remote ones.
#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/os/hal_dir.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/stream_deps.h"

namespace {

// Shared by all remote listings: a name returned by stream_readdir for one of them lasts only
// until the next remote read on any of them, so a caller that needs it longer must copy it.
char entry_name[STREAM_ENTRY_SIZE];  // the last entry of a remote listing

enum { LISTING_KINDS = HAL_KIND_DIR | HAL_KIND_FILE };

// Sends code with the listing's handle; false when it cannot be sent.
bool begin_on(stream_listing* l, int code) {
    if (!fs_begin(l->node, code)) return false;
    fs_put_short(l->node, l->number);
    return true;
}

// Sends code on the listing's handle and reads the error number; 0 or -1.
int handle_command(stream_listing* l, int code) {
    if (!begin_on(l, code) || fs_send(l->node) != 0) return -1;
    return fs_end_reply(l->node, fs_get_short(l->node));
}

// Opens a directory (FS_OPENDIR) or tree (FS_FIND, depth levels) listing.
stream_listing* open_listing(const char* name, int code, int depth) {
    char path[PATH_EXPAND_MAX];
    int kind = fs_classify(name, path);
    if (kind < 0) return nullptr;
    // The listing is opened into this local record first; the heap copy is made only once the open
    // has succeeded.
    stream_listing l = {-1, nullptr};
    if (kind) {
        char exploded[FS_PATH_SIZE];
        l.node = fs_explode_node(name, exploded);
        if (!l.node || !fs_begin(l.node, code)) return nullptr;
        fs_put_text(l.node, fs_remote_path(exploded));
        // Only the tree command carries the depth, and it has to follow the path.
        if (code == FS_FIND) fs_put_long(l.node, depth);
        if (fs_send(l.node) != 0) return nullptr;
        int err = fs_get_short(l.node);
        // The number is in the reply even when err is not 0, so it is read before the error is
        // judged.
        l.number = fs_get_short(l.node);
        if (fs_end_reply(l.node, err) != 0) return nullptr;
    } else {
        l.number = code == FS_FIND ? hal_find(depth, path) : hal_opendir(nullptr, path, LISTING_KINDS);
        if (l.number < 0) return nullptr;
    }
    stream_listing* r = static_cast<stream_listing*>(
        mal_alloc(sizeof(stream_listing), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!r) {
        // The listing is already open at this point and would stay open without a record to close
        // it by. ENOMEM is set after the close, so that an error of the close does not replace it.
        if (l.node)
            handle_command(&l, FS_CLOSEDIR);
        else
            hal_closedir(l.number);
        al_set_error(ENOMEM);
        return nullptr;
    }
    *r = l;
    return r;
}

}  // namespace

stream_listing* stream_opendir(const char* name) { return open_listing(name, FS_OPENDIR, 0); }

stream_listing* stream_find(int depth, const char* name) { return open_listing(name, FS_FIND, depth); }

const char* stream_readdir(stream_listing* l, int kind_mask, int32_t* kind, int32_t* mode, uint32_t* size) {
    if (!l) {
        al_set_error(EINVAL);
        return nullptr;
    }
    // A mask of 0 asks for both kinds. Other bits are dropped, so a mask made only of unknown bits
    // goes on as 0.
    kind_mask = kind_mask == 0 ? LISTING_KINDS : kind_mask & LISTING_KINDS;
    int32_t k, m;
    uint32_t bytes;
    const char* name;
    if (l->node) {
        fs_node* n = l->node;
        if (!begin_on(l, FS_READDIR)) return nullptr;
        fs_put_short(n, kind_mask);
        if (fs_send(n) != 0) return nullptr;
        fs_get_text(n, entry_name, sizeof entry_name);  // longer names are cut
        // An empty name ends the listing and no fields follow it. A failed stream gives null too,
        // but fs_end_reply then sets EPROTO.
        if (!*entry_name) {
            fs_end_reply(n, 0);
            return nullptr;
        }
        k = fs_get_short(n);
        m = fs_get_long(n);
        bytes = static_cast<uint32_t>(fs_get_long(n));
        // This reply has no error number, so 0 is passed and only the state of the stream is
        // tested. The caller's outputs are still untouched here.
        if (fs_end_reply(n, 0) != 0) return nullptr;
        name = entry_name;
    } else {
        hal_dir_entry* e = hal_readdir(l->number, kind_mask);
        if (!e) return nullptr;
        k = e->kind;
        m = e->mode;
        bytes = e->size;
        name = e->name;
    }
    if (kind) *kind = k;
    if (mode) *mode = m;
    if (size) *size = bytes;
    return name;
}

int stream_rewinddir(stream_listing* l) {
    if (!l) {
        al_set_error(EINVAL);
        return -1;
    }
    return l->node ? handle_command(l, FS_REWINDDIR) : hal_rewinddir(l->number);
}

int stream_closedir(stream_listing* l) {
    if (!l) {
        al_set_error(EINVAL);
        return -1;
    }
    // The record is freed whatever the close gives, so l must not be used again even after -1.
    int r = l->node ? handle_command(l, FS_CLOSEDIR) : hal_closedir(l->number) == 0 ? 0 : -1;
    mal_free(l);
    return r;
}
