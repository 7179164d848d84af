// Copying and moving files by name: the server's own command when both names
// are on one server, the host's rename and copy when both are local, else a
// copy through two streams.
#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/os/hal_copy.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/stream_deps.h"

namespace {

// Removes name, keeping errno.
void drop(const char* name) {
    int saved = errno;
    stream_unlink(name);
    errno = saved;
}

// Copies from to to through streams, removing a target that did not come
// out whole; a move removes the source after the copy.
int copy_through_streams(const char* from, const char* to, int move) {
    al_stream* source = sopen(from, "r", -1);
    if (!source) return -1;
    al_stream* target = sopen(to, "w", -1);
    if (!target) {
        int saved = errno;
        sclose(source);
        errno = saved;
        return -1;
    }
    char block[4096];
    int r = 0;
    for (;;) {
        int32_t n = sread(source, block, sizeof block);
        if (n < 0 || (source->flags & AL_S_ERR)) {
            r = -2;
            break;
        }
        if (n == 0) break;
        if (swrite(target, block, n) != n) {
            r = -3;
            break;
        }
    }
    sclose(source);
    if (sclose(target) != 0 && r == 0) r = -3;
    if (r != 0) {
        drop(to);
        return r;
    }
    if (move && stream_unlink(from) != 0) {
        drop(to);
        return -4;
    }
    return 0;
}

}  // namespace

int stream_move_or_copy(const char* from, const char* to, int move) {
    char local_from[PATH_EXPAND_MAX], local_to[PATH_EXPAND_MAX];
    int kind_from = fs_classify(from, local_from);
    int kind_to = fs_classify(to, local_to);
    if (kind_from < 0 || kind_to < 0) return -1;
    if (kind_from == 0 && kind_to == 0)
        return move ? hal_rename(local_from, local_to) : hal_copy_file(local_from, local_to);
    if (kind_from == 1 && kind_to == 1) {
        char exploded_from[FS_PATH_SIZE], exploded_to[FS_PATH_SIZE];
        fs_node* n = fs_explode_node(from, exploded_from);
        fs_node* other = n ? fs_explode_node(to, exploded_to) : nullptr;
        if (!n || !other) {
            al_set_error(ENOENT);
            return -1;
        }
        if (n == other) {
            if (!fs_begin(n, move ? FS_RENAME : FS_COPY)) return -3;
            fs_put_text(n, fs_remote_path(exploded_from));
            fs_put_text(n, fs_remote_path(exploded_to));
            if (fs_send(n) != 0) return -3;
            return fs_end_reply(n, fs_get_short(n)) == 0 ? 0 : -3;
        }
    }
    return copy_through_streams(from, to, move);
}

int stream_copy(const char* from, const char* to) { return stream_move_or_copy(from, to, 0); }

int stream_move(const char* from, const char* to) { return stream_move_or_copy(from, to, 1); }
