// Remote files: r_open asks the file server to open a file for a stream, and
// the stream callbacks read, write, seek and close it through the server's
// descriptor. The cookie of a remote stream is the stream itself.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/path/path.h"
#include "platform/stream/fs_client.h"
#include "platform/text/snprintf.h"

// Runs open, read, write, seek and close of a remote file as exchanges on the fs_node that
// host_node gives for the name. r_open stores the server's descriptor and the node in the stream;
// the other callbacks get both back through the cookie, by way of stream_node and begin_on. Each
// reply is read in full before its error code is acted on, so the shared connection is ready for
// the next request. Counts and positions that cannot be right go to fs_bad_reply, which ends the
// use of the connection.
static_assert(static_cast<int>(FS_PATH_SIZE) == static_cast<int>(EXPLODE_PATH_SIZE),
              "r_open's buffer is an exploded path");

namespace {

// The connection of an open remote stream; null with EBADF.
fs_node* stream_node(intptr_t cookie) {
    al_stream* s = reinterpret_cast<al_stream*>(cookie);
    fs_node* n = s ? s->remote_node : nullptr;
    if (!n) al_set_error(EBADF);
    return n;
}

// Starts a request on the remote descriptor of cookie's stream.
bool begin_on(fs_node* n, intptr_t cookie, int code) {
    if (!fs_begin(n, code)) return false;
    fs_put_short(n, reinterpret_cast<al_stream*>(cookie)->remote_fd);
    return true;
}

// Closes a descriptor that the server opened for a reply the client cannot use.
void close_remote(fs_node* n, int fd) {
    // The reply is read although its result is ignored; left unread, it would be taken for the
    // answer to the next request.
    if (!fs_begin(n, FS_CLOSE)) return;
    fs_put_short(n, fd);
    if (fs_send(n) == 0) fs_end_reply(n, fs_get_short(n));
}

}  // namespace

int r_open(const char* name, al_stream* s, char* buffer, int32_t open_flags) {
    assert(name && s && buffer);
    fs_masked m(name);
    strm_trace(STRM_TRACE_STEPS, "\nr_open( FILE = '%s', EXP_PATH = '%s' )", m.text, buffer);
    fs_node* n = host_node(name);
    if (!n) {
        al_set_error(ENOENT);
        return -1;
    }
    // With credentials in front, name is not a plain "host!path", so the path comes from buffer.
    // It may point into buffer, which therefore must not be written before the request is sent.
    const char* path = fs_remote_path(*name == ':' ? buffer : name);
    if (!fs_begin(n, FS_OPEN)) return -1;
    fs_put_text(n, path);
    fs_put_short(n, open_flags);
    if (open_flags & AL_O_CREAT) fs_put_short(n, 0666);
    if (fs_send(n) != 0) return -1;

    char server_path[FS_PATH_SIZE];
    bool fits = fs_get_text(n, server_path, sizeof server_path);
    int err = fs_get_short(n);
    // The descriptor is part of the reply only when err is 0; reading it after an error would wait
    // for bytes that belong to no field.
    int fd = err == 0 ? fs_get_short(n) : -1;
    if (fs_end_reply(n, err) != 0) return -1;
    char shown[FS_PATH_SIZE];
    // The server has already opened the file at this point, so giving up must close its
    // descriptor. Building the text in shown leaves buffer unchanged on this path.
    if (!fits || al_snprintf(shown, sizeof shown, "%s!%s", n->host, server_path) < 0) {
        close_remote(n, fd);
        al_set_error(ENAMETOOLONG);
        return -1;
    }
    memcpy(buffer, shown, strlen(shown) + 1);
    s->remote_fd = static_cast<int16_t>(fd);
    s->remote_node = n;
    // Set last, so a stream whose r_open failed keeps the cookie it was created with.
    s->cookie = reinterpret_cast<intptr_t>(s);
    return 0;
}

int32_t r_read(intptr_t cookie, void* buffer, int32_t length) {
    fs_node* n = stream_node(cookie);
    if (!n || !begin_on(n, cookie, FS_READ)) return -1;
    fs_put_long(n, length);
    if (fs_send(n) != 0) return -1;
    int err = fs_get_short(n);
    int32_t count = fs_get_long(n);
    // count is checked before any data is stored: a count of 101 for a length of 100 would run
    // past buffer. err waits until the data is consumed.
    if ((n->reply->flags & (AL_S_EOF | AL_S_ERR)) || count < 0 || count > length ||
        !fs_get_data(n, buffer, count))
        return fs_bad_reply(n);
    return fs_end_reply(n, err) == 0 ? count : -1;
}

int32_t r_write(intptr_t cookie, const void* buffer, int32_t length) {
    fs_node* n = stream_node(cookie);
    if (!n || !begin_on(n, cookie, FS_WRITE)) return -1;
    fs_put_long(n, length);
    swrite(n->request, buffer, length);
    if (fs_send(n) != 0) return -1;
    int err = fs_get_short(n);
    int32_t count = fs_get_long(n);
    if (fs_end_reply(n, err) != 0) return -1;
    // Checked only after err, so an odd count beside a server error does not break the connection.
    // A count below length is passed on as a short write.
    if (count < 0 || count > length) return fs_bad_reply(n);
    return count;
}

int64_t r_seek(intptr_t cookie, int64_t offset, int whence) {
    fs_node* n = stream_node(cookie);
    if (!n) return -1;
    // The offset travels as 32 bits, so 2147483648 is refused. Testing before begin_on keeps a
    // half-written request out of the stream.
    if (offset < INT32_MIN || offset > INT32_MAX) {
        al_set_error(EINVAL);
        return -1;
    }
    if (!begin_on(n, cookie, FS_SEEK)) return -1;
    fs_put_long(n, static_cast<int32_t>(offset));
    fs_put_short(n, whence);
    if (fs_send(n) != 0) return -1;
    int err = fs_get_short(n);
    int32_t position = fs_get_long(n);
    if (fs_end_reply(n, err) != 0) return -1;
    if (position < 0) return fs_bad_reply(n);
    return position;
}

int r_close(intptr_t cookie) {
    fs_node* n = stream_node(cookie);
    if (!n) return -1;
    // Cleared before the request, so a second close gives EBADF instead of closing a descriptor
    // number the server may have reused, even when this close fails.
    reinterpret_cast<al_stream*>(cookie)->remote_node = nullptr;
    if (!begin_on(n, cookie, FS_CLOSE)) return -1;
    if (fs_send(n) != 0) return -1;
    return fs_end_reply(n, fs_get_short(n));
}
