// Attributes: a singly linked list per element-like node, in the order in
// which names were first set; names and values are private copies in the
// context's memory id (not interned). An attribute is one block: the
// record, its name, then its first value; a value set later is a block of
// its own.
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

// The value still lies in the attribute's own block, behind the name. A
// value of its own block cannot start there: that place is inside this one.
bool value_inline(const xmlAttribute* a) { return a->value == a->name + strlen(a->name) + 1; }

void free_attribute(xmlAttribute* a) {
    if (!value_inline(a)) mal_free(a->value);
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
    size_t size = sizeof(xmlAttribute) + name_length + value_length + 2;
    if (size > INT32_MAX) return nullptr;
    auto* a = static_cast<xmlAttribute*>(
        mal_alloc_cat(ATTR_CATEGORY, static_cast<int32_t>(size), ATTR_BLOCK_FLAGS, context->memid));
    if (!a) return nullptr;
    a->next = nullptr;
    a->name = reinterpret_cast<char*>(a + 1);
    memcpy(a->name, name, name_length + 1);
    a->value = a->name + name_length + 1;
    memcpy(a->value, value, value_length + 1);
    assert(value_inline(a));
    return a;
}

void xml_free_attributes(xmlNode* node) {
    xmlAttribute* a = node->attr;
    node->attr = nullptr;
    while (a) {
        xmlAttribute* next = a->next;
        free_attribute(a);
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
        if (!value_inline(a)) mal_free(a->value);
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
            xmlAttribute* a = *link;
            *link = a->next;
            free_attribute(a);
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
