// Memory streams: unbuffered streams whose callbacks work on an smem_record,
// over a caller's fixed buffer or over a buffer that the stream grows.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/stream/stream.h"

namespace {

// A new record starts with null pointers, and a null start is how the functions below recognise
// that there is no buffer yet.
const uint32_t ZEROED_TRACKED = MAL_DEFAULT | MAL_TRACKED | MAL_ZERO;

smem_record* record_of(intptr_t cookie) { return reinterpret_cast<smem_record*>(cookie); }

// Without a buffer each offset is 0, so smem_grow can carry offsets over to its first allocation.
int64_t offset_of(const smem_record* m, const unsigned char* p) { return m->start ? p - m->start : 0; }

// Makes room for needed bytes from the start; growable streams only.
int smem_grow(smem_record* m, int64_t needed) {
    if (!(m->flags & SMEM_GROW)) return -1;
    int64_t size;
    if (m->start) {
        int64_t now = m->end_of_buffer - m->start;
        if (m->step > 0) {
            // The size is a multiple of step and always above needed: with step 100, both 200 and
            // 250 give 300.
            size = (needed / m->step + 1) * m->step;
        } else {
            // Doubling applies when no step is set. From 4096, a need of 5000 gives 8192; a need
            // of 10000 exceeds that and gives 12288.
            size = now * 2;
            if (size < needed) size = (needed / 4096 + 1) * 4096;
        }
    } else {
        // The first allocation uses the initial size if it is large enough, otherwise the next
        // multiple of the step or of 4096.
        size = m->initial_size > 0 ? m->initial_size : 4096;
        if (size < needed) {
            int64_t step = m->step > 0 ? m->step : 4096;
            size = (needed / step + 1) * step;
        }
    }
    // The allocator is passed an int32_t size, and smem_get_buffer reports the length as one.
    if (size > INT32_MAX) {
        al_set_error(ENOMEM);
        return -1;
    }
    // Offsets are taken before the reallocation because the block may move, which would leave the
    // old pointers dangling.
    int64_t pos = offset_of(m, m->position), data = offset_of(m, m->end_of_data);
    void* p = m->start ? mal_realloc(m->start, static_cast<int32_t>(size))
                       : mal_alloc(static_cast<int32_t>(size), ZEROED_TRACKED);
    if (!p) {
        al_set_error(ENOMEM);
        return -1;
    }
    m->start = static_cast<unsigned char*>(p);
    m->position = m->start + pos;
    m->end_of_data = m->start + data;
    m->end_of_buffer = m->start + size;
    return 0;
}

int32_t smem_read(intptr_t cookie, void* buffer, int32_t length) {
    smem_record* m = record_of(cookie);
    if (!(m->flags & SMEM_READ)) {
        al_set_error(EBADF);
        return -1;
    }
    // A seek can leave the position beyond the data; reading there gives 0, which the stream takes
    // as the end.
    if (!m->start || m->position >= m->end_of_data || length <= 0) return 0;
    int64_t k = m->end_of_data - m->position;
    if (k > length) k = length;
    memcpy(buffer, m->position, static_cast<size_t>(k));
    m->position += k;
    return static_cast<int32_t>(k);
}

int32_t smem_write(intptr_t cookie, const void* buffer, int32_t length) {
    smem_record* m = record_of(cookie);
    if (!(m->flags & SMEM_WRITE)) {
        al_set_error(EBADF);
        return -1;
    }
    if (length <= 0) return 0;
    int64_t room = m->start ? m->end_of_buffer - m->position : 0;
    // On a fixed buffer with 10 bytes of room, a write of 25 stores 10. s_write_all then calls
    // again with 15, finds no room and gets the ENOSPC failure.
    if (room < length && smem_grow(m, offset_of(m, m->position) + length) != 0) {
        // What fits is written.
        if (room <= 0) {
            al_set_error(ENOSPC);
            return -1;
        }
        length = static_cast<int32_t>(room);
    }
    memcpy(m->position, buffer, static_cast<size_t>(length));
    m->position += length;
    // Overwriting earlier bytes leaves the end of the data where it was.
    if (m->position > m->end_of_data) m->end_of_data = m->position;
    return length;
}

int64_t smem_seek(intptr_t cookie, int64_t offset, int whence) {
    smem_record* m = record_of(cookie);
    // This lets a position query or a rewind succeed before the first write has made a buffer.
    if (!m->start && offset == 0) return 0;
    int64_t base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = offset_of(m, m->position); break;
    case 2: base = offset_of(m, m->end_of_data); break;
    default: al_set_error(EINVAL); return -1;
    }
    int64_t target = base + offset;
    if (target < 0) {
        al_set_error(EINVAL);
        return -1;
    }
    // The end of the buffer itself is a valid position.
    if (target > offset_of(m, m->end_of_buffer) &&
        (!(m->flags & SMEM_WRITE) || smem_grow(m, target) != 0)) {
        al_set_error(EINVAL);
        return -1;
    }
    // The seek does not move end_of_data; only a write does.
    m->position = m->start + target;
    return target;
}

// A fixed buffer belongs to the caller and is left alone; the record is freed in both cases.
int smem_close(intptr_t cookie) {
    smem_record* m = record_of(cookie);
    if ((m->flags & SMEM_GROW) && m->start) mal_free(m->start);
    mal_free(m);
    return 0;
}

// The stream is created first because its flags, taken from the mode, decide the record's access
// bits. Its buffer size of 0 sends each transfer straight to the callbacks.
al_stream* smem_open(const char* mode, int32_t grow_flags) {
    al_stream* s = stream_create(0, 0, mode, AL_S_MEM, smem_read, smem_write, smem_seek, smem_close, nullptr);
    if (!s) return nullptr;
    smem_record* m = static_cast<smem_record*>(mal_alloc(sizeof(smem_record), ZEROED_TRACKED));
    if (!m) {
        // The cookie is still 0, so sclose does not call smem_close. The error is set afterwards
        // so that closing cannot replace it.
        sclose(s);
        al_set_error(ENOMEM);
        return nullptr;
    }
    m->flags = grow_flags | ((s->flags & AL_S_READ) ? SMEM_READ : 0) | ((s->flags & AL_S_WRITE) ? SMEM_WRITE : 0);
    s->cookie = reinterpret_cast<intptr_t>(m);
    return s;
}

smem_record* memory_record(al_stream* s) {
    return (s && (s->flags & AL_S_MEM) && s->cookie) ? record_of(s->cookie) : nullptr;
}

}  // namespace

// The whole buffer counts as data from the start, so all length bytes can be read at once. The
// bytes are not copied and must outlive the stream.
al_stream* smemopen(void* buffer, int32_t length, const char* mode) {
    if (length < 0 || (!buffer && length > 0)) {
        al_set_error(EINVAL);
        return nullptr;
    }
    al_stream* s = smem_open(mode, 0);
    if (!s) return nullptr;
    smem_record* m = record_of(s->cookie);
    m->start = m->position = static_cast<unsigned char*>(buffer);
    m->end_of_data = m->end_of_buffer = m->start ? m->start + length : nullptr;
    return s;
}

// Nothing is allocated for the data until a write or a forward seek needs it. A step of 0 selects
// growth by doubling.
al_stream* smemopen_grow(int32_t initial_size, int32_t step, const char* mode) {
    if (initial_size < 0 || step < 0) {
        al_set_error(EINVAL);
        return nullptr;
    }
    al_stream* s = smem_open(mode, SMEM_GROW);
    if (!s) return nullptr;
    smem_record* m = record_of(s->cookie);
    m->initial_size = initial_size;
    m->step = step;
    return s;
}

// The result is also 0 for null and for a stream that is not a memory stream.
int smem_is_fixed(al_stream* s) {
    smem_record* m = memory_record(s);
    return m && !(m->flags & SMEM_GROW) ? 1 : 0;
}

// The pointer still belongs to the stream: growth may move the block, and sclose frees it if the
// stream grew it. It is null before the first allocation, with length 0.
int smem_get_buffer(al_stream* s, unsigned char** start, int32_t* length) {
    smem_record* m = memory_record(s);
    if (!m) return -1;
    if (start) *start = m->start;
    if (length) *length = static_cast<int32_t>(offset_of(m, m->end_of_data));
    return 0;
}

// The new step counts from the next growth on; the present buffer is not resized.
int smem_set_chunk(al_stream* s, int32_t step) {
    smem_record* m = memory_record(s);
    if (!m || !(m->flags & SMEM_GROW) || step < 0) return -1;
    m->step = step;
    return 0;
}
