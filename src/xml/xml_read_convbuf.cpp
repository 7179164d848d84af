// Conversion buffers of the reader and the writer: a local area for the
// usual short texts, an allocated one for long texts.
#include <cassert>

#include "platform/mem/mem.h"
#include "xml/xml_read_int.h"

void ConvBufferInit(xmlConvBuffer* buffer, int32_t length, int32_t factor) {
    assert(length >= 0 && factor > 0);
    int64_t need = static_cast<int64_t>(length) * factor + 1;
    if (need <= XML_READ_CONVBUF) {
        buffer->data = buffer->local;
        buffer->size = XML_READ_CONVBUF;
        return;
    }
    assert(need <= INT32_MAX);
    buffer->size = static_cast<int32_t>(need);
    buffer->data = static_cast<char*>(mal_alloc(buffer->size, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
}

void ConvBufferRelease(xmlConvBuffer* buffer) {
    if (buffer->data != buffer->local && buffer->data) mal_free(buffer->data);
    buffer->data = nullptr;
}
