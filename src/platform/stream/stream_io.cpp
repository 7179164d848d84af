// Block reads and writes (large ones bypass the buffer for whole multiples of
// its size), push-back of one byte, and text output.
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/stream/stream_int.h"

namespace {

// Calls the read callback until want bytes arrived at dst; the end or error
// flag on a shortfall. Returns the bytes that arrived.
int32_t read_fully(al_stream* s, unsigned char* dst, int32_t want) {
    int32_t got = 0;
    while (got < want) {
        // Each call asks just for what is missing: after 5000 of 8192 bytes, the next asks for
        // 3192 at dst + 5000.
        int32_t k = s->read ? s->read(s->cookie, dst + got, want - got) : -1;
        if (k > want - got) k = -1;
        if (k <= 0) {
            s->flags |= k < 0 ? AL_S_ERR : AL_S_EOF;
            break;
        }
        got += k;
        s->position += k;
    }
    return got;
}

}  // namespace

// The window is drained first, whole multiples of the buffer size go straight to the destination,
// and the rest comes through the buffer. With a 4096-byte buffer, 100 unread bytes and a length of
// 9000, that is 100, then 8192, then 708. A shortfall returns the smaller count with a flag set.
int32_t sread(al_stream* s, void* destination, int32_t length) {
    if (!(s->flags & AL_S_READ)) return s_bad_direction(s);
    if (length < 0) {
        al_set_error(EINVAL);
        return -1;
    }
    unsigned char* out = static_cast<unsigned char*>(destination);
    if (s->buffer_size == 0) {
        int32_t got = read_fully(s, out, length);
        s->read_count = s->write_room = 0;
        return got;
    }
    // Pending writes go out first, so that the read starts behind them and can reuse the buffer.
    if ((s->flags & AL_S_WRMODE) && s_end_write(s) != 0) return -1;

    int32_t got = 0;
    if ((s->flags & AL_S_RDMODE) && s->read_count > 0) {
        got = s->read_count < length ? s->read_count : length;
        memcpy(out, s->current, static_cast<size_t>(got));
        s->current += got;
        s->read_count -= got;
        if (got == length) return length;
    }
    int32_t left = length - got;
    int32_t whole = left - left % s->buffer_size;
    if (whole > 0) {
        // Bytes that bypass the buffer end its window.
        s->flags &= ~AL_S_RDMODE;
        s->read_count = 0;
        s->current = s->buffer;
        int32_t k = read_fully(s, out + got, whole);
        got += k;
        if (k < whole) {
            s->write_room = 0;
            return got;
        }
    }
    int32_t rest = length - got;
    if (rest > 0) {
        // Bytes already delivered are still reported; the error flag tells of the missing buffer.
        if (!s_need_buffer(s)) return got;
        int32_t have = 0, k;
        // Each call offers all the free space, but the loop stops once the request is covered. For
        // a rest of 708, calls that bring 500 and then 1000 bytes leave have at 1500: 708 are
        // copied and 792 stay unread.
        do {
            k = s->read ? s->read(s->cookie, s->buffer + have, s->buffer_size - have) : -1;
            if (k > s->buffer_size - have) k = -1;
            if (k > 0) have += k;
        } while (k > 0 && have < rest);
        if (k < 0) s->flags |= AL_S_ERR;
        if (have < rest) s->flags |= AL_S_EOF;
        // Position includes the bytes left unread, which is what s_abandon_read subtracts from.
        s->position += have;
        if (have > 0) {
            int32_t c = have < rest ? have : rest;
            memcpy(out + got, s->buffer, static_cast<size_t>(c));
            got += c;
            s->flags |= AL_S_RDMODE;
            s->current = s->buffer + c;
            s->read_count = have - c;
        }
    }
    s->write_room = 0;
    return got;
}

// The result is the full length or -1, never a partial count. With a 4096-byte buffer that has 96
// bytes of room and no pair callback, a length of 5000 puts 96 in the buffer, flushes it, writes
// 4096 directly and keeps 808, leaving room for 3288.
int32_t swrite(al_stream* s, const void* source, int32_t length) {
    if (!(s->flags & AL_S_WRITE)) return s_bad_direction(s);
    if (length < 0) {
        al_set_error(EINVAL);
        return -1;
    }
    const unsigned char* in = static_cast<const unsigned char*>(source);
    if (s->buffer_size == 0) {
        s->read_count = s->write_room = 0;
        return s_write_all(s, in, length) == 0 ? length : -1;
    }
    if (s_abandon_read(s) != 0) return -1;
    // What does not fit the buffer goes out at once, behind what it holds.
    const bool buffering = (s->flags & AL_S_WRMODE) && s->buffer;
    // Outside write mode write_room says nothing, so the full buffer size is the limit. A length
    // that exactly fits takes the ordinary path below.
    if (s->write_pair && length > (buffering ? s->write_room : s->buffer_size))
        return s_write_pair(s, in, length) == 0 ? length : -1;

    int32_t left = length;
    if ((s->flags & AL_S_WRMODE) && s->write_room > 0) {
        int32_t k = s->write_room < left ? s->write_room : left;
        memcpy(s->current, in, static_cast<size_t>(k));
        s->current += k;
        s->write_room -= k;
        in += k;
        left -= k;
        if (left == 0) return length;
    }
    // The older bytes must leave before the direct write, or the output would be out of order.
    // Outside write mode this call just clears the read state.
    if (sflush(s) != 0) return -1;
    int32_t whole = left - left % s->buffer_size;
    if (whole > 0) {
        if (s_write_all(s, in, whole) != 0) return -1;
        in += whole;
        left -= whole;
    }
    if (left > 0) {
        if (!s_need_buffer(s)) return -1;
        // What is left is a remainder of the buffer size, so it fits.
        memcpy(s->buffer, in, static_cast<size_t>(left));
        s->current = s->buffer + left;
        s->flags |= AL_S_WRMODE;
        s->write_room = s->buffer_size - left;
    }
    return length;
}

int sungetc(int byte, al_stream* s) {
    if (s->buffer_size == 0 || byte == -1 || !(s->flags & AL_S_RDMODE)) return -1;
    // A place before current exists only after a byte was taken from this window. The byte
    // overwrites that place, so it need not equal the one read.
    if (s->read_count >= s->buffer_size || s->current <= s->buffer) return -1;
    *--s->current = static_cast<unsigned char>(byte);
    ++s->read_count;
    return byte & 0xFF;
}

// Neither the terminating null nor a line end is written.
int32_t sputs(const char* text, al_stream* s) {
    return swrite(s, text, static_cast<int32_t>(strlen(text)));
}

int sfprintf(al_stream* s, const char* format, ...) {
    char small[4096];
    va_list ap, again;
    va_start(ap, format);
    // The first vsnprintf uses up ap, so a second formatting needs its own copy.
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    const char* text = small;
    char* big = nullptr;
    // The count leaves out the terminating null: 4095 characters still fit, 4096 do not.
    if (n >= static_cast<int>(sizeof small)) {
        // Longer text is formatted again into a block that holds it whole.
        big = static_cast<char*>(mal_alloc(n + 1, MAL_DEFAULT | MAL_TRACKED));
        if (big)
            vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
        else
            n = -1;
        text = big;
    }
    va_end(again);
    // A negative count from a failed formatting is returned as it is, and empty text writes
    // nothing.
    if (n > 0 && swrite(s, text, n) != n) n = -1;
    if (big) mal_free(big);
    return n;
}
