// Positioning: sseek (moving inside the buffered window without a callback
// where it can), stell (the logical position) and sskip.
#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/stream/stream_int.h"

namespace {

// Moves a stream's logical position, reports it, or skips input, avoiding the seek callback where
// the buffer already covers the target. In read mode position is the file offset at the end of the
// buffered bytes, so position - read_count is the next byte the caller gets. Each callback seek
// that succeeds goes through seeked, which resets the counters and flags. sskip uses up buffered
// bytes first, then goes through sseek or, without seeking, reads and drops.
int64_t seek_callback(al_stream* s, int64_t offset, int whence) {
    if (!s->seek) {
        al_set_error(ESPIPE);
        return -1;
    }
    return s->seek(s->cookie, offset, whence);
}

// The stream after a successful seek callback to p: flags of the end and of
// errors cleared, counters empty.
int64_t seeked(al_stream* s, int64_t p) {
    s->flags &= ~(AL_S_EOF | AL_S_ERR);
    s->read_count = s->write_room = 0;
    s->position = p;
    return p;
}

// Reads and drops n bytes, for streams that cannot seek. 0, or -1 on error.
int drop_bytes(al_stream* s, int64_t n) {
    unsigned char scratch[4096];
    while (n > 0) {
        int32_t want = n < static_cast<int64_t>(sizeof scratch) ? static_cast<int32_t>(n) : sizeof scratch;
        int32_t k = sread(s, scratch, want);
        if (k > 0) n -= k;
        // A short read means end of input or an error; only the error flag makes the result -1, so
        // running out of input counts as success.
        if (k < want) break;
    }
    return (s->flags & AL_S_ERR) ? -1 : 0;
}

}  // namespace

int64_t sseek(al_stream* s, int64_t offset, int whence) {
    if (s->flags & AL_S_IPC) return -1;
    if (s->buffer_size == 0) {
        int64_t p = seek_callback(s, offset, whence);
        return p < 0 ? s_error(s) : seeked(s, p);
    }
    // Pending output must be finished at the old offset before the position moves.
    if ((s->flags & AL_S_WRMODE) && s_end_write(s) != 0) return -1;
    if (s->flags & AL_S_RDMODE) {
        // The buffer holds the file's bytes [position - filled, position).
        int64_t logical = s->position - s->read_count;
        bool short_fill = s->current + s->read_count < s->buffer + s->buffer_size;
        if (whence == 1) {
            whence = 0;
            offset += logical;
        } else if (whence == 2 && offset == 0 && short_fill) {
            whence = 0;  // the end of the file lies in the buffer
            offset = s->position;
        }
        if (whence == 0) {
            int64_t ahead = offset - logical;
            // With position 4096 and read_count 1096 the logical offset is 3000. A seek to 3500
            // gives ahead 500, so current advances by 500 and read_count drops to 596. Backward
            // moves reach as far as the start of the buffer.
            if ((ahead >= 0 && ahead <= s->read_count) || (ahead < 0 && -ahead <= s->current - s->buffer)) {
                s->current += ahead;
                s->read_count -= static_cast<int32_t>(ahead);
                s->flags &= ~(AL_S_EOF | AL_S_ERR);
                return offset;
            }
        }
    }
    // Read mode has already made the offset absolute; here stell supplies the base.
    if (whence == 1) {
        int64_t here = stell(s);
        if (here < 0) return s_error(s);
        offset += here;
        whence = 0;
    }
    if (whence < 0 || whence > 2) return s_fail(s, EINVAL);
    int64_t p = seek_callback(s, offset, whence);
    if (p < 0) return s_error(s);
    s->flags &= ~(AL_S_RDMODE | AL_S_WRMODE);
    s->current = s->buffer;
    return seeked(s, p);
}

int64_t stell(al_stream* s) {
    if (s->flags & AL_S_IPC) return -1;
    if (s->buffer_size == 0) return seek_callback(s, 0, 1);
    if ((s->flags & AL_S_RDMODE) || !(s->flags & AL_S_WRITE)) return s->position - s->read_count;
    // The callback knows nothing of bytes still in the buffer: if it reports 8192 while 100 bytes
    // wait, the result is 8292.
    int64_t p = seek_callback(s, 0, 1);
    if (p < 0) return -1;
    return (s->flags & AL_S_WRMODE) ? p + (s->current - s->buffer) : p;
}

int sskip(int64_t count, al_stream* s) {
    if (!(s->flags & AL_S_READ)) return s_bad_direction(s);
    if (count < 0) {
        al_set_error(EINVAL);
        return -1;
    }
    if (count == 0) return 0;
    if (s->buffer_size == 0) {
        s->read_count = s->write_room = 0;
        if (!s_can_seek(s)) return drop_bytes(s, count);
        int64_t p = s->seek(s->cookie, count, 1);
        if (p < 0) return s_error(s);
        seeked(s, p);
        return 0;
    }
    if ((s->flags & AL_S_RDMODE) && s->read_count >= count) {
        s->current += count;
        s->read_count -= static_cast<int32_t>(count);
        return 0;
    }
    if (s->flags & AL_S_RDMODE) {
        count -= s->read_count;
        s->current += s->read_count;
        s->read_count = 0;
    }
    if (!s_can_seek(s)) return drop_bytes(s, count);
    // Whole buffers are skipped by seeking and the remainder by reading: 10000 bytes with a
    // 4096-byte buffer make a seek of 8192 and a rest of 1808.
    int64_t whole = count - count % s->buffer_size;
    if (whole > 0 && sseek(s, whole, 1) < 0) return -1;
    int64_t rest = count - whole;
    if (rest > 0) {
        if (sfillbuf(s) < 0) return (s->flags & AL_S_ERR) ? -1 : 0;
        // The fill itself accounts for one byte, hence rest - 1; if fewer bytes arrived, the skip
        // stops at the end of them.
        int32_t pass = rest - 1 < s->read_count ? static_cast<int32_t>(rest - 1) : s->read_count;
        s->current += pass;
        s->read_count -= pass;
    }
    return 0;
}
