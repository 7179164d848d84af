// membuf_ops: read, write, tell, seek and is-binary over a plain membuf record.
#include <cstring>

#include "platform/stream/stream.h"

namespace {

// Limits a transfer to what is left: with 3 bytes remaining, a length of 10 gives 3, and a zero or
// negative length gives 0.
int32_t take(membuf* b, int32_t length) {
    if (length <= 0) return 0;
    return length < b->remaining ? length : b->remaining;
}

int32_t membuf_read(void* self, void* buffer, int32_t length) {
    membuf* b = static_cast<membuf*>(self);
    int32_t k = take(b, length);
    if (k > 0) memcpy(buffer, b->current, static_cast<size_t>(k));
    b->current += k;
    b->remaining -= k;
    return k;
}

// The record never grows: bytes past its end are dropped, and the caller learns of it only from a
// count below length.
int32_t membuf_write(void* self, const void* buffer, int32_t length) {
    membuf* b = static_cast<membuf*>(self);
    int32_t k = take(b, length);
    if (k > 0) memcpy(b->current, buffer, static_cast<size_t>(k));
    b->current += k;
    b->remaining -= k;
    return k;
}

int32_t membuf_tell(void* self) {
    membuf* b = static_cast<membuf*>(self);
    return static_cast<int32_t>(b->current - b->start);
}

// Sets current and remaining together, since they must always add up to the end of the buffer.
// With size 10, position 15 becomes 10 and leaves 0 remaining.
int32_t membuf_seek(void* self, int32_t position) {
    membuf* b = static_cast<membuf*>(self);
    if (position < 0) position = 0;
    if (position > b->size) position = b->size;
    b->current = b->start + position;
    b->remaining = b->size - position;
    return position;
}

int membuf_is_binary(void*) { return 1; }

}  // namespace

const membuf_ops_table membuf_ops = {membuf_read, membuf_write, membuf_tell, membuf_seek, membuf_is_binary};
