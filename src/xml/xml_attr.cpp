// Attributes: a singly linked list per element-like node, in the order in
// which names were first set; names and values are private copies in the
// context's memory id (not interned).
#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"
#include "xml/xml_node_internal.h"

namespace {

enum : uint32_t { ATTR_FLAGS = MAL_BY_ID | MAL_TRACKED | MAL_ZERO };

xmlAttribute* find(const xmlNode* node, const char* name) {
    for (xmlAttribute* a = node->attr; a; a = a->next)
        if (strcmp(a->name, name) == 0) return a;
    return nullptr;
}

void free_attribute(xmlAttribute* a) {
    mal_free(a->name);
    mal_free(a->value);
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
    assert(context);
    if (!name || !value) return nullptr;
    auto* a = static_cast<xmlAttribute*>(mal_alloc_cat(2, sizeof(xmlAttribute), ATTR_FLAGS, context->memid));
    if (!a) return nullptr;
    a->name = mal_strdup_cat(2, name, ATTR_FLAGS, context->memid);
    a->value = mal_strdup_cat(2, value, ATTR_FLAGS, context->memid);
    if (!a->name || !a->value) {
        free_attribute(a);
        return nullptr;
    }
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
        char* copy = mal_strdup_cat(2, value, ATTR_FLAGS, context->memid);
        if (!copy) return -1;
        mal_free(a->value);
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
