// The stream record's life and its buffer: creation on the process's stream
// list, closing, buffer attachment (with reuse of idle buffers of the same
// size), refill, flush and the switches between read mode and write mode.
#include <cassert>
#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/hook/hook.h"
#include "platform/mem/mem.h"
#include "platform/stream/stream_int.h"

namespace {

// Every stream created, newest first.
al_stream* stream_list = nullptr;

// stream_create relies on the zeroing: the fields it leaves alone, such as buffer, current,
// read_count, write_room and position, start out null or 0.
const uint32_t ZEROED_TRACKED = MAL_DEFAULT | MAL_TRACKED | MAL_ZERO;

// The seek callback's current position becomes the stream's position.
void sync_position(al_stream* s) {
    // Without a seek callback the position stays the count that the transfers kept.
    if (!s_can_seek(s)) return;
    // A failed seek is not an error here, so the errno the caller may still want to report is put
    // back.
    int saved = errno;
    int64_t p = s->seek(s->cookie, 0, 1);
    if (p >= 0) s->position = p;
    errno = saved;
}

// Idle means that taking the buffer away loses no bytes. With a size of 4096, a writer with
// write_room 4096 has nothing pending, while 4095 means that one byte still waits.
bool buffer_idle(const al_stream* o) {
    if (o->flags & AL_S_RDMODE) return o->read_count <= 0;
    return !(o->flags & AL_S_WRMODE) || o->write_room == o->buffer_size;
}

}  // namespace

int s_fail(al_stream* s, int err) {
    al_set_error(err);
    s->flags |= AL_S_ERR;
    return -1;
}

// Call this only for a stream with a nonzero buffer_size: sgetbuf gives an unbuffered stream
// nothing, and that would be reported as ENOMEM.
bool s_need_buffer(al_stream* s) {
    sgetbuf(s);
    if (s->buffer) return true;
    s_fail(s, ENOMEM);
    return false;
}

// With n = 10 and a callback that takes 6, the second call gets the remaining 4. Position grows
// with each accepted part, so after a failure it still counts what went out. When n is 0 the
// callback is not called.
int s_write_all(al_stream* s, const unsigned char* src, int32_t n) {
    while (n > 0) {
        int32_t k = s->write ? s->write(s->cookie, src, n) : -1;
        if (k == 0) return s_fail(s, EIO);  // no progress
        // A count above n is treated as a failure, since adding it would carry src past the
        // caller's bytes.
        if (k < 0 || k > n) return s_error(s);
        src += k;
        n -= k;
        s->position += k;
    }
    return 0;
}

// The window is reset before the bytes are written, but only the pointer and the room change, so
// the pending bytes can still be read from s->buffer. A failed write therefore drops them, as
// sflush does.
int s_write_pair(al_stream* s, const unsigned char* src, int32_t n) {
    int32_t pending = 0;
    if ((s->flags & AL_S_WRMODE) && s->buffer) {
        pending = static_cast<int32_t>(s->current - s->buffer);
        s->current = s->buffer;
        s->write_room = s->buffer_size;
    }
    if (pending == 0) return s_write_all(s, src, n);
    // The sum of both lengths must fit an int32_t, as the callback's count does; otherwise the two
    // parts go out one after the other, pending bytes first.
    if (n > INT32_MAX - pending) {
        if (s_write_all(s, s->buffer, pending) != 0) return -1;
        return s_write_all(s, src, n);
    }
    const int32_t k = s->write_pair(s->cookie, s->buffer, pending, src, n);
    // A short count is not continued as in s_write_all: it is an error, and position stays where
    // it was.
    if (k != pending + n) return s_error(s);
    s->position += k;
    return 0;
}

// sflush has to run while the mode flag is still set, because without it sflush writes nothing.
// The mode ends even when the flush fails, and the result reports the loss.
int s_end_write(al_stream* s) {
    if (!(s->flags & AL_S_WRMODE)) return 0;
    int r = sflush(s);
    s->flags &= ~AL_S_WRMODE;
    s->write_room = 0;
    s->current = s->buffer;
    // The counted position can differ from the real one, for example on a descriptor that appends,
    // so it is asked for again.
    sync_position(s);
    return r;
}

int s_abandon_read(al_stream* s) {
    if (!(s->flags & AL_S_RDMODE)) return 0;
    if (s->read_count > 0) {
        // The file lies ahead of the logical position by the unread bytes.
        if (!s_can_seek(s)) {
            // The unread bytes could not be fetched again, so read mode and the window stay as
            // they are and the bytes remain readable.
            al_set_error(ESPIPE);
            return -1;
        }
        // Position counts all bytes fetched, read or not. After a refill of 4096 bytes from offset
        // 0 with 4000 still unread, the seek goes to 96.
        int64_t p = s->seek(s->cookie, s->position - s->read_count, 0);
        if (p < 0) return s_error(s);
        s->position = p;
        s->flags &= ~(AL_S_EOF | AL_S_ERR);
    }
    s->flags &= ~AL_S_RDMODE;
    s->read_count = 0;
    s->current = s->buffer;
    return 0;
}

// No buffer is allocated here; sgetbuf attaches one at first need. A size of -1 selects 4096 and 0
// makes the stream unbuffered. The record belongs to the list until sclose takes it off and frees
// it.
al_stream* stream_create(int32_t buffer_size, intptr_t cookie, const char* mode, int32_t extra_flags,
                         al_read_fn read, al_write_fn write, al_seek_fn seek, al_close_fn close,
                         int32_t* open_flags) {
    const stream_open_mode* m = stream_find_mode(mode);
    if (!m || buffer_size < -1) {
        al_set_error(EINVAL);
        return nullptr;
    }
    al_stream* s = static_cast<al_stream*>(mal_alloc(sizeof(al_stream), ZEROED_TRACKED));
    if (!s) {
        al_set_error(ENOMEM);
        return nullptr;
    }
    s->buffer_size = buffer_size == -1 ? 4096 : buffer_size;
    s->cookie = cookie;
    s->read = read;
    s->write = write;
    s->seek = seek;
    s->close = close;
    s->flags = m->stream_flags | extra_flags;
    s->next = stream_list;
    stream_list = s;
    if (open_flags) *open_flags = m->open_flags;
    return s;
}

// The pointer is only compared with list entries until it is found, so null or a stream not on the
// list gives -1 without being dereferenced.
int sclose(al_stream* s) {
    al_stream** link = &stream_list;
    while (*link && *link != s) link = &(*link)->next;
    if (!s || !*link) return -1;
    *link = s->next;

    // Failures are collected rather than returned at once, so the buffer, the cookie and the
    // record are released even when the flush fails.
    bool failed = false;
    if (s->flags & AL_S_WRMODE) failed = sflush(s) != 0;
    if (s->buffer) mal_free(s->buffer);
    // For these kinds a cookie of 0 means there is nothing to close; for the others, whose cookie
    // can be descriptor 0, that value is -1.
    bool record_cookie = s->flags & (AL_S_MEM | AL_S_REMOTE | AL_S_IPC | AL_S_OTHER);
    if (s->close && (record_cookie ? s->cookie != 0 : s->cookie != -1))
        failed = (s->close(s->cookie) != 0) || failed;
    mal_free(s);
    return failed ? -1 : 0;
}

// The buffer stays null when the stream is unbuffered or the allocation fails, so callers must
// test it.
void sgetbuf(al_stream* s) {
    if (s->buffer || s->buffer_size <= 0) return;
    for (al_stream* o = stream_list; o; o = o->next) {
        // The sizes must be equal because the buffer's length is known only from its stream's
        // buffer_size.
        if (o == s || !o->buffer || o->buffer_size != s->buffer_size || !buffer_idle(o)) continue;
        bool was_writing = o->flags & AL_S_WRMODE;
        s->buffer = o->buffer;
        o->flags &= ~(AL_S_RDMODE | AL_S_WRMODE);
        // The former owner keeps no pointer into the buffer and gets another one when it next
        // needs it.
        o->buffer = o->current = nullptr;
        o->read_count = o->write_room = 0;
        if (was_writing) sync_position(o);
        s->current = s->buffer;
        return;
    }
    s->buffer = static_cast<unsigned char*>(mal_alloc(s->buffer_size, ZEROED_TRACKED));
    s->current = s->buffer;
}

int sfreebuf(al_stream* s) {
    if (!s->buffer) return 0;
    int r = 0;
    // A failed flush does not stop the release: the buffer is freed and the failure returned.
    if (s->flags & AL_S_WRMODE)
        r = s_end_write(s);
    else if (s_abandon_read(s) < 0)
        return -1;  // unread bytes could not be given back: keep them
    mal_free(s->buffer);
    s->buffer = s->current = nullptr;
    s->read_count = s->write_room = 0;
    s->flags &= ~(AL_S_RDMODE | AL_S_WRMODE);
    return r;
}

int sflush(al_stream* s) {
    if (!(s->flags & AL_S_WRITE)) return s_bad_direction(s);
    // Unread bytes are forgotten here without a seek, so a caller that wants them given back runs
    // s_abandon_read first.
    s->read_count = 0;
    if (!(s->flags & AL_S_WRMODE)) {
        s->flags &= ~(AL_S_RDMODE | AL_S_WRMODE);
        s->write_room = 0;
        return 0;
    }
    assert(s->buffer && s->current >= s->buffer && s->current <= s->buffer + s->buffer_size);
    int32_t pending = static_cast<int32_t>(s->current - s->buffer);
    // The buffer is empty on every return: written, or dropped after a failure.
    s->current = s->buffer;
    // Write mode stays on, with the whole buffer free for the next bytes.
    s->write_room = s->buffer_size;
    if (pending == 0 || s_write_all(s, s->buffer, pending) == 0) return 0;
    al_hook_log("\\general\\lib\\al_1\\al_strm.c", 700, "strm", 0, "sflush(): write error\n");
    return -1;
}

int sfillbuf(al_stream* s) {
    if (!(s->flags & AL_S_READ)) {
        s->read_count = 0;
        return s_bad_direction(s);
    }
    // Bytes still in the window are served first; a refill would overwrite them.
    if ((s->flags & AL_S_RDMODE) && s->read_count > 0) {
        --s->read_count;
        return *s->current++;
    }
    if ((s->flags & AL_S_WRMODE) && s_end_write(s) != 0) {
        s->read_count = 0;
        return -1;
    }
    int32_t n;
    if (s->buffer_size > 0) {
        if (!s_need_buffer(s)) {
            s->read_count = 0;
            return -1;
        }
        n = s->read ? s->read(s->cookie, s->buffer, s->buffer_size) : -1;
        if (n > s->buffer_size) n = -1;
        if (n > 0) {
            s->position += n;
            s->flags |= AL_S_RDMODE;
            // If 100 bytes arrive, the first is returned, 99 remain in the window, and position
            // has already moved by 100.
            s->read_count = n - 1;
            s->write_room = 0;
            s->current = s->buffer + 1;
            return s->buffer[0];
        }
    } else {
        unsigned char c;
        n = s->read ? s->read(s->cookie, &c, 1) : -1;
        if (n == 1) {
            s->position += 1;
            s->read_count = s->write_room = 0;
            return c;
        }
    }
    // A failure sets both flags, while a read of 0 bytes sets only the end flag.
    s->flags |= AL_S_EOF;
    if (n < 0) s->flags |= AL_S_ERR;
    s->read_count = 0;
    return -1;
}

int sflushbuf(al_stream* s, int byte) {
    if (!(s->flags & AL_S_WRITE)) {
        s->write_room = 0;
        return s_bad_direction(s);
    }
    // The result is the byte as 0 to 255, so a written 0xFF returns 255 and cannot be mistaken for
    // the -1 of a failure.
    unsigned char c = static_cast<unsigned char>(byte);
    if (s->buffer_size == 0) {
        s->read_count = s->write_room = 0;
        if (s_write_all(s, &c, 1) != 0) return -1;
        return c;
    }
    // The order matters: sflush clears read_count, after which s_abandon_read could no longer tell
    // how far to seek back.
    if (s_abandon_read(s) != 0 || sflush(s) != 0) {
        s->write_room = (s->flags & AL_S_WRMODE) ? s->write_room : 0;
        return -1;
    }
    if (!s_need_buffer(s)) {
        s->write_room = 0;
        return -1;
    }
    s->flags |= AL_S_WRMODE;
    s->current = s->buffer;
    s->write_room = s->buffer_size - 1;
    *s->current++ = c;
    return c;
}
