// The writer's byte layer: the output buffer in front of a stream object
// (or the buffer alone as the destination), escaping, indentation and the
// conversion of texts.
#include <cassert>
#include <cstring>

#include "xml/xml_ascii.h"
#include "xml/xml_write_int.h"

namespace {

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

#ifdef XML_SCAN_BLOCKS
// The replacements padded to 8 bytes, so that each goes in one store.
struct PaddedEscapes {
    char text[256][8] = {};
    constexpr PaddedEscapes() {
        for (int b = 0; b < 256; b++)
            for (int i = 0; i < kEscapes.length[b]; i++) text[b][i] = kEscapes.text[b][i];
    }
};
constexpr PaddedEscapes kPadded;

enum {
    XML_PAGE = 4096,
    XML_BLOCK = 16,
    XML_BLOCK_ROOM = XML_BLOCK * 6 + XML_BLOCK,  // a block of quotes and one block's overshoot
};

// Copies n <= 16 bytes by one 16-byte load and store where the load stays
// in the page of source; out has 16 bytes of room.
inline void CopyShort(char* out, const char* source, size_t n) {
    if ((reinterpret_cast<uintptr_t>(source) & (XML_PAGE - 1)) <= XML_PAGE - XML_BLOCK)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
    else
        memcpy(out, source, n);
}
#endif

// The walk of the plain writers, over aligned blocks of 16 bytes (never
// across a page, so never past the NUL's page): the text at out, out
// advanced; false when the text is not plain or the room up to end_of_room
// may run short. Behind a walk that succeeds at least 16 bytes of room are
// left.
template <bool escape>
[[gnu::always_inline]] inline bool PlainWalk(char*& out_ref, const char* const end_of_room, const char* text) {
#ifdef XML_SCAN_BLOCKS
    // A text shorter than 16 bytes that needs no escape in one load and store.
    __m128i head;
    if (end_of_room - out_ref >= XML_BLOCK_ROOM && xml_load_head(text, &head)) {
        unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_setzero_si128())));
        if (nul) {
            unsigned before = (nul & (0u - nul)) - 1;
            unsigned odd;
            if constexpr (escape) {
                // Bytes below 0x20 (and, signed, above 0x7F) and the five that are escaped.
                auto is = [head](char c) { return _mm_cmpeq_epi8(head, _mm_set1_epi8(c)); };
                __m128i amp_apos = _mm_cmpeq_epi8(_mm_or_si128(head, _mm_set1_epi8(1)), _mm_set1_epi8('\''));
                __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(head, _mm_set1_epi8(2)), _mm_set1_epi8('>'));
                __m128i low = _mm_cmplt_epi8(head, _mm_set1_epi8(0x20));
                odd = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, is('"')), _mm_or_si128(amp_apos, angles))));
            } else {
                odd = static_cast<unsigned>(_mm_movemask_epi8(head));
            }
            if ((odd & before) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out_ref), head);
                out_ref += __builtin_ctz(nul);
                return true;
            }
        }
    }
    char* out = out_ref;
    const char* from = text;  // the next byte not yet written
    uintptr_t offset = reinterpret_cast<uintptr_t>(text) & (XML_BLOCK - 1);
    const __m128i* block = reinterpret_cast<const __m128i*>(text - offset);
    unsigned inside = 0xFFFFu << offset & 0xFFFFu;
    for (;; ++block, inside = 0xFFFFu) {
        if (end_of_room - out < XML_BLOCK_ROOM) return false;
        __m128i v = _mm_load_si128(block);
        auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        __m128i nul_bytes = is(0);
        unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(nul_bytes)) & inside;
        unsigned before = nul ? (nul & (0u - nul)) - 1 : 0xFFFFu;
        unsigned stop, special = 0;
        if constexpr (escape) {
            // Signed: bytes above 0x7F are below 0x20 too. Only a block
            // that has such bytes before its NUL looks at tabs and line ends.
            __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
            stop = static_cast<unsigned>(_mm_movemask_epi8(low)) & inside & before;
            if (stop) {
                __m128i fine = _mm_or_si128(_mm_or_si128(is('\t'), is('\n')), is('\r'));
                stop &= ~static_cast<unsigned>(_mm_movemask_epi8(fine));
            }
            // " alone; & and ' differ in bit 0, < and > in bit 1.
            __m128i amp_apos = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8('\''));
            __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>'));
            special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is('"'), _mm_or_si128(amp_apos, angles))));
            special &= inside & before;
        } else {
            stop = static_cast<unsigned>(_mm_movemask_epi8(v));
        }
        if (stop & inside & before) return false;
        const char* base = reinterpret_cast<const char*>(block);
        for (; special; special &= special - 1) {
            const char* at = base + __builtin_ctz(special);
            size_t n = static_cast<size_t>(at - from);
            CopyShort(out, from, n);
            out += n;
            unsigned char byte = static_cast<unsigned char>(*at);
            memcpy(out, kPadded.text[byte], 8);
            out += kEscapes.length[byte];
            from = at + 1;
        }
        const char* stop_at = nul ? base + __builtin_ctz(nul) : base + XML_BLOCK;
        size_t n = static_cast<size_t>(stop_at - from);
        CopyShort(out, from, n);
        out += n;
        from = stop_at;
        if (nul) break;
    }
    out_ref = out;
    return true;
#else
    (void)out_ref;
    (void)end_of_room;
    (void)text;
    return false;
#endif
}

// Moves the writer's cursor to out.
void Commit(xmlWriter* writer, char* out) {
    writer->room -= static_cast<int32_t>(out - writer->cursor);
    writer->cursor = out;
}

template <bool escape>
bool WritePlain(xmlWriter* writer, const char* text) {
    char* out = writer->cursor;
    if (!PlainWalk<escape>(out, out + writer->room, text)) return false;
    Commit(writer, out);
    return true;
}

}  // namespace

bool WritePlainName(xmlWriter* writer, int depth, const char* lead, const char* name, const char* tail) {
    assert(depth < XML_INDENT_PIECE);
    if (!name) return false;
    char* out = writer->cursor;
    const char* const end_of_room = out + writer->room;
    if (end_of_room - out < XML_INDENT_PIECE) return false;
    if (depth >= 0) {
        memcpy(out, kXmlIndent, XML_INDENT_PIECE);
        out += depth + 1;
    }
    memcpy(out, lead, 2);
    out += lead[1] ? 2 : 1;
    if (!PlainWalk<false>(out, end_of_room, name)) return false;
    memcpy(out, tail, 1);
    out += tail[0] ? 1 : 0;
    Commit(writer, out);
    return true;
}

const xmlAttribute* WritePlainAttributes(xmlWriter* writer, int depth, const xmlAttribute* attr) {
    assert(depth < XML_INDENT_PIECE);
    char* out = writer->cursor;
    const char* const end_of_room = out + writer->room;
    for (; attr; attr = attr->next) {
        // Each attribute whole or not at all: out moves on only behind a whole one.
        char* at = out;
        if (!attr->name || !attr->value || end_of_room - at < XML_INDENT_PIECE) break;
        if (depth >= 0) {
            memcpy(at, kXmlIndent, XML_INDENT_PIECE);
            at += depth + 1;
        } else {
            *at++ = ' ';
        }
        if (!PlainWalk<false>(at, end_of_room, attr->name)) break;
        memcpy(at, "=\"", 2);
        at += 2;
        if (!PlainWalk<true>(at, end_of_room, attr->value)) break;
        *at++ = '"';
        out = at;
    }
    Commit(writer, out);
    return attr;
}

bool WritePlainEscaped(xmlWriter* writer, const char* text) { return WritePlain<true>(writer, text); }
bool WritePlainBytes(xmlWriter* writer, const char* text) { return WritePlain<false>(writer, text); }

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

void WriteIndentLong(xmlWriter* writer, int depth) {
    const char* piece = kXmlIndent;
    assert(depth >= 0);
    int32_t first = depth < XML_INDENT_PIECE - 1 ? depth : XML_INDENT_PIECE - 1;
    WriteBytes(writer, piece, first + 1);
    for (depth -= first; depth > 0;) {
        int32_t n = depth < XML_INDENT_PIECE - 1 ? depth : XML_INDENT_PIECE - 1;
        WriteBytes(writer, piece + 1, n);
        depth -= n;
    }
}

int WriteConvertedGeneral(xmlWriteFn write, const char* text, xmlWriter* writer) {
    size_t scanned = 0;
    unsigned found = xml_scan(text, &scanned);
    int32_t length = static_cast<int32_t>(scanned);
    // ASCII leaves our own converter as it came; plain ASCII needs no escape.
    bool ours = xmlOutputConverter == xmlVmcToUtf8Converter;
    if (!xmlOutputConverter || (ours && !(found & XML_SCAN_HIGH))) {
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
