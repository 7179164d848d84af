// The reader's entry points: a document from a stream object, a platform
// stream or a buffer into a top-level node list of a context.
#include <cassert>

#include "xml/xml_read_int.h"

namespace {

bool ArgumentsValid(const xmlContext* context, char* error) {
    if (error) error[0] = 0;
    return context && error;
}

}  // namespace

xmlNode* xmlReadFromOps(xmlConverterFn converter, xmlContext* context, char* error, xmlStreamObject* stream) {
    xmlInputConverter = converter;
    if (!ArgumentsValid(context, error) || !stream || !stream->ops) return nullptr;
    xmlParseState state;
    if (ParserCreate(&state, context, error) != 0) return nullptr;
    return ParserFinish(&state, ParseStreamRun(&state, stream, error));
}

xmlNode* xmlReadFromStreamConv(al_stream* stream, char* error, xmlConverterFn converter, xmlContext* context) {
    xmlFileStream file = {{&xmlFileStreamOps}, stream};
    if (!stream) {
        xmlInputConverter = converter;
        ArgumentsValid(context, error);
        return nullptr;
    }
    return xmlReadFromOps(converter, context, error, &file.head);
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
