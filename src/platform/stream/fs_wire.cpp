// Requests and replies on a file-server connection: the big-endian fields,
// the reply checks that keep a bad reply from passing for a good one, the
// commands on a path and the stat record.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/stream/fs_client.h"

// Carries out file-server commands over the request and reply streams of one fs_node. The order is
// fixed: fs_begin writes the code, the puts add fields, fs_send flushes, the gets take the reply's
// fields in wire order, and fs_end_reply judges the result. The puts and the integer gets report
// no stream failure themselves; fs_send and fs_end_reply find it in the stream flags. A failed
// send or a malformed reply sets broken, and from then on fs_begin refuses with EPROTO.
bool fs_begin(fs_node* n, int code) {
    assert(n && n->reply && n->request);
    if (n->broken) {
        al_set_error(EPROTO);
        return false;
    }
    sput_short(code, n->request);
    return true;
}

void fs_put_short(fs_node* n, int value) { sput_short(value, n->request); }

void fs_put_long(fs_node* n, int32_t value) { sput_long(value, n->request); }

void fs_put_text(fs_node* n, const char* text) {
    if (!text) text = "";
    swrite(n->request, text, static_cast<int32_t>(strlen(text) + 1));
}

int fs_send(fs_node* n) {
    errno = 0;
    // An earlier put may have left only AL_S_ERR behind, so a flush that returns 0 is not proof
    // enough.
    if (sflush(n->request) != 0 || (n->request->flags & AL_S_ERR)) {
        int err = errno ? errno : EPIPE;
        n->broken = 1;
        al_set_error(err);
        return -1;
    }
    return 0;
}

int fs_get_short(fs_node* n) { return sget_short(n->reply); }

int32_t fs_get_long(fs_node* n) { return sget_long(n->reply); }

bool fs_get_text(fs_node* n, char* buffer, int size) {
    assert(size > 0);
    int i = 0, c;
    bool fits = true;
    while ((c = al_getc(n->reply)) > 0) {
        // With size 4, "abcd" is stored as "abc" and gives false; reading still goes on to the
        // NUL, so the next field starts in the right place.
        if (i < size - 1)
            buffer[i++] = static_cast<char>(c);
        else
            fits = false;
    }
    buffer[i] = 0;
    return fits && c == 0;
}

bool fs_get_data(fs_node* n, void* buffer, int32_t length) {
    return length == 0 || sread(n->reply, buffer, length) == length;
}

int fs_bad_reply(fs_node* n) {
    n->broken = 1;
    al_set_error(EPROTO);
    return -1;
}

int fs_end_reply(fs_node* n, int err) {
    // Tested before err, because an err read past the end of input is only filler. A server error
    // in a complete reply leaves the connection usable.
    if (n->reply->flags & (AL_S_EOF | AL_S_ERR)) return fs_bad_reply(n);
    if (err != 0) {
        al_set_error(err);
        return -1;
    }
    return 0;
}

int fs_path_command(fs_node* n, const char* exploded, int code, int mode) {
    if (!fs_begin(n, code)) return -1;
    fs_put_text(n, fs_remote_path(exploded));
    if (code == FS_ACCESS || code == FS_CHMOD) fs_put_short(n, mode);
    if (fs_send(n) != 0) return -1;
    return fs_end_reply(n, fs_get_short(n));
}

int host_path_command(const char* name, int code, int mode) {
    char exploded[FS_PATH_SIZE];
    fs_node* n = fs_explode_node(name, exploded);
    return n ? fs_path_command(n, exploded, code, mode) : -1;
}

namespace {

void fs_get_stat(fs_node* n, struct stat* out) {
    memset(out, 0, sizeof *out);
    out->st_mode = static_cast<mode_t>(fs_get_short(n));
    out->st_ino = static_cast<uint32_t>(fs_get_long(n)) & 0xFFFF;
    out->st_dev = static_cast<uint32_t>(fs_get_long(n));
    (void)fs_get_long(n);
    out->st_nlink = static_cast<nlink_t>(fs_get_short(n));
    out->st_uid = static_cast<uint32_t>(fs_get_long(n)) & 0xFFFF;
    out->st_gid = static_cast<uint32_t>(fs_get_long(n)) & 0xFFFF;
    // Going through uint32_t keeps a size with the top bit set positive: 0x80000000 becomes
    // 2147483648.
    out->st_size = static_cast<uint32_t>(fs_get_long(n));
    out->st_atime = fs_get_long(n);
    out->st_mtime = fs_get_long(n);
    out->st_ctime = fs_get_long(n);
}

}  // namespace

int fs_stat_reply(fs_node* n, struct stat* out) {
    if (fs_send(n) != 0) return -1;
    int err = fs_get_short(n);
    struct stat st;
    // The record is read even when err is set, so its bytes are not left for the next reply; the
    // local copy keeps *out unchanged on failure.
    fs_get_stat(n, &st);
    if (fs_end_reply(n, err) != 0) return -1;
    *out = st;
    return 0;
}

int fs_stat_path(fs_node* n, const char* exploded, struct stat* out) {
    if (!fs_begin(n, FS_STAT)) return -1;
    fs_put_text(n, fs_remote_path(exploded));
    return fs_stat_reply(n, out);
}
