// Copying a run of siblings with their subtrees, attributes and texts into
// a context (the source's or another); a copy that fails midway leaves no
// partial copy behind.
#include <cassert>

#include "xml/xml_node_internal.h"

namespace {

// Gives the operation name that copy_node hands to xml_new_node for its trace, so a copied node is
// traced like one made by the matching creation call. A kind without a case of its own is traced
// as NewData.
const char* creation_name(uint8_t kind) {
    switch (kind) {
    case XML_KIND_ELEMENT: return "NewElement";
    case XML_KIND_DTD: return "NewDTD";
    case XML_KIND_PI: return "NewPI";
    default: return "NewData";
    }
}

// A copy of source and its subtree, appended under parent (NULL: unlinked).
xmlNode* copy_node(const xmlNode* source, xmlContext* context, xmlNode* parent) {
    // A source without text is copied with an empty one. The copy is made before its attributes
    // and children, which need it as their owner.
    xmlNode* copy = xml_new_node(parent, context, source->kind, source->text ? source->text : "",
                                 xml_text_length(source->text), creation_name(source->kind));
    // Nothing has to be undone here, since xml_new_node takes its own node back when it fails.
    if (!copy) return nullptr;
    if (!xml_is_element(source)) return copy;
    // From here on ok carries the first failure: it ends the child loop and leads to the one
    // cleanup below.
    bool ok = xml_copy_attributes(context, source, copy) == 0;
    // Each child's copy is appended under copy, so the order of the children is kept. The
    // recursion goes as deep as the tree is nested.
    for (const xmlNode* c = source->fchild; ok && c; c = c->right) ok = copy_node(c, context, copy) != nullptr;
    if (!ok) {
        // DeleteList does not mend the links around what it frees, so the copy must leave its
        // parent's child list first.
        xml_unlink(copy);
        DeleteList(copy, copy, context);
        return nullptr;
    }
    return copy;
}

}  // namespace

// Run operation for PlaceList: copies *first to *last, or to the last sibling if *last is NULL,
// and replaces both ends by those of the copy. Returns 1, 0 for nothing copied, or -1. On failure
// both ends keep their old values.
int CopyList(xmlNode** first, xmlNode** last, xmlNode* parent, void* destination) {
    auto* context = static_cast<xmlContext*>(destination);
    assert(*first && context);
    xmlNode* head = nullptr;
    xmlNode* tail = nullptr;
    for (const xmlNode* n = *first; n; n = n == *last ? nullptr : n->right) {
        // The copy is made unlinked, so a walk over source nodes never meets copies, even if the
        // target lies inside the run itself.
        xmlNode* copy = copy_node(n, context, nullptr);
        if (!copy) {
            // The copies hang together only by their sibling links and the parent does not list
            // them yet, so deleting the chain is enough.
            if (head) DeleteList(head, nullptr, context);
            return -1;
        }
        // Only the upward link is set here. PlaceList later enters the run in the parent's child
        // list.
        copy->parent = parent;
        copy->left = tail;
        if (tail) tail->right = copy;
        else head = copy;
        tail = copy;
    }
    if (!head) return 0;
    *first = head;
    *last = tail;
    return 1;
}

namespace {

xmlNode* duplicate(xmlNode* first, xmlNode* last, xmlContext* context, int mode, xmlNode* target,
                   const char* operation) {
    // Either end may be NULL here. A pair of NULLs is refused further down by xml_run_first.
    if (!xmlCheckOptionalNode(first, context, operation) || !xmlCheckOptionalNode(last, context, operation))
        return nullptr;
    if (!context) return nullptr;
    // The copies belong to context and get linked next to or under target, so target has to belong
    // to it too.
    if (target && !xml_check_owned(target, context, operation)) return nullptr;
    if (!xml_run_first(&first, last)) return nullptr;
    // CopyList stops only at last. For siblings A, B, C with first C and last A it would miss A
    // and copy to the end.
    if (last && !xml_run_reaches(first, last)) return nullptr;
    return PlaceList(first, last, mode, CopyList, context, target);
}

}  // namespace

xmlNode* xmlDuplicate(xmlNode* first, xmlNode* last, xmlContext* context, int mode, xmlNode* target) {
    return duplicate(first, last, context, mode, target, "xmlDuplicate");
}

xmlNode* xmlDuplicateLeft(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target) {
    return duplicate(first, last, context, XML_PLACE_LEFT, target, "xmlDuplicateLeft");
}

xmlNode* xmlDuplicateRight(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target) {
    return duplicate(first, last, context, XML_PLACE_RIGHT, target, "xmlDuplicateRight");
}

xmlNode* xmlDuplicateAfterLast(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target) {
    return duplicate(first, last, context, XML_PLACE_AFTER_LAST, target, "xmlDuplicateAfterLast");
}

// The target must be NULL in this mode. PlaceList refuses any other before a copy is made.
xmlNode* xmlDuplicateDetached(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target) {
    return duplicate(first, last, context, XML_PLACE_DETACH, target, "xmlDuplicateDetached");
}

xmlNode* xmlDuplicateFirstChild(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target) {
    return duplicate(first, last, context, XML_PLACE_FIRST_CHILD, target, "xmlDuplicateFirstChild");
}

xmlNode* xmlDuplicateLastChild(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target) {
    return duplicate(first, last, context, XML_PLACE_LAST_CHILD, target, "xmlDuplicateLastChild");
}
