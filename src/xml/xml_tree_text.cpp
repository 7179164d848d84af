// Texts of nodes: names, data, the gathering of descendant texts, and the
// rewrite of a data element.
#include <cassert>
#include <cstring>

#include "xml/xml_node_internal.h"

// Cuts the text to room - 1 bytes and ends it with a NUL. strncpy also fills the rest with NULs:
// with room 8, "abc" is followed by five of them. The buffer must therefore really have room
// bytes, however short the text is.
void xml_copy_filled(char* buffer, const char* text, int32_t room) {
    assert(room > 0);
    strncpy(buffer, text, room - 1);
    buffer[room - 1] = '\0';
}

// Appends the texts below node at *cursor, with a blank between them, and moves *cursor to the
// closing NUL. Returns -1 at the first text that does not fit; that text is left out whole.
int GatherText(const xmlNode* node, char* buffer_start, char** cursor, char* buffer_end) {
    assert(buffer_start < buffer_end && *cursor < buffer_end);
    if (xml_is_element(node)) {
        for (const xmlNode* c = node->fchild; c; c = c->right)
            if (GatherText(c, buffer_start, cursor, buffer_end) < 0) return -1;
        return 0;
    }
    const char* text = node->text ? node->text : "";
    size_t length = strlen(text);
    // A cursor that has moved from the start means that earlier text stands before it.
    size_t blank = *cursor != buffer_start ? 1 : 0;
    // The <= keeps one byte for the NUL. "ab" and "cd" need 6 bytes: with 6, the second text finds
    // 4 left for 1 + 2 and fits; with 5 it finds 3 and is refused.
    if (static_cast<size_t>(buffer_end - *cursor) <= blank + length) {
        buffer_end[-1] = '\0';
        return -1;
    }
    char* p = *cursor;
    if (blank) *p++ = ' ';
    memcpy(p, text, length);
    p[length] = '\0';
    *cursor = p + length;
    return 0;
}

// Takes the present cursor as the start, so no blank is put before the first text gathered.
int GatherText(const xmlNode* node, char** cursor, char* buffer_end) {
    return GatherText(node, *cursor, cursor, buffer_end);
}

// Counts as GatherText writes: a blank goes before a text only if something precedes it. From 0,
// "ab" gives 2 and "cd" then gives 2 + 1 + 2 = 5. The NUL is not included, so a buffer needs one
// byte more.
int32_t TextLength(const xmlNode* node, int32_t running_length) {
    if (xml_is_element(node)) {
        for (const xmlNode* c = node->fchild; c; c = c->right) running_length = TextLength(c, running_length);
        return running_length;
    }
    if (running_length != 0) running_length++;
    return running_length + (node->text ? static_cast<int32_t>(strlen(node->text)) : 0);
}

namespace {

// Replaces the interned text of a node; 0, or -1 when it cannot be made.
int replace_text(xmlNode* node, xmlContext* context, const char* text) {
    // The new text is interned before the old one is released. A failure thus leaves the node as
    // it was, and text may even be the node's own.
    const char* interned = StringIntern(text, context);
    if (!interned) return -1;
    StringRelease(node->text, context);
    node->text = interned;
    return 0;
}

bool named_element(const xmlNode* node, const char* name) {
    return xml_is_element(node) && xml_same_text(node->text, name);
}

// Gives a child element of the rewrite the text: its first data child takes
// it and every other child goes; 0, or -2.
int rewrite_child(xmlNode* child, xmlContext* context, const char* text) {
    xmlNode* data = nullptr;
    for (xmlNode* g = child->fchild; g;) {
        // Saved first, since RemoveList may free g.
        xmlNode* next = g->right;
        if (!data && g->kind == XML_KIND_DATA) {
            if (replace_text(g, context, text) != 0) return -2;
            data = g;
        } else {
            RemoveList(g, g, context);
        }
        g = next;
    }
    // No data child was found, so all children are gone and the new one stands alone.
    if (!data && !NewData(child, context, text)) return -2;
    return 0;
}

}  // namespace

// Node must belong to context, because its old text is released there and the new one interned
// there.
int xmlSetName(xmlNode* node, xmlContext* context, const char* name) {
    if (!xml_check_owned(node, context, "xmlSetName") || !xml_is_element(node) || !name) return -1;
    return replace_text(node, context, name);
}

int xmlSetData(xmlNode* node, xmlContext* context, const char* text) {
    if (!xml_check_owned(node, context, "xmlSetData") || !xml_is_text(node) || !text) return -1;
    return replace_text(node, context, text);
}

// The buffer must have XML_NAME_BUFFER bytes even for a short name, as all of them are written. A
// longer name is cut.
int xmlGetNameValue(const xmlNode* node, char* buffer) {
    if (!xml_check_element(node, "xmlGetNameValue")) return -1;
    if (!node->text || !buffer) return -1;
    xml_copy_filled(buffer, node->text, XML_NAME_BUFFER);
    return 0;
}

// The pointer is the node's own text, not a copy; a rename or deletion of the node releases that
// text.
const char* xmlGetName(const xmlNode* node) {
    if (!xml_check_element(node, "xmlGetName")) return nullptr;
    return node->text;
}

int xmlGetData(const xmlNode* node, char* buffer, int32_t size) {
    if (!xmlCheckNode(node, nullptr, "xmlGetData") || !buffer || size <= 0) return -1;
    buffer[0] = '\0';
    // A single text is cut to size - 1 bytes, while for an element the gathering stops before the
    // first text that does not fit.
    if (!xml_is_element(node)) {
        xml_copy_filled(buffer, node->text ? node->text : "", size);
        return 0;
    }
    char* cursor = buffer;
    GatherText(node, buffer, &cursor, buffer + size);  // a cut text still succeeds
    return 0;
}

int32_t xmlGetDataLength(const xmlNode* node) {
    if (!xmlCheckNode(node, nullptr, "xmlGetDataLength")) return -1;
    if (node->kind == XML_KIND_DATA) return node->text ? static_cast<int32_t>(strlen(node->text)) : 0;
    return TextLength(node, 0);
}

// Gathers the texts of all direct children named child_name into one string, separated by blanks.
// Text that does not fit is no error; -1 means a refused argument or no such child.
int xmlGetDataElement(const xmlNode* element, const char* child_name, char* buffer, int32_t size) {
    if (!xml_check_element(element, "xmlGetDataElement")) return -1;
    if (!child_name || !buffer || size <= 0) return -1;
    buffer[0] = '\0';
    char* cursor = buffer;
    bool found = false, full = false;
    for (const xmlNode* c = element->fchild; c; c = c->right) {
        if (!named_element(c, child_name)) continue;
        found = true;
        // Once a text did not fit nothing more is added, or a shorter later text would follow a
        // gap.
        if (!full && GatherText(c, buffer, &cursor, buffer + size) < 0) full = true;
    }
    return found ? 0 : -1;
}

// Two matching children with "ab" and "cd" give 5, blank included and NUL not. An empty match
// gives 0, no match -1.
int32_t xmlGetDataElementLength(const xmlNode* element, const char* child_name) {
    if (!xml_check_element(element, "xmlGetDataElementLength")) return -1;
    if (!child_name) return -1;
    bool found = false;
    int32_t length = 0;
    for (const xmlNode* c = element->fchild; c; c = c->right) {
        if (!named_element(c, child_name)) continue;
        found = true;
        length = TextLength(c, length);
    }
    return found ? length : -1;
}

// Returns -1 for refused arguments and -2 when a text or node cannot be made. An element without a
// matching child gets a new one at the end.
int xmlRewriteDataElement(xmlNode* element, xmlContext* context, const char* child_name, const char* text) {
    if (!xml_check_owned(element, context, "xmlRewriteDataElement") || !xml_is_element(element)) return -1;
    if (!child_name || !text) return -1;
    bool found = false;
    for (xmlNode* c = element->fchild; c; c = c->right) {
        if (!named_element(c, child_name)) continue;
        found = true;
        if (!c->fchild) return NewData(c, context, text) ? 0 : -2;
        if (rewrite_child(c, context, text) != 0) return -2;
    }
    if (found) return 0;
    xmlNode* child = NewElement(element, context, child_name);
    if (!child) return -2;
    if (!NewData(child, context, text)) {
        // Takes the new child away again, so that no empty one stays in the element.
        RemoveList(child, child, context);
        return -2;
    }
    return 0;
}
