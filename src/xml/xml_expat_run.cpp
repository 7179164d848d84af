// Feeding expat: the whole text of a buffer in one call, or a stream object
// in pieces read straight into expat's own buffer, each parsed as it comes.
// When the stream's size is known the first piece is filled with all of it,
// so that the whole document goes to expat in one final call (a call that
// is not final makes expat count the lines and columns of everything it
// consumed).
//
// A stream may hold several documents one after the other, each beginning
// with an XML declaration. expat counts an XML declaration after the
// document element as junk; the reader takes that error, when it stands at
// "<?", as the end of the document: expat's byte index of the declaration is
// the count of bytes consumed, and the stream is put back there so that the
// next read begins with the following document.
#include <cassert>
#include <cstdio>

#include "xml/xml_read_int.h"

namespace {

enum { XML_READ_SKIP_PIECE = 4096, XML_READ_KNOWN_ERRORS = 19 };

void FormatParserError(XML_Parser parser, char* error) {
    XML_Error code = XML_GetErrorCode(parser);
    int number = static_cast<int>(code);
    const XML_LChar* text = number >= 1 && number <= XML_READ_KNOWN_ERRORS ? XML_ErrorString(code) : nullptr;
    if (text)
        snprintf(error, XML_ERROR_BUFFER, "Line: %d;Col: %d; %s", static_cast<int>(XML_GetCurrentLineNumber(parser)),
                 static_cast<int>(XML_GetCurrentColumnNumber(parser)), text);
    else
        snprintf(error, XML_ERROR_BUFFER, "unknown parser error message %d", number);
}

// After a failed parse call: the byte index of a following document's XML
// declaration that ended the document, or -1 when the failure is real.
// text, when given, is all the data the parser was fed.
int64_t CompletionIndex(const xmlParseState* state, const char* text, int32_t length) {
    XML_Parser parser = state->parser;
    if (XML_GetErrorCode(parser) != XML_ERROR_JUNK_AFTER_DOC_ELEMENT) return -1;
    assert(state->root_closed);
    int64_t at = XML_GetCurrentByteIndex(parser);
    if (at < 0) return -1;
    const char* token;
    int64_t available;
    if (text) {
        token = text + at;
        available = length - at;
    } else {
        int offset = 0;
        int size = 0;
        const char* context = XML_GetInputContext(parser, &offset, &size);
        if (!context) return -1;
        token = context + offset;
        available = size - offset;
    }
    // The only junk token that begins "<?" is an XML declaration.
    return available >= 2 && token[0] == '<' && token[1] == '?' ? at : -1;
}

// A handler's message fails the read.
int CheckMessage(const xmlParseState* state, char* error) {
    if (!state->message) return 1;
    snprintf(error, XML_ERROR_BUFFER, "%s", state->message);
    return 0;
}

// Puts the stream just behind the consumed bytes.
void Reposition(xmlStreamObject* stream, int64_t start, int64_t consumed) {
    const xmlStreamOps* ops = stream->ops;
    if (ops->is_binary(stream)) {
        ops->seek(stream, start + consumed);
        return;
    }
    // Positions of a text stream are not byte offsets: read up to the place.
    ops->seek(stream, start);
    char piece[XML_READ_SKIP_PIECE];
    while (consumed > 0) {
        int32_t want = consumed < XML_READ_SKIP_PIECE ? static_cast<int32_t>(consumed) : XML_READ_SKIP_PIECE;
        int32_t got = ops->read(stream, piece, want);
        if (got <= 0) break;
        consumed -= got;
    }
}

// Reads into piece until size bytes are there or a read gives nothing
// (*ended set); the bytes read.
int32_t FillPiece(xmlStreamObject* stream, char* piece, int32_t size, int* ended) {
    int32_t n = 0;
    while (n < size) {
        int32_t got = stream->ops->read(stream, piece + n, size - n);
        if (got <= 0) {
            *ended = 1;
            break;
        }
        n += got;
    }
    return n;
}

}  // namespace

int ParseBufferRun(xmlParseState* state, const char* text, int32_t length, char* error) {
    if (XML_Parse(state->parser, text, length, 1) == XML_STATUS_ERROR &&
        CompletionIndex(state, text, length) < 0) {
        FormatParserError(state->parser, error);
        return 0;
    }
    return CheckMessage(state, error);
}

int ParseStreamRun(xmlParseState* state, xmlStreamObject* stream, int64_t expected, char* error) {
    const xmlStreamOps* ops = stream->ops;
    int64_t start = ops->tell(stream);
    int64_t fed = 0;         // bytes handed to expat
    int64_t consumed = 0;    // bytes that belong to this document
    int64_t unconsumed = 0;  // bytes read behind them
    int32_t last_read = 0;
    int ok = 0;
    // The whole rest in one piece, one byte more than expected so that its
    // fill sees the end; otherwise each read is parsed as it comes.
    bool whole = expected > 0 && expected < XML_READ_WHOLE_LIMIT;
    int32_t want = whole ? static_cast<int32_t>(expected) + 1 : XML_READ_STREAM_PIECE;
    for (;;) {
        void* buffer = XML_GetBuffer(state->parser, want);
        if (!buffer) break;
        int ended = 0;
        int32_t n;
        if (whole) {
            n = FillPiece(stream, static_cast<char*>(buffer), want, &ended);
        } else {
            n = ops->read(stream, buffer, want);
            if (n <= 0) {
                n = 0;
                ended = 1;
            }
        }
        whole = false;
        want = XML_READ_STREAM_PIECE;
        last_read = n;
        if (XML_ParseBuffer(state->parser, n, ended) == XML_STATUS_ERROR) {
            int64_t at = CompletionIndex(state, nullptr, 0);
            if (at < 0) {
                FormatParserError(state->parser, error);
                break;
            }
            fed += n;
            consumed = at;
            unconsumed = fed - at;
            ok = CheckMessage(state, error);
            break;
        }
        fed += n;
        if (!CheckMessage(state, error)) break;
        consumed = fed;
        if (ended) {
            ok = 1;
            break;
        }
    }
    if (last_read > 0 && unconsumed > 0) Reposition(stream, start, consumed);
    return ok;
}
