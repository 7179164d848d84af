// Sibling runs: completing a run given by its ends, and unlinking a node.
#include <cassert>
#include <cstring>

#include "xml/xml_node_internal.h"

// Fills in a missing start with the first sibling of last. Fails only if both ends are NULL, and
// does not test whether first leads to last; xml_run_reaches does that.
bool xml_run_first(xmlNode** first, xmlNode* last) {
    if (*first) return true;
    if (!last) return false;
    if (last->parent) {
        *first = last->parent->fchild;
    } else {
        xmlNode* n = last;
        while (n->left) n = n->left;
        *first = n;
    }
    assert(*first);
    return true;
}

xmlNode* xml_run_last(xmlNode* first, xmlNode* last) {
    if (last) return last;
    // The parent knows its last child, so only top-level runs need the walk.
    if (first->parent) return first->parent->lchild;
    xmlNode* n = first;
    while (n->right) n = n->right;
    return n;
}

// A NULL last is never reached, so callers with an open end skip this test.
bool xml_run_reaches(const xmlNode* first, const xmlNode* last) {
    for (const xmlNode* n = first; n; n = n->right)
        if (n == last) return true;
    return false;
}

// Takes node out of its list; its own children stay attached. Its links are cleared, so a caller
// walking the siblings must save right first.
void xml_unlink(xmlNode* node) {
    xmlNode* parent = node->parent;
    if (node->left) node->left->right = node->right;
    else if (parent) parent->fchild = node->right;
    if (node->right) node->right->left = node->left;
    else if (parent) parent->lchild = node->left;
    node->left = node->right = node->parent = nullptr;
}

bool xml_same_text(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return strcmp(a, b) == 0;
}
