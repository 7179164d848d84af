// Reading a tree's shape: kinds, ids, neighbours and counts.
#include "platform/container/idtab.h"
#include "xml/xml_node_internal.h"

namespace {

// Counts the siblings behind node without node itself, in one step per sibling.
int32_t count_right(const xmlNode* node) {
    int32_t n = 0;
    for (const xmlNode* s = node->right; s; s = s->right) n++;
    return n;
}

int32_t count_left(const xmlNode* node) {
    int32_t n = 0;
    for (const xmlNode* s = node->left; s; s = s->left) n++;
    return n;
}

}  // namespace

// Translates the internal kind into the public XML_TYPE_ value. The result is -1 for a node that
// fails the check as well as for a kind without a case.
int xmlGetType(const xmlNode* node) {
    if (!xmlCheckNode(node, nullptr, "xmlGetType")) return -1;
    switch (node->kind) {
    case XML_KIND_DATA: return XML_TYPE_DATA;
    case XML_KIND_ELEMENT: return XML_TYPE_ELEMENT;
    case XML_KIND_DTD: return XML_TYPE_DTD;
    case XML_KIND_PI: return XML_TYPE_PI;
    default: return -1;
    }
}

// The id is both returned and stored through id, which may be NULL. A node that fails the check
// gives 0 in both places.
int32_t xmlNodeHashId(const xmlNode* node, int32_t* id) {
    int32_t value = xmlCheckNode(node, nullptr, "xmlNodeHashId") ? node->id : 0;
    if (id) *id = value;
    return value;
}

int xmlNodeFromHashId(int32_t id, xmlNode** node) {
    // Starts as NULL, so a lookup that stores nothing hands NULL to the caller.
    void* pointer = nullptr;
    int result = idtab_lookup(static_cast<uint32_t>(id), &pointer);
    if (node) *node = static_cast<xmlNode*>(pointer);
    return result == 0 ? 0 : -1;
}

// NULL means a top-level node or one that failed the check; the result does not tell which.
xmlNode* xmlGetParent(const xmlNode* node) {
    return xmlCheckNode(node, nullptr, "xmlGetParent") ? node->parent : nullptr;
}

xmlNode* xmlGetFChild(const xmlNode* node) {
    return xml_check_element(node, "xmlGetFChild") ? node->fchild : nullptr;
}

xmlNode* xmlGetLChild(const xmlNode* node) {
    return xml_check_element(node, "xmlGetLChild") ? node->lchild : nullptr;
}

xmlNode* xmlGetRSib(const xmlNode* node) {
    return xmlCheckNode(node, nullptr, "xmlGetRSib") ? node->right : nullptr;
}

xmlNode* xmlGetLSib(const xmlNode* node) {
    return xmlCheckNode(node, nullptr, "xmlGetLSib") ? node->left : nullptr;
}

// The children are counted on every call, since no count is kept in the node. 0 stands for an
// element without children and for a node that fails the check alike.
int32_t xmlGetNumChilds(const xmlNode* node) {
    if (!xml_check_element(node, "xmlGetNumChilds")) return 0;
    int32_t n = 0;
    for (const xmlNode* c = node->fchild; c; c = c->right) n++;
    return n;
}

// Node itself is not counted: for B among A, B, C, D the result is 1 + 2 = 3.
int32_t xmlGetNumSib(const xmlNode* node) {
    if (!xmlCheckNode(node, nullptr, "xmlGetNumSib")) return 0;
    return count_left(node) + count_right(node);
}

int32_t xmlGetRNumSib(const xmlNode* node) {
    return xmlCheckNode(node, nullptr, "xmlGetRNumSib") ? count_right(node) : 0;
}

int32_t xmlGetLNumSib(const xmlNode* node) {
    return xmlCheckNode(node, nullptr, "xmlGetLNumSib") ? count_left(node) : 0;
}
