// Helpers shared by the library's own files: the table of live node blocks,
// the context checks of calls that change a tree, run handling and the
// common node-creation path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xml/xml.h"

// One node block of a context: nodes [start, end) of sizeof(xmlNode) bytes.
struct xml_node_block {
    uintptr_t start;
    uintptr_t end;
    xmlContext* context;
};

// Classification of a pointer by the block table.
enum xml_node_state {
    XML_NODE_BAD = 0,    // not a node slot of a live block
    XML_NODE_OK = 1,     // live node
    XML_NODE_FREE = 2,   // freed node of a live block, or the freed-node marker
};

// Registers a new block of count nodes of context (kept sorted by address);
// 0, or -1 without memory.
int xml_blocks_add(xmlNode* start, int32_t count, xmlContext* context);
// Forgets every block of context.
void xml_blocks_remove(const xmlContext* context);
// Classifies any pointer without reading memory outside the live blocks;
// *context receives the owning context of a block slot (NULL otherwise).
xml_node_state xml_node_classify(const void* pointer, xmlContext** context);

// Context number of a context: bits 3 to 10 of its address.
inline uint8_t xml_context_number(const xmlContext* context) {
    return static_cast<uint8_t>((reinterpret_cast<uintptr_t>(context) >> 3) & 0xff);
}
inline bool xml_is_element(const xmlNode* node) { return (node->kind & XML_KIND_ELEMENT_BIT) != 0; }
inline bool xml_is_text(const xmlNode* node) { return (node->kind & XML_KIND_TEXT_BIT) != 0; }

// The check of a call that needs an element-like node (bad nodes reported).
inline bool xml_check_element(const xmlNode* node, const char* operation) {
    return xmlCheckNode(node, nullptr, operation) && xml_is_element(node);
}

// Reports a node that belongs to another context than the call's.
void xml_trace_foreign(const xmlNode* node);
// 1 when node is valid and owned by context; reports a bad node (operation)
// or a foreign one. NULL node, or NULL context with a valid node: 0 without a trace.
int xml_check_owned(const xmlNode* node, xmlContext* context, const char* operation);

// Completes a run: a NULL first becomes the first sibling of last. false
// when both are NULL.
bool xml_run_first(xmlNode** first, xmlNode* last);
// The last node of a run from first (last itself, or the last sibling).
xmlNode* xml_run_last(xmlNode* first, xmlNode* last);
// true when last is first or one of its right siblings.
bool xml_run_reaches(const xmlNode* first, const xmlNode* last);
// Unlinks a node from its parent and neighbours.
void xml_unlink(xmlNode* node);

// The common creation path: allocates a node under parent (no checks),
// interns length bytes of text (length < 0: up to the NUL), sets the kind
// and reports operation. NULL when no node or text is made.
xmlNode* xml_new_node(xmlNode* parent, xmlContext* context, uint8_t kind, const char* text,
                      int32_t length, const char* operation);
// Length of an interned text.
int32_t xml_text_length(const char* text);

// Slots of XML_SLOT_SIZE bytes from the context's slot list, refilled by
// blocks of the memory id (NULL before the context has one); short texts and
// short attributes live in them.
enum { XML_SLOT_SIZE = 72 };
// Header of an interned text; the text and its NUL follow it. A free slot
// is linked through next.
struct xmlTextEntry {
    xmlTextEntry* next;  // next slot of the free slot list while free
    int32_t refcount;
    int32_t length;      // bytes without the NUL
    uint32_t hash;
};
// A slot from a new block when the list is empty.
void* xml_slot_refill(xmlContext* context);
inline void* xml_slot_take(xmlContext* context) {
    xmlTextEntry* slot = context->free_slots;
    if (!slot) return xml_slot_refill(context);
    context->free_slots = slot->next;
    return slot;
}
void xml_slot_give(xmlContext* context, void* slot);

// A new unlinked attribute from texts of known lengths (NULL when no memory).
xmlAttribute* xml_new_attribute(xmlContext* context, const char* name, size_t name_length, const char* value,
                                size_t value_length);
// Attribute lists: frees all of a node's attributes; copies the attributes
// of source to the end of destination's list in context (0, or -1).
void xml_free_attributes(xmlNode* node, xmlContext* context);
int xml_copy_attributes(xmlContext* context, const xmlNode* source, xmlNode* destination);

// memcpy for the short texts of names and values, in line: two overlapping
// moves of 16, 8, 4 or 1 bytes, never outside the n bytes of either side.
inline void xml_copy_short(char* destination, const char* source, size_t n) {
    if (n > 32) {
        memcpy(destination, source, n);
    } else if (n >= 16) {
        char head[16], tail[16];
        memcpy(head, source, 16);
        memcpy(tail, source + n - 16, 16);
        memcpy(destination, head, 16);
        memcpy(destination + n - 16, tail, 16);
    } else if (n >= 8) {
        uint64_t head, tail;
        memcpy(&head, source, 8);
        memcpy(&tail, source + n - 8, 8);
        memcpy(destination, &head, 8);
        memcpy(destination + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        memcpy(&head, source, 4);
        memcpy(&tail, source + n - 4, 4);
        memcpy(destination, &head, 4);
        memcpy(destination + n - 4, &tail, 4);
    } else if (n > 0) {
        char first = source[0], middle = source[n / 2], last = source[n - 1];
        destination[0] = first;
        destination[n / 2] = middle;
        destination[n - 1] = last;
    }
}

// The first and last sizeof(W) bytes of two texts of n bytes each, n at
// least sizeof(W), equal: two overlapping loads a side.
template <class W>
inline bool xml_same_ends(const char* a, const char* b, size_t n) {
    W a0, a1, b0, b1;
    memcpy(&a0, a, sizeof a0);
    memcpy(&a1, a + n - sizeof a1, sizeof a1);
    memcpy(&b0, b, sizeof b0);
    memcpy(&b1, b + n - sizeof b1, sizeof b1);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// memcmp (a == b) for texts of n bytes each, in line for short ones: two
// overlapping loads of 8 or 4 bytes, never outside the n bytes.
inline bool xml_same_short(const char* a, const char* b, size_t n) {
    if (n > 16) return memcmp(a, b, n) == 0;
    if (n >= 8) return xml_same_ends<uint64_t>(a, b, n);
    if (n >= 4) return xml_same_ends<uint32_t>(a, b, n);
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// Copies text with at most room - 1 bytes into buffer and NUL-fills the rest.
void xml_copy_filled(char* buffer, const char* text, int32_t room);

// Byte-wise equality where either text may be NULL (equal only to NULL).
bool xml_same_text(const char* a, const char* b);
