// The writer's entry points: an XML declaration, then a run of nodes with
// their subtrees, into a writer's buffer and stream object, a caller's
// buffer, a memory area or a platform stream.
#include <cassert>

#include "xml/xml_write_int.h"

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\"?>";

// The first sibling of node: its parent's first child, or the leftmost
// top-level node.
xmlNode* FirstSibling(xmlNode* node) {
    // The parent's fchild saves the walk, which is left to top-level nodes.
    if (node->parent) return node->parent->fchild;
    while (node->left) node = node->left;
    return node;
}

// room is what is left behind cursor, and size is the whole buffer, from which WriteFlush restores
// room. A NULL stream makes the buffer itself the destination.
void WriterInit(xmlWriter* writer, char* buffer, int32_t size, xmlStreamObject* stream) {
    writer->cursor = buffer;
    writer->start = buffer;
    writer->room = size;
    writer->size = size;
    writer->error = 0;
    writer->stream = stream;
    writer->written = 0;
}

}  // namespace

// Returns the number of bytes written, declaration included, or a negative value. At least one of
// first and last is needed; a missing first becomes the first sibling of last.
int32_t xmlWriteTo(xmlNode* first, xmlWriter* writer, xmlNode* last, int indent) {
    // Set on every call, so the converter found here before is replaced and stays replaced
    // afterwards.
    xmlOutputConverter = xmlVmcToUtf8Converter;
    if (!xmlCheckOptionalNode(first, nullptr, "xmlWriteTo*") || !xmlCheckOptionalNode(last, nullptr, "xmlWriteTo*"))
        return -1;
    if ((!first && !last) || !writer) return -1;
    if (!first) first = FirstSibling(last);
    static_assert(sizeof kDeclaration - 1 == 21);
    // The sizeof counts the closing NUL, so 1 is taken off: 22 - 1 = 21 bytes.
    WriteBytes(writer, kDeclaration, sizeof kDeclaration - 1);
    if (writer->error) {
        WriteFlush(writer);
        return -2;
    }
    WriteRun(writer, first, last, 0, indent, 0);
    if (indent && writer->error == 0) WriteIndent(writer, 0);
    WriteFlush(writer);
    // Read after the flush, which brings written up to date and may itself set error. Error -1
    // becomes -3 and -2 becomes -4, apart from -1 for bad arguments and -2 for a failed
    // declaration.
    return writer->error ? writer->error - 2 : writer->written;
}

int32_t xmlWriteToOps(xmlStreamObject* stream, xmlNode* first, int indent, xmlNode* last) {
    if (!stream || !stream->ops) return -1;
    // Lives only during this call, which suffices because xmlWriteTo flushes before it returns.
    char buffer[XML_WRITE_BUFFER];
    xmlWriter writer;
    WriterInit(&writer, buffer, sizeof buffer, stream);
    return xmlWriteTo(first, &writer, last, indent);
}

int32_t xmlWriteToStream(al_stream* stream, xmlNode* first) {
    if (!stream) return -1;
    xmlFileStream file = {{&xmlFileStreamOps}, stream};
    return xmlWriteToOps(&file.head, first, 1, nullptr);
}

// Without a stream, text that outgrows the buffer is cut at its end and the call fails. The result
// is a byte count; callers should not expect a closing NUL.
int32_t xmlWriteToBuffer(char* buffer, int32_t size, xmlNode* first, xmlNode* last, int indent) {
    if (!buffer || size < 0) return -1;
    xmlWriter writer;
    WriterInit(&writer, buffer, size, nullptr);
    return xmlWriteTo(first, &writer, last, indent);
}

int32_t xmlWriteToMemory(void* area, int32_t size, xmlNode* first, xmlNode* last, int indent) {
    if (!area || size < 0) return -1;
    char* base = static_cast<char*>(area);
    xmlMemStream memory = {{&xmlMemStreamOps}, base, size, base, size, 0};
    return xmlWriteToOps(&memory.head, first, indent, last);
}
