// Node creation: the internal forms (no parent check) used by the reader,
// and the public calls that check the parent and the context first.
#include <cassert>

#include "xml/xml_node_internal.h"

// Makes a node under parent (NULL: top-level) with an interned text. A negative length means that
// text ends at its NUL, otherwise exactly length bytes are taken. Returns NULL on failure, with
// nothing left behind.
xmlNode* xml_new_node(xmlNode* parent, xmlContext* context, uint8_t kind, const char* text,
                      int32_t length, const char* operation) {
    xmlNode* node = AllocNode(context, parent);
    if (!node) {
        // A failed allocation is traced with a NULL node, so the trace shows the attempt.
        TraceNodeAccess(nullptr, context, operation);
        return nullptr;
    }
    const char* interned = length < 0 ? StringIntern(text, context) : StringInternN(text, length, context);
    if (!interned) {
        // The node must leave the parent's child list before it is freed, or the list would keep a
        // pointer to freed memory. It has no text of its own yet, so there is none to release.
        xml_unlink(node);
        FreeNode(node, context);
        return nullptr;
    }
    node->text = interned;
    node->kind = kind;
    // Traced last, when text and kind are set, so a hook sees a finished node.
    if (xmlTraceHook) TraceNodeAccess(node, context, operation);
    return node;
}

xmlNode* NewElement(xmlNode* parent, xmlContext* context, const char* name) {
    return xml_new_node(parent, context, XML_KIND_ELEMENT, name, -1, "NewElement");
}

xmlNode* NewDTD(xmlNode* parent, xmlContext* context, const char* name) {
    return xml_new_node(parent, context, XML_KIND_DTD, name, -1, "NewDTD");
}

xmlNode* NewData(xmlNode* parent, xmlContext* context, const char* text) {
    return xml_new_node(parent, context, XML_KIND_DATA, text, -1, "NewData");
}

// The count goes on as the length, so a negative one would turn into "up to the NUL".
// xmlNewDataNBytes refuses such counts before they get here.
xmlNode* NewDataNBytes(xmlNode* parent, xmlContext* context, const char* bytes, int32_t count) {
    return xml_new_node(parent, context, XML_KIND_DATA, bytes, count, "NewDataNBytes");
}

xmlNode* NewPI(xmlNode* parent, xmlContext* context, const char* text) {
    return xml_new_node(parent, context, XML_KIND_PI, text, -1, "NewPI");
}

namespace {

// The checks of every public creation call: a context, and a parent that
// is NULL or a valid element-like node of that context.
bool parent_ok(xmlNode* parent, xmlContext* context, const char* operation) {
    // Tested before the parent, so even a top-level node needs a context.
    if (!context) return false;
    if (!parent) return true;
    return xml_check_owned(parent, context, operation) && xml_is_element(parent);
}

// Adds a data child to a new element, or removes the element again.
xmlNode* with_data_child(xmlNode* element, xmlContext* context, const char* bytes, int32_t count) {
    // Lets callers pass the result of NewElement straight in, without a test of their own.
    if (!element) return nullptr;
    // A negative count selects the NUL-terminated form, as xmlNewDataElement does with -1.
    xmlNode* data = count < 0 ? NewData(element, context, bytes) : NewDataNBytes(element, context, bytes, count);
    if (!data) {
        // RemoveList rather than DeleteList, because the element may already be linked under a
        // parent whose child links must be mended.
        RemoveList(element, element, context);
        return nullptr;
    }
    return element;
}

}  // namespace

// The kind is a public XML_TYPE_ value, not the XML_KIND_ value stored in the node. An unknown one
// creates nothing and gives NULL.
xmlNode* xmlNewNode(xmlNode* parent, xmlContext* context, const char* text, int kind) {
    if (!parent_ok(parent, context, "xmlNewNode")) return nullptr;
    switch (kind) {
    case XML_TYPE_DATA: return NewData(parent, context, text);
    case XML_TYPE_ELEMENT: return NewElement(parent, context, text);
    case XML_TYPE_DTD: return NewDTD(parent, context, text);
    case XML_TYPE_PI: return NewPI(parent, context, text);
    default: return nullptr;
    }
}

xmlNode* xmlNewElement(xmlNode* parent, xmlContext* context, const char* name) {
    if (!parent_ok(parent, context, "xmlNewElement")) return nullptr;
    return NewElement(parent, context, name);
}

xmlNode* xmlNewData(xmlNode* parent, xmlContext* context, const char* text) {
    if (!parent_ok(parent, context, "xmlNewData")) return nullptr;
    return NewData(parent, context, text);
}

xmlNode* xmlNewDataNBytes(xmlNode* parent, xmlContext* context, const char* bytes, int32_t count) {
    if (!parent_ok(parent, context, "xmlNewDataNBytes") || count < 0) return nullptr;
    return NewDataNBytes(parent, context, bytes, count);
}

// Returns the element, not its data child. The text is tested before anything is created, so a
// NULL text leaves the tree unchanged. An empty text still gets a data child.
xmlNode* xmlNewDataElement(xmlNode* parent, xmlContext* context, const char* name, const char* text) {
    if (!parent_ok(parent, context, "xmlNewDataElement") || !text) return nullptr;
    return with_data_child(NewElement(parent, context, name), context, text, -1);
}

xmlNode* xmlNewDataElementNBytes(xmlNode* parent, xmlContext* context, const char* name,
                                 const char* bytes, int32_t count) {
    // A count of 0 is allowed and gives a data child with an empty text. A negative one is refused
    // here, since with_data_child would read it as "up to the NUL".
    if (!parent_ok(parent, context, "xmlNewDataElementNBytes") || !bytes || count < 0) return nullptr;
    return with_data_child(NewElement(parent, context, name), context, bytes, count);
}
