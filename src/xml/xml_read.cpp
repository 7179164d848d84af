// The reader's entry points: a document from a stream object, a platform
// stream or a buffer into a top-level node list of a context.
#include <sys/stat.h>

#include <cassert>

#include "platform/stream/stream.h"
#include "xml/xml_read_int.h"

namespace {

// Turns a byte source into a node tree in a fixed sequence: install the converter, check the
// arguments, create the parse state, run the parse and pass its result to ParserFinish. The stream
// calls wrap their source as an xmlStreamObject and share ReadFromOps; the buffer call goes
// through the same steps with ParseBufferRun. The converter lives in the global xmlInputConverter,
// so it is replaced on every call, even one refused for its arguments, and stays set afterwards.
bool ArgumentsValid(const xmlContext* context, char* error) {
    if (error) error[0] = 0;
    return context && error;
}

// The bytes a platform stream on a regular file holds from its position,
// or -1 when that is not known.
int64_t StreamRest(al_stream* stream) {
    int fd = sfileno(stream);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int64_t at = stell(stream);
    // A size of 5000 at position 1000 gives 4000; at or behind the end the answer is -1, so an
    // empty rest counts as unknown.
    return at >= 0 && st.st_size > at ? st.st_size - at : -1;
}

xmlNode* ReadFromOps(xmlConverterFn converter, xmlContext* context, char* error, xmlStreamObject* stream,
                     int64_t expected) {
    xmlInputConverter = converter;
    // ArgumentsValid must come first in this test: it clears error, which then holds an empty text
    // even when the stream is refused.
    if (!ArgumentsValid(context, error) || !stream || !stream->ops) return nullptr;
    xmlParseState state;
    if (ParserCreate(&state, context, error) != 0) return nullptr;
    return ParserFinish(&state, ParseStreamRun(&state, stream, expected, error));
}

}  // namespace

xmlNode* xmlReadFromOps(xmlConverterFn converter, xmlContext* context, char* error, xmlStreamObject* stream) {
    return ReadFromOps(converter, context, error, stream, -1);
}

xmlNode* xmlReadFromStreamConv(al_stream* stream, char* error, xmlConverterFn converter, xmlContext* context) {
    xmlFileStream file = {{&xmlFileStreamOps}, stream};
    if (!stream) {
        // Handled here because StreamRest would otherwise query the null stream; converter and
        // error still end up as ReadFromOps would leave them.
        xmlInputConverter = converter;
        ArgumentsValid(context, error);
        return nullptr;
    }
    return ReadFromOps(converter, context, error, &file.head, StreamRest(stream));
}

xmlNode* xmlReadFromStream(al_stream* stream, xmlContext* context, char* error) {
    return xmlReadFromStreamConv(stream, error, xmlUtf8ToVmcConverter, context);
}

xmlNode* xmlReadFromBufferConv(xmlConverterFn converter, const char* text, int32_t length, xmlContext* context,
                               char* error) {
    xmlInputConverter = converter;
    if (!ArgumentsValid(context, error) || !text || length < 0) return nullptr;
    xmlParseState state;
    if (ParserCreate(&state, context, error) != 0) return nullptr;
    return ParserFinish(&state, ParseBufferRun(&state, text, length, error));
}

xmlNode* xmlReadFromBuffer(const char* text, int32_t length, xmlContext* context, char* error) {
    return xmlReadFromBufferConv(xmlUtf8ToVmcConverter, text, length, context, error);
}
