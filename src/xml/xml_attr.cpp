// Attributes: a singly linked list per element-like node, in the order in
// which names were first set; names and values are private copies in the
// context's memory id (not interned). An attribute is one piece of memory:
// the record, its name, then its first value, in a slot of the context when
// it fits one, else in a tracked block; a value set later is a block of its
// own.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/mem/mem.h"
#include "xml/xml_node_internal.h"

namespace {

enum : uint32_t { ATTR_FLAGS = MAL_BY_ID | MAL_TRACKED | MAL_ZERO, ATTR_BLOCK_FLAGS = MAL_BY_ID | MAL_TRACKED };
enum { ATTR_CATEGORY = 2 };

xmlAttribute* find(const xmlNode* node, const char* name) {
    for (xmlAttribute* a = node->attr; a; a = a->next)
        if (strcmp(a->name, name) == 0) return a;
    return nullptr;
}

// The bytes of an attribute's own piece for texts of these lengths.
size_t piece_size(size_t name_length, size_t value_length) {
    return sizeof(xmlAttribute) + name_length + value_length + 2;
}

// The first value, behind the name; it stays there when a later value
// replaces it.
const char* first_value(const xmlAttribute* a, size_t name_length) { return a->name + name_length + 1; }

void free_attribute(xmlContext* context, xmlAttribute* a) {
    size_t name_length = strlen(a->name);
    const char* first = first_value(a, name_length);
    // A value of its own block cannot start at the first value's place:
    // that place is inside the attribute's piece.
    if (a->value != first) mal_free(a->value);
    if (piece_size(name_length, strlen(first)) <= XML_SLOT_SIZE)
        xml_slot_give(context, a);
    else
        mal_free(a);
}

void append(xmlNode* node, xmlAttribute* attribute) {
    xmlAttribute** link = &node->attr;
    while (*link) link = &(*link)->next;
    *link = attribute;
}

}  // namespace

const char* FindAttribute(const xmlNode* node, const char* name) {
    xmlAttribute* a = name ? find(node, name) : nullptr;
    return a ? a->value : nullptr;
}

xmlAttribute* FirstAttribute(const xmlNode* node) { return node->attr; }

xmlAttribute* NewAttribute(xmlContext* context, const char* name, const char* value) {
    if (!name || !value) return nullptr;
    return xml_new_attribute(context, name, strlen(name), value, strlen(value));
}

xmlAttribute* xml_new_attribute(xmlContext* context, const char* name, size_t name_length, const char* value,
                                size_t value_length) {
    assert(context && name && value);
    assert(strlen(name) == name_length && strlen(value) == value_length);
    size_t size = piece_size(name_length, value_length);
    if (size > INT32_MAX) return nullptr;
    auto* a = static_cast<xmlAttribute*>(
        size <= XML_SLOT_SIZE ? xml_slot_take(context)
                              : mal_alloc_cat(ATTR_CATEGORY, static_cast<int32_t>(size), ATTR_BLOCK_FLAGS,
                                              context->memid));
    if (!a) return nullptr;
    a->next = nullptr;
    a->name = reinterpret_cast<char*>(a + 1);
    xml_copy_short(a->name, name, name_length + 1);
    a->value = a->name + name_length + 1;
    xml_copy_short(a->value, value, value_length + 1);
    assert(a->value == first_value(a, name_length));
    return a;
}

void xml_free_attributes(xmlNode* node, xmlContext* context) {
    assert(context);
    xmlAttribute* a = node->attr;
    node->attr = nullptr;
    while (a) {
        xmlAttribute* next = a->next;
        free_attribute(context, a);
        a = next;
    }
}

int xml_copy_attributes(xmlContext* context, const xmlNode* source, xmlNode* destination) {
    for (const xmlAttribute* a = source->attr; a; a = a->next) {
        xmlAttribute* copy = NewAttribute(context, a->name, a->value);
        if (!copy) return -1;
        append(destination, copy);
    }
    return 0;
}

int xmlSetAttribute(xmlNode* node, xmlContext* context, const char* name, const char* value) {
    if (!xml_check_owned(node, context, "xmlSetAttribute") || !xml_is_element(node)) return -1;
    if (!name || !value) return -1;
    xmlAttribute* a = find(node, name);
    if (a) {
        char* copy = mal_strdup_cat(ATTR_CATEGORY, value, ATTR_FLAGS, context->memid);
        if (!copy) return -1;
        if (a->value != first_value(a, strlen(a->name))) mal_free(a->value);
        a->value = copy;
        return 0;
    }
    a = NewAttribute(context, name, value);
    if (!a) return -1;
    append(node, a);
    return 0;
}

int xmlDeleteAttribute(xmlNode* node, const char* name) {
    if (!xml_check_element(node, "xmlDeleteAttribute") || !name) return -1;
    for (xmlAttribute** link = &node->attr; *link; link = &(*link)->next) {
        if (strcmp((*link)->name, name) == 0) {
            xmlContext* context = nullptr;
            xml_node_classify(node, &context);  // the checked node's own context
            assert(context);
            xmlAttribute* a = *link;
            *link = a->next;
            free_attribute(context, a);
            break;
        }
    }
    return 0;
}

int xmlGetAttributeValue(const xmlNode* node, const char* name, char* buffer, int32_t size) {
    if (!xml_check_element(node, "xmlGetAttributeValue") || !name || !buffer || size <= 0) return -1;
    const char* value = FindAttribute(node, name);
    if (!value) return -1;
    xml_copy_filled(buffer, value, size);
    return 0;
}

const char* xmlGetAttribute(const xmlNode* node, const char* name) {
    if (!xml_check_element(node, "xmlGetAttribute")) return nullptr;
    return FindAttribute(node, name);
}

int xmlGetAttributeNameValue(const xmlNode* node, char* buffer) {
    if (!xml_check_element(node, "xmlGetAttributeNameValue") || !buffer || !node->attr) return -1;
    xml_copy_filled(buffer, node->attr->name, XML_NAME_BUFFER);
    return 0;
}

const char* xmlGetAttributeName(const xmlNode* node) {
    if (!xml_check_element(node, "xmlGetAttributeName") || !node->attr) return nullptr;
    return node->attr->name;
}

int32_t xmlGetNumAttributes(const xmlNode* node) {
    if (!xml_check_element(node, "xmlGetNumAttributes")) return 0;
    int32_t count = 0;
    for (const xmlAttribute* a = node->attr; a; a = a->next) count++;
    return count;
}
