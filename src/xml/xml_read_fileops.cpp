// xmlFileStreamOps: the stream-object operations over a platform stream.
#include <cstdio>

#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "xml/xml.h"

namespace {

// self is the head of an xmlFileStream.
al_stream* StreamOf(void* self) { return reinterpret_cast<xmlFileStream*>(self)->stream; }

// Gives at most one stream buffer per call: a request for 32768 bytes over a 4096-byte buffer
// yields no more than 4096, so a short count does not mean the end. A negative result of sread
// becomes 0.
int32_t FileRead(void* self, void* buffer, int32_t length) {
    al_stream* s = StreamOf(self);
    if (s->buffer_size != 0 && length > s->buffer_size) length = s->buffer_size;
    int32_t n = sread(s, buffer, length);
    return n < 0 ? 0 : n;
}

int32_t FileWrite(void* self, const void* bytes, int32_t length) { return swrite(StreamOf(self), bytes, length); }

int64_t FileTell(void* self) { return stell(StreamOf(self)); }

int64_t FileSeek(void* self, int64_t position) { return sseek(StreamOf(self), position, SEEK_SET); }

int FileIsBinary(void* self) { return stream_is_binary(StreamOf(self)); }

}  // namespace

// The initialisers are positional and must keep the member order of xmlStreamOps.
const xmlStreamOps xmlFileStreamOps = {FileRead, FileWrite, FileTell, FileSeek, FileIsBinary};
