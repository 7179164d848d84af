// The writer's byte layer: the output buffer in front of a stream object
// (or the buffer alone as the destination), escaping, indentation and the
// conversion of texts.
#include <cassert>
#include <cstring>

#include "xml/xml_ascii.h"
#include "xml/xml_write_int.h"

namespace {

enum { XML_INDENT_PIECE = 16 };

// Per byte: its replacement when it is escaped, and whether it stands for
// itself in valid UTF-8 without a look at the bytes after it.
struct EscapeTable {
    const char* text[256] = {};
    uint8_t length[256] = {};
    bool plain[256] = {};
    constexpr EscapeTable() {
        for (int b = 0x20; b < 0x80; b++) plain[b] = true;
        for (uint8_t c : {'\t', '\n', '\r'}) plain[c] = true;
        Set('"', "&quot;", 6);
        Set('&', "&amp;", 5);
        Set('\'', "&apos;", 6);
        Set('<', "&lt;", 4);
        Set('>', "&gt;", 4);
    }
    constexpr void Set(unsigned char byte, const char* replacement, uint8_t n) {
        text[byte] = replacement;
        length[byte] = n;
        plain[byte] = false;
    }
};
constexpr EscapeTable kEscapes;

void CopyIn(xmlWriter* writer, const char* bytes, int32_t length) {
    memcpy(writer->cursor, bytes, static_cast<size_t>(length));
    writer->cursor += length;
    writer->room -= length;
}

}  // namespace

void WriteFlush(xmlWriter* writer) {
    int32_t n = static_cast<int32_t>(writer->cursor - writer->start);
    if (n == 0) return;
    if (!writer->stream) {
        writer->written = n;
        return;
    }
    if (writer->stream->ops->write(writer->stream, writer->start, n) == n) {
        writer->written += n;
        writer->cursor = writer->start;
        writer->room = writer->size;
        return;
    }
    writer->stream = nullptr;
    writer->error = -1;
}

void WriteBytesFlushing(xmlWriter* writer, const char* bytes, int32_t length) {
    assert(length > writer->room);
    if (writer->cursor != writer->start || !writer->stream) {
        int32_t lead = writer->room;
        CopyIn(writer, bytes, lead);
        bytes += lead;
        length -= lead;
    }
    WriteFlush(writer);
    if (length <= writer->room) {
        CopyIn(writer, bytes, length);
        return;
    }
    // Too large for the buffer: straight to the stream.
    if (writer->stream && writer->stream->ops->write(writer->stream, bytes, length) == length) {
        writer->written += length;
        return;
    }
    writer->stream = nullptr;
    writer->error = -1;
}

// One pass that checks and escapes: the bytes before the first bad sequence
// are written, then the error becomes -2 (unless a write failed meanwhile).
void WriteEscaped(xmlWriter* writer, const char* bytes, int32_t length) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    int32_t before = writer->error;
    int32_t run = 0;
    int32_t i = 0;
    while (i < length) {
        unsigned char byte = b[i];
        if (kEscapes.plain[byte]) {
            i++;
            continue;
        }
        if (kEscapes.text[byte]) {
            if (i > run) WriteBytes(writer, bytes + run, i - run);
            WriteBytes(writer, kEscapes.text[byte], kEscapes.length[byte]);
            run = ++i;
            continue;
        }
        int32_t step;
        if (!Utf8SequenceCheck(b + i, length - i, &step)) {
            if (i > run) WriteBytes(writer, bytes + run, i - run);
            if (writer->error == before) writer->error = -2;
            return;
        }
        i += step;
    }
    if (length > run) WriteBytes(writer, bytes + run, length - run);
}

void WriteIndent(xmlWriter* writer, int depth) {
    static const char kPiece[XML_INDENT_PIECE + 1] = "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    assert(depth >= 0);
    int32_t first = depth < XML_INDENT_PIECE - 1 ? depth : XML_INDENT_PIECE - 1;
    WriteBytes(writer, kPiece, first + 1);
    for (depth -= first; depth > 0;) {
        int32_t n = depth < XML_INDENT_PIECE - 1 ? depth : XML_INDENT_PIECE - 1;
        WriteBytes(writer, kPiece + 1, n);
        depth -= n;
    }
}

int WriteConverted(xmlWriteFn write, const char* text, xmlWriter* writer) {
    if (!text) text = "";
    size_t scanned = 0;
    unsigned found = xml_scan(text, &scanned);
    int32_t length = static_cast<int32_t>(scanned);
    // ASCII leaves our own converter as it came; plain ASCII needs no escape.
    if (!xmlOutputConverter || (xmlOutputConverter == xmlVmcToUtf8Converter && !(found & XML_SCAN_HIGH))) {
        if (write == WriteEscaped && found == 0)
            WriteBytes(writer, text, length);
        else
            write(writer, text, length);
        return writer->error;
    }
    // Plain bytes into a buffer of our own are converted in place.
    int64_t need = 3 * static_cast<int64_t>(length) + 1;
    if (write == WriteBytes && writer->stream && writer->room >= need) {
        int r = xmlOutputConverter(writer->cursor, text, writer->room);
        if (r < 0) {
            writer->error = -1;
        } else {
            assert(r < writer->room);
            writer->cursor += r;
            writer->room -= r;
        }
        return writer->error;
    }
    xmlConvBuffer converted;
    ConvBufferInit(&converted, length, 3);
    int r = xmlOutputConverter(converted.data, text, converted.size);
    if (r < 0)
        writer->error = -1;
    else
        write(writer, converted.data, r);
    ConvBufferRelease(&converted);
    return writer->error;
}
