// sopen and its relatives: a name is exploded into candidate paths, each
// opened in turn as a local file or, when it names a machine, as a remote
// file through the file server; sopen_local opens a path as it stands.
#include <cerrno>
#include <cstring>

#include <fcntl.h>

#include "platform/host/last_error.h"
#include "platform/path/path.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/stream_deps.h"

namespace {

// stream_find_mode matches "" to the table's end entry, so a found entry must also have a
// non-empty mode text.
bool valid_mode(const char* mode) {
    const stream_open_mode* m = stream_find_mode(mode);
    return m && *m->mode;
}

al_stream* open_local(const char* path, const char* mode, int32_t buffer_size) {
    int32_t open_flags = 0;
    // The stream is made before the file is opened because stream_create works out open_flags from
    // mode; the cookie stays -1 until there is a descriptor.
    al_stream* s = stream_create(buffer_size, -1, mode, 0, stream_read_fd, stream_write_fd, stream_seek_fd,
                                 stream_close_fd, &open_flags);
    if (!s) return nullptr;
    int fd;
    // An open interrupted by a signal is simply tried again; O_CLOEXEC keeps the descriptor out of
    // programs started later by exec.
    do fd = ::open(path, open_flags_to_crt(open_flags) | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    // Saved here because sclose may change errno before the failure is reported below.
    int err = fd < 0 ? errno : 0;
    strm_trace(STRM_TRACE_STEPS, "open(%s,\"%-3.3s\"), fd %d errno %d\n", path, mode, fd, err);
    if (fd < 0) {
        sclose(s);
        al_set_error(err);
        return nullptr;
    }
    s->cookie = fd;
    strm_trace(STRM_TRACE_OPENS, "open (\"%-3.3s\")  %s\n", mode, path);
    return s;
}

// Opens the remote file of name for a new stream; exploded (FS_PATH_SIZE
// bytes) becomes "host!<the server's path>".
al_stream* open_remote(const char* name, char* exploded, const char* mode) {
    int32_t open_flags = 0;
    // Cookie 0 marks a stream with no remote file yet. r_open sets the cookie only on success, so
    // until then r_close fails with EBADF and sends nothing to the server.
    al_stream* s = stream_create(FS_STREAM_BUFFER, 0, mode, AL_S_REMOTE, r_read, r_write, r_seek, r_close,
                                 &open_flags);
    if (!s) return nullptr;
    int r = r_open(name, s, exploded, open_flags);
    int err = r ? errno : 0;
    fs_masked m(name);
    strm_trace(STRM_TRACE_STEPS, "r_open(%s, \"%-3.3s\"), fd %d errno %d\n", m.text, mode, r ? -1 : s->remote_fd,
               err);
    if (r) {
        sclose(s);
        al_set_error(err);
        return nullptr;
    }
    strm_trace(STRM_TRACE_OPENS, "r_open (\"%-3.3s\") %s\n", mode, exploded);
    return s;
}

// Sets the last explode path without disturbing errno.
void keep_path(const char* path) {
    int saved = errno;
    set_last_explode_path(path);
    errno = saved;
}

}  // namespace

// Tries candidates until one opens, the list ends or a writing mode is denied. The explosion works
// on proper, while name is kept for its credentials and m.text stands in for it in the traces.
al_stream* sopen(const char* name, const char* mode, int32_t buffer_size) {
    if (!name || !valid_mode(mode)) {
        al_set_error(EINVAL);
        return nullptr;
    }
    const char* proper = fs_name_proper(name);
    if (!proper) return nullptr;
    fs_masked m(name);
    // The zeroed state starts a new explosion; the same st must go into each later call, as it
    // carries the progress from one candidate to the next.
    explode_state st = {};
    char candidate[EXPLODE_PATH_SIZE];
    al_stream* s = nullptr;
    bool denied = false;
    for (int more = strm_explode(candidate, proper, &st, "sopen", 0); more;
         more = strm_explode(candidate, proper, &st, "sopen", 0)) {
        strm_trace(STRM_TRACE_STEPS, "explode: %s, %s, %s\n", m.text, candidate, st.exploded);
        if (strchr(candidate, '!')) {
            // A credential form keeps its credentials in front of the candidate.
            char full[sizeof m.text];
            // st.exploded is both input and output here: for a name starting with ':' r_open takes
            // the path from it, and on success it receives "host!<the server's path>".
            if (fs_with_credentials(name, candidate, full, sizeof full)) s = open_remote(full, st.exploded, mode);
        } else {
            s = open_local(candidate, mode, buffer_size);
        }
        if (s) {
            // A search that stops at a success makes this extra call with 1 as the last argument;
            // one that runs out of candidates does not.
            strm_explode(candidate, proper, &st, "sopen", 1);
            break;
        }
        // Without this stop, a write denied in the first place would quietly create the file in a
        // later one. The break also leaves candidate holding the denied path for keep_path.
        if (errno == EACCES && strchr(mode, 'w')) {
            denied = true;
            break;
        }
    }
    keep_path(denied ? candidate : s ? st.exploded : proper);
    strm_trace(STRM_TRACE_STEPS, "sopen(%s, \"%-3.3s\") 0x%p\n", m.text, mode, static_cast<void*>(s));
    return s;
}

al_stream* sopen_dflt(const char* name, const char* mode) { return sopen(name, mode, -1); }

// A '!' in path is just a character here, so no server is contacted. The path is kept as the last
// explode path even when the open fails.
al_stream* sopen_local(const char* path, const char* mode, int32_t buffer_size) {
    if (!path || !*path || !valid_mode(mode)) {
        al_set_error(EINVAL);
        return nullptr;
    }
    al_stream* s = open_local(path, mode, buffer_size);
    keep_path(path);
    return s;
}

// Gives 1 even when the explosion finds no candidate, in which case proper is kept; 0 means only
// that name was null or fs_name_proper gave null.
int get_explode_fname(const char* name) {
    const char* proper = name ? fs_name_proper(name) : nullptr;
    if (!proper) return 0;
    explode_state st = {};
    char candidate[EXPLODE_PATH_SIZE];
    int found = strm_explode(candidate, proper, &st, "get_explode_fname", 0);
    if (found) strm_explode(candidate, proper, &st, "get_explode_fname", 1);
    keep_path(found ? st.exploded : proper);
    return 1;
}

int stream_stat_with_explode(const char* name, struct stat* out) {
    const char* proper = name ? fs_name_proper(name) : nullptr;
    if (!proper) {
        if (!name) al_set_error(EINVAL);
        return -1;
    }
    explode_state st = {};
    char candidate[EXPLODE_PATH_SIZE];
    int r = -1;
    for (int more = strm_explode(candidate, proper, &st, "stream_stat_with_explode", 0); more && r != 0;
         more = strm_explode(candidate, proper, &st, "stream_stat_with_explode", 0)) {
        if (!strchr(candidate, '!')) {
            r = stat_trimmed(candidate, out);
            continue;
        }
        char full[sizeof fs_masked::text];
        char exploded[FS_PATH_SIZE];
        // Credentials that do not fit into full give a null node, which counts as a failure of
        // this candidate only.
        fs_node* n = fs_with_credentials(name, candidate, full, sizeof full) ? fs_explode_node(full, exploded)
                                                                            : nullptr;
        r = n ? fs_stat_path(n, exploded, out) : -1;
    }
    if (r == 0) {
        keep_path(candidate);
        strm_explode(candidate, proper, &st, "stream_stat_with_explode", 1);
    } else {
        keep_path(proper);
    }
    return r;
}
