// Operations by name: access test, directory creation and removal, stat,
// removal, mode change, the server's command 119 and volume information,
// each on the local file system or through the file server.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/last_error.h"
#include "platform/os/hal_drive.h"
#include "platform/os/hal_file.h"
#include "platform/path/path.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/stream_deps.h"

namespace {

// Runs remote() for a remote name, local(path) for the expanded local one;
// -1 when the name cannot be expanded.
template <class Remote, class Local>
int by_name(const char* name, Remote remote, Local local) {
    char path[PATH_EXPAND_MAX];
    int kind = fs_classify(name, path);
    // A positive kind means remote: path is dropped and remote() works from the name it captured.
    // fs_classify gives 1 for a name beginning with ':' without filling path, so local must not
    // run in that case.
    return kind < 0 ? -1 : kind ? remote() : local(path);
}

// A run-time result in the layer's convention.
int host_result(int rc) {
    // errno is read straight after the call given as the argument; nothing may run between the
    // two, or the error could be lost.
    if (rc == 0) return 0;
    al_set_error(errno);
    return -1;
}

// Starts a request on the path of a remote name; null when its server
// cannot be reached.
fs_node* begin_path(const char* name, int code) {
    char exploded[FS_PATH_SIZE];
    fs_node* n = fs_explode_node(name, exploded);
    // The command code goes out first and the path after it. Callers add their own arguments and
    // then flush with fs_send.
    if (!n || !fs_begin(n, code)) return nullptr;
    fs_put_text(n, fs_remote_path(exploded));
    return n;
}

}  // namespace

int stat_trimmed(const char* path, struct stat* out) {
    size_t n = strlen(path);
    char copy[PATH_EXPAND_MAX];
    // A lone "/" is kept because n must exceed 1, and "x:/" by the test for length 3 with a colon.
    // For "/tmp/" n is 5: four characters are copied and copy[4] becomes the NUL.
    bool trailing = n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\');
    if (trailing && !(n == 3 && path[1] == ':')) {
        // n equal to the buffer size still fits, since the n - 1 characters kept and the NUL take
        // n bytes.
        if (n > sizeof copy) {
            al_set_error(ENAMETOOLONG);
            return -1;
        }
        memcpy(copy, path, n - 1);
        copy[n - 1] = 0;
        path = copy;
    }
    return host_result(::stat(path, out));
}

int stream_access(const char* name, int mode) {
    return by_name(name, [&] { return host_path_command(name, FS_ACCESS, mode); },
                   [&](const char* path) { return HAL_access_ex(HAL_ACCESS_OPEN, path, mode); });
}

int stream_mkdir(const char* name) {
    // The server's success, 0, becomes 1 here, while the local branch passes on the result of
    // mkdir_p as it is.
    return by_name(name, [&] { return host_path_command(name, FS_MKDIR, 0) == 0 ? 1 : -1; },
                   [](const char* path) { return mkdir_p(path); });
}

int stream_stat(const char* name, struct stat* out) {
    return by_name(name,
                   [&] {
                       char exploded[FS_PATH_SIZE];
                       fs_node* n = fs_explode_node(name, exploded);
                       return n ? fs_stat_path(n, exploded, out) : -1;
                   },
                   [&](const char* path) { return stat_trimmed(path, out); });
}

int stream_fstat(al_stream* s, struct stat* out) {
    // The cookie is used as a host descriptor below, so streams of these kinds are refused before
    // it is cast.
    if (!s || (s->flags & (AL_S_IPC | AL_S_MEM | AL_S_OTHER))) {
        al_set_error(EBADF);
        return -1;
    }
    if (!(s->flags & AL_S_REMOTE)) return host_result(::fstat(static_cast<int>(s->cookie), out));
    fs_node* n = s->remote_node;
    if (!n) {
        al_set_error(EBADF);
        return -1;
    }
    // An open remote file is named by its descriptor, not by a path. fs_stat_reply flushes the
    // request itself, so there is no fs_send here.
    if (!fs_begin(n, FS_FSTAT)) return -1;
    fs_put_short(n, s->remote_fd);
    return fs_stat_reply(n, out);
}

int stream_unlink(const char* name) {
    // The C library's remove also takes an empty directory, not just a file.
    return by_name(name, [&] { return host_path_command(name, FS_UNLINK, 0); },
                   [](const char* path) { return host_result(::remove(path)); });
}

int stream_remove(const char* name) {
    int r = stream_unlink(name);
    return r == 0 ? 1 : r;
}

int stream_rmdir(const char* name) {
    int r = by_name(name, [&] { return host_path_command(name, FS_RMDIR, 0); },
                    [](const char* path) { return host_result(::rmdir(path)); });
    return r == 0 ? 1 : r;
}

int stream_chmod(const char* name) {
    return by_name(name, [&] { return host_path_command(name, FS_CHMOD, 0664); },
                   [](const char* path) { return host_result(::chmod(path, 0664)); });
}

int stream_op119(const char* name, const char* first, const char* second) {
    // A local name gives 0 with nothing done, so first and second matter only to a server.
    return by_name(name,
                   [&] {
                       fs_node* n = begin_path(name, FS_OP119);
                       if (!n) return -1;
                       fs_put_text(n, first);
                       fs_put_text(n, second);
                       if (fs_send(n) != 0) return -1;
                       return fs_end_reply(n, fs_get_short(n));
                   },
                   [](const char*) { return 0; });
}

int stream_drive_info(const char* root, int* drive_type, char* name, int size, uint32_t* serial) {
    return by_name(root,
                   [&] {
                       fs_node* n = begin_path(root, FS_VOLUME);
                       if (!n || fs_send(n) != 0) return -1;
                       // The fields are read before the error number is judged, as the server
                       // sends them even with an error; one left unread would put the next reply
                       // out of step.
                       int err = fs_get_short(n);
                       char volume[STREAM_ENTRY_SIZE];
                       bool fits = fs_get_text(n, volume, sizeof volume);
                       int type = fs_get_short(n);
                       uint32_t number = static_cast<uint32_t>(fs_get_long(n));
                       if (fs_end_reply(n, err) != 0) return -1;
                       size_t len = strlen(volume);
                       // The name must fit with its NUL: a volume name of 11 characters needs a
                       // size of 12. The outputs are written only after this test, so a failure
                       // leaves them unchanged.
                       if (!fits || (name && (size < 1 || len >= static_cast<size_t>(size)))) {
                           al_set_error(ERANGE);
                           return -1;
                       }
                       if (name) memcpy(name, volume, len + 1);
                       if (drive_type) *drive_type = type;
                       if (serial) *serial = number;
                       return 0;
                   },
                   [&](const char* path) { return hal_drive_info(path, drive_type, name, size, serial); });
}
