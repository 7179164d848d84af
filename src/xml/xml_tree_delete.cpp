// Deleting runs of siblings with their whole subtrees: attributes, texts
// and nodes go back to the context.
#include <cassert>

#include "xml/xml_node_internal.h"

// Frees first to last, or to the end of the siblings if last is NULL, and returns the node behind
// the run. Links of nodes outside the run are left alone, so a caller whose run is still linked
// must mend them.
xmlNode* DeleteList(xmlNode* first, xmlNode* last, xmlContext* context) {
    for (xmlNode* n = first; n;) {
        // Read before FreeNode, after which n must not be touched.
        xmlNode* next = n->right;
        bool end = n == last;
        if (xml_is_element(n)) {
            xml_free_attributes(n, context);
            if (n->fchild) DeleteList(n->fchild, nullptr, context);
        }
        StringRelease(n->text, context);
        TraceNodeAccess(n, context, "DeleteList");
        FreeNode(n, context);
        if (end) return next;
        n = next;
    }
    return nullptr;
}

// For siblings A, B, C, D, removing B to C makes A and D neighbours. If the whole list goes, the
// parent's fchild and lchild both become NULL.
int RemoveList(xmlNode* first, xmlNode* last, xmlContext* context) {
    if (!xml_run_first(&first, last)) return -1;
    xmlNode* parent = first->parent;
    xmlNode* left = first->left;
    xmlNode* after = DeleteList(first, last, context);
    if (left) left->right = after;
    else if (parent) parent->fchild = after;
    if (after) after->left = left;
    else if (parent) parent->lchild = left;
    return 0;
}

int xmlDeleteList(xmlNode* first, xmlNode* last, xmlContext* context) {
    if (!first && !last) return -1;
    if (first && !xml_check_owned(first, context, "xmlDeleteList")) return -1;
    if (last && !xml_check_owned(last, context, "xmlDeleteList")) return -1;
    if (!xml_run_first(&first, last)) return -1;
    if (last && !xml_run_reaches(first, last)) return -1;
    return RemoveList(first, last, context);
}
