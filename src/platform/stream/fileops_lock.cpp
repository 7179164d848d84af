// Locks and the binary-mode query of open streams: local files through the
// record locks of the host, remote files through the file server.
#include <cassert>
#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/lock/lock.h"
#include "platform/stream/fs_client.h"

namespace {

// -1 (EBADF) for streams without locks: IPC, memory and further kinds.
bool lockable(al_stream* s) {
    if (s && !(s->flags & (AL_S_IPC | AL_S_MEM | AL_S_OTHER))) return true;
    al_set_error(EBADF);
    return false;
}

// The connection of a remote stream; null (EBADF) when it has none.
fs_node* node_of(al_stream* s) {
    if (!s->remote_node) al_set_error(EBADF);
    return s->remote_node;
}

// Sends a lock command; 113 gives the server's answer, the others 0.
int remote_lock(al_stream* s, int code, int kind, int32_t offset, int32_t length) {
    // The server expects descriptor, kind, offset and length in this order; a lock of the whole
    // stream sends 0 for the last two.
    fs_node* n = node_of(s);
    if (!n || !fs_begin(n, code)) return -1;
    fs_put_short(n, s->remote_fd);
    fs_put_short(n, kind);
    fs_put_long(n, offset);
    fs_put_long(n, length);
    if (fs_send(n) != 0) return -1;
    int err = fs_get_short(n);
    // Only the lock test has a second number in its reply. It is read before fs_end_reply judges
    // err, so that the connection stays in step.
    int result = code == FS_LOCK_TEST ? fs_get_short(n) : 0;
    return fs_end_reply(n, err) == 0 ? result : -1;
}

int local_lock(al_stream* s, int type, int32_t start, int32_t length) {
    assert(type == AL_F_UNLCK || type == AL_F_RDLCK || type == AL_F_WRLCK);
    al_flock request = {static_cast<int16_t>(type), 0, start, length, 0};
    return al_fcntl(static_cast<int>(s->cookie), AL_F_SETLK, &request);
}

int invalid() {
    al_set_error(EINVAL);
    return -1;
}

}  // namespace

// Gives no separate failure value: a null stream, an IPC stream and a failed remote query all
// count as not binary. IPC is tested first and so wins over the memory flag.
int stream_is_binary(al_stream* s) {
    if (!s || (s->flags & AL_S_IPC)) return 0;
    if (s->flags & (AL_S_MEM | AL_S_OTHER)) return 1;
    if (!(s->flags & AL_S_REMOTE)) return (s->flags & AL_S_TEXT) ? 0 : 1;
    fs_node* n = node_of(s);
    if (!n || !fs_begin(n, FS_BINARY)) return 0;
    fs_put_short(n, s->remote_fd);
    if (fs_send(n) != 0) return 0;
    int err = fs_get_short(n);
    int flag = fs_get_short(n);
    // A flag such as 5 becomes 1, and an error number turns the answer into 0 whatever the flag
    // was.
    return fs_end_reply(n, err) == 0 && flag != 0 ? 1 : 0;
}

int stream_lock(al_stream* s, int kind) {
    if (!lockable(s)) return -1;
    if (s->flags & AL_S_REMOTE) return remote_lock(s, FS_LOCK, kind, 0, 0);
    // Locally kinds 3 and 4 take a read and a write lock. Kinds 1 and 2 give -1 and leave the last
    // error as it was, while an unknown kind sets EINVAL.
    switch (kind) {
    case 1:
    case 2:
        return -1;
    case 3:
        return local_lock(s, AL_F_RDLCK, 0, 0);
    case 4:
        return local_lock(s, AL_F_WRLCK, 0, 0);
    default:
        return invalid();
    }
}

int stream_lock_region(al_stream* s, int kind, int32_t offset, int32_t length) {
    if (!lockable(s)) return -1;
    if (s->flags & AL_S_REMOTE) return remote_lock(s, FS_LOCK_REGION, kind, offset, length);
    // Kinds 1 and 2 unlock the given range, which must start at 0 or later and hold at least one
    // byte. Kinds 3 and 4 ignore the range and unlock with 0 and 0.
    switch (kind) {
    case 1:
    case 2:
        if (length < 1 || offset < 0) return -1;
        return local_lock(s, AL_F_UNLCK, offset, length);
    case 3:
    case 4:
        return local_lock(s, AL_F_UNLCK, 0, 0);
    default:
        return invalid();
    }
}

int stream_lock_test(al_stream* s, int kind, int32_t offset, int32_t length) {
    if (!lockable(s)) return -1;
    if (s->flags & AL_S_REMOTE) return remote_lock(s, FS_LOCK_TEST, kind, offset, length);
    // Only a server answers a lock test. Locally a bad range with kind 1 or 2 gives -1 without
    // setting an error, and the rest gives EINVAL.
    if ((kind == 1 || kind == 2) && (length < 1 || offset < 0)) return -1;
    return invalid();
}
