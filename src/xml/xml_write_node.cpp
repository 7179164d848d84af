// WriteNode: one node and its subtree in the written layout. With
// indentation every element, DOCTYPE and processing instruction begins on a
// line of its own, one tab per depth; data is written inline, so an element
// whose last child is data closes on the same line. Data nodes that follow
// one another (the lines of a text the reader split at line ends) are
// written with a line feed between them.
#include <cassert>

#include "xml/xml_write_int.h"

namespace {

void WriteLiteral(xmlWriter* writer, const char* text) {
    WriteBytes(writer, text, static_cast<int32_t>(__builtin_strlen(text)));
}

// The one-walk writers below write the same bytes as the steps they stand
// in for, or nothing (then the steps run).
int WriteElement(xmlWriter* writer, const xmlNode* node, int depth, int indent) {
    bool shallow = depth + 1 < XML_INDENT_PIECE;
    if (!(shallow && WritesInOneWalk(writer) && WritePlainName(writer, indent ? depth : -1, "<", node->text, ""))) {
        if (indent) WriteIndent(writer, depth);
        WriteBytes(writer, "<", 1);
        if (WriteConverted(WriteBytes, node->text, writer)) return -1;
    }
    for (const xmlAttribute* attr = node->attr; attr; attr = attr->next) {
        if (shallow && WritesInOneWalk(writer)) {
            attr = WritePlainAttributes(writer, indent ? depth + 1 : -1, attr);
            if (!attr) break;
        }
        if (indent)
            WriteIndent(writer, depth + 1);
        else
            WriteBytes(writer, " ", 1);
        if (WriteConverted(WriteBytes, attr->name, writer)) return -1;
        WriteBytes(writer, "=\"", 2);
        if (WriteConverted(WriteEscaped, attr->value, writer)) return -1;
        WriteBytes(writer, "\"", 1);
    }
    if (!node->fchild) {
        if (indent && node->attr) WriteIndent(writer, depth);
        WriteBytes(writer, "/>", 2);
        return writer->error ? -1 : 0;
    }
    WriteBytes(writer, ">", 1);
    int last = WriteRun(writer, node->fchild, nullptr, depth + 1, indent, 1);
    if (last < 0) return -1;
    bool indented = indent && last != 1;
    if (shallow && WritesInOneWalk(writer) && WritePlainName(writer, indented ? depth : -1, "</", node->text, ">"))
        return 0;
    if (indented) WriteIndent(writer, depth);
    WriteBytes(writer, "</", 2);
    if (WriteConverted(WriteBytes, node->text, writer)) return -1;
    WriteBytes(writer, ">", 1);
    return writer->error ? -1 : 0;
}

int WriteDoctype(xmlWriter* writer, const xmlNode* node, int depth, int indent) {
    if (indent) WriteIndent(writer, depth);
    WriteLiteral(writer, "<!DOCTYPE ");
    if (WriteConverted(WriteBytes, node->text, writer)) return -1;
    if (const char* url = FindAttribute(node, "NAMEURL")) {
        if (const char* public_id = FindAttribute(node, "NAMEPUBLICID")) {
            WriteLiteral(writer, " PUBLIC \"");
            WriteLiteral(writer, public_id);
            WriteLiteral(writer, "\" \"");
        } else {
            WriteLiteral(writer, " SYSTEM \"");
        }
        WriteLiteral(writer, url);
        WriteBytes(writer, "\"", 1);
    }
    if (node->fchild) {
        WriteBytes(writer, " [", 2);
        for (const xmlNode* child = node->fchild; child; child = child->right) {
            if (indent) WriteIndent(writer, depth + 1);
            if (WriteNode(writer, child, depth + 1, indent, 0) < 0) return -1;
        }
        if (indent) WriteIndent(writer, depth);
        WriteBytes(writer, "]", 1);
    }
    WriteBytes(writer, ">", 1);
    return writer->error ? -1 : 0;
}

}  // namespace

int WriteRun(xmlWriter* writer, const xmlNode* first, const xmlNode* last, int depth, int indent, int escape) {
    int result = 0;
    for (const xmlNode* node = first; node; node = node->right) {
        if (node->kind == XML_KIND_DATA && result == 1) WriteBytes(writer, "\n", 1);
        result = WriteNode(writer, node, depth, indent, escape);
        if (result < 0 || node == last) break;
    }
    return result;
}

int WriteNode(xmlWriter* writer, const xmlNode* node, int depth, int indent, int escape) {
    assert(node && depth >= 0);
    switch (node->kind) {
    case XML_KIND_ELEMENT:
        return WriteElement(writer, node, depth, indent);
    case XML_KIND_DTD:
        return WriteDoctype(writer, node, depth, indent);
    case XML_KIND_DATA:
        return WriteConverted(escape ? WriteEscaped : WriteBytes, node->text, writer) ? -1 : 1;
    case XML_KIND_PI:
        // "<?" directly before the target, as a reader expects it.
        if (indent) WriteIndent(writer, depth);
        WriteBytes(writer, "<?", 2);
        if (WriteConverted(WriteEscaped, node->text, writer)) return -1;
        WriteBytes(writer, "?>", 2);
        return writer->error ? -1 : 0;
    default:
        return 0;
    }
}
