// xmlMemStreamOps: the stream-object operations over a memory area. A write
// that does not fit still reports all its bytes as taken, so the total tells
// the length that the document needed.
#include <cstring>

#include "xml/xml.h"

namespace {

// self is the head of an xmlMemStream.
xmlMemStream* AreaOf(void* self) { return reinterpret_cast<xmlMemStream*>(self); }

int32_t MemRead(void* self, void* buffer, int32_t length) {
    xmlMemStream* m = AreaOf(self);
    int32_t n = length < m->remaining ? length : m->remaining;
    if (n <= 0) return 0;
    memcpy(buffer, m->cursor, static_cast<size_t>(n));
    m->cursor += n;
    m->remaining -= n;
    m->total += n;
    return n;
}

int32_t MemWrite(void* self, const void* bytes, int32_t length) {
    xmlMemStream* m = AreaOf(self);
    int32_t n = length < m->remaining ? length : m->remaining;
    if (n > 0) {
        memcpy(m->cursor, bytes, static_cast<size_t>(n));
        m->cursor += n;
        m->remaining -= n;
    }
    m->total += length;
    return length;
}

int64_t MemTell(void* self) { return AreaOf(self)->total; }

int64_t MemSeek(void* self, int64_t position) {
    xmlMemStream* m = AreaOf(self);
    if (position > m->size) position = m->size;
    if (position < 0) position = 0;
    m->cursor = m->base + position;
    m->remaining = m->size - static_cast<int32_t>(position);
    m->total = static_cast<int32_t>(position);
    return position;
}

int MemIsBinary(void*) { return 1; }

}  // namespace

const xmlStreamOps xmlMemStreamOps = {MemRead, MemWrite, MemTell, MemSeek, MemIsBinary};
