// Search by element name: the depth-first pre-order walk that finds the
// first element-like node of an exact name.
#include "xml/xml_node_internal.h"

// Walks a run of siblings and tests each element before descending into its children, so an outer
// match wins over those inside it. Children are searched with a null end, which covers all of
// them. The public calls check their nodes first and then bound the walk.
xmlNode* FindFirst(xmlNode* node, xmlNode* end, const char* name) {
    for (xmlNode* n = node; n; n = n->right) {
        if (xml_is_element(n)) {
            if (xml_same_text(n->text, name)) return n;
            if (n->fchild) {
                xmlNode* found = FindFirst(n->fchild, nullptr, name);
                if (found) return found;
            }
        }
        if (n == end) break;
    }
    return nullptr;
}

xmlNode* xmlFindFirst(xmlNode* node, const char* name) {
    if (!xmlCheckNode(node, nullptr, "xmlFindFirst") || !name) return nullptr;
    // Node as both start and end keeps its right siblings out; the node itself can match.
    return FindFirst(node, node, name);
}

xmlNode* xmlFindFirstInList(xmlNode* first, xmlNode* last, const char* name) {
    if (!xmlCheckOptionalNode(first, nullptr, "xmlFindFirstInList") ||
        !xmlCheckOptionalNode(last, nullptr, "xmlFindFirstInList") || !name)
        return nullptr;
    if (!xml_run_first(&first, last)) return nullptr;
    return FindFirst(first, last, name);
}
