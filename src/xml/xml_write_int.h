// The writer's steps and the UTF-8 checks, shared by xml_write*.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "xml/xml.h"
#include "xml/xml_read_int.h"

enum {
    XML_WRITE_BUFFER = 0x8000,   // buffer between the writer and a stream object
};

// While set, xmlVmcToUtf8Converter suspends the library's error handler and
// logs nothing (xmlTextIsValid only).
extern uint8_t xmlQuietConversion;

// The sequence at bytes (available >= 1 bytes): 1 valid, 0 invalid; its
// length in *length.
int Utf8SequenceCheck(const unsigned char* bytes, int32_t available, int32_t* length);
// 1 when all *length bytes are valid; else 0 with *length cut to the bytes
// before the first bad sequence.
int Utf8Check(const char* bytes, int32_t* length);
// Replaces each bad sequence by one replacement byte in place and ends the
// text with a NUL; the number replaced.
int Utf8Repair(char* bytes, int32_t length, char replacement);

typedef void (*xmlWriteFn)(xmlWriter* writer, const char* bytes, int32_t length);
// WriteBytes for bytes that do not fit into the room left.
void WriteBytesFlushing(xmlWriter* writer, const char* bytes, int32_t length);
inline void WriteBytes(xmlWriter* writer, const char* bytes, int32_t length) {
    if (length > writer->room) {
        WriteBytesFlushing(writer, bytes, length);
        return;
    }
    memcpy(writer->cursor, bytes, static_cast<size_t>(length));
    writer->cursor += length;
    writer->room -= length;
}
void WriteEscaped(xmlWriter* writer, const char* bytes, int32_t length);
void WriteFlush(xmlWriter* writer);
// A line feed and depth tabs.
enum { XML_INDENT_PIECE = 16 };
inline constexpr char kXmlIndent[XML_INDENT_PIECE + 1] = "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
void WriteIndentLong(xmlWriter* writer, int depth);
inline void WriteIndent(xmlWriter* writer, int depth) {
    // In a buffer of our own the whole piece goes in one store.
    if (writer->stream && depth < XML_INDENT_PIECE && writer->room >= XML_INDENT_PIECE) {
        memcpy(writer->cursor, kXmlIndent, XML_INDENT_PIECE);
        writer->cursor += depth + 1;
        writer->room -= depth + 1;
        return;
    }
    WriteIndentLong(writer, depth);
}
// Texts that both converters take as they stand (bytes up to 0x7F; when
// escaping only 0x20 to 0x7F, tab, line feed and carriage return), written
// in one walk into a buffer of our own, escaped as WriteEscaped does; the
// bytes behind the new cursor may change. false, with nothing written, for
// any other text or when the room may run short.
bool WritePlainEscaped(xmlWriter* writer, const char* text);
bool WritePlainBytes(xmlWriter* writer, const char* text);
// Attributes of plain texts from attr on, each in one walk, under the same
// conditions: a line feed and depth tabs (depth < XML_INDENT_PIECE), or a
// blank for a negative depth, then the name, =", the escaped value and ".
// Stops in front of the first attribute that needs the general path (all
// written: NULL) and returns it; that one is not begun.
const xmlAttribute* WritePlainAttributes(xmlWriter* writer, int depth, const xmlAttribute* attr);
// A plain name between literals in one walk, under the same conditions: a
// line feed and depth tabs (none for a negative depth), lead ("<" or "</"),
// the name and tail (">" or nothing). false, with nothing written, where the
// name needs the general path.
bool WritePlainName(xmlWriter* writer, int depth, const char* lead, const char* name, const char* tail);
// Whether the plain walks may serve this writer.
inline bool WritesPlain(const xmlWriter* writer) {
    return writer->stream && (!xmlOutputConverter || xmlOutputConverter == xmlVmcToUtf8Converter);
}
// The one-walk writers stand in for the steps they replace only while no
// error is set.
inline bool WritesInOneWalk(const xmlWriter* writer) { return writer->error == 0 && WritesPlain(writer); }
// WriteConverted for the texts that the plain walk does not take.
int WriteConvertedGeneral(xmlWriteFn write, const char* text, xmlWriter* writer);
// The text through the output converter into write; the writer's error.
inline int WriteConverted(xmlWriteFn write, const char* text, xmlWriter* writer) {
    if (!text) text = "";
    // The walk leaves bytes behind the cursor, so only in a buffer of our own.
    if (WritesPlain(writer) &&
        (write == WriteEscaped ? WritePlainEscaped(writer, text) : write == WriteBytes && WritePlainBytes(writer, text)))
        return writer->error;
    return WriteConvertedGeneral(write, text, writer);
}
// One node with its subtree: 0, 1 for a data node, -1 on failure.
int WriteNode(xmlWriter* writer, const xmlNode* node, int depth, int indent, int escape);
// The nodes from first along right siblings up to and including last (NULL:
// to the end), a line feed between two data nodes; the last node's result,
// or -1 at the first failure.
int WriteRun(xmlWriter* writer, const xmlNode* first, const xmlNode* last, int depth, int indent, int escape);
