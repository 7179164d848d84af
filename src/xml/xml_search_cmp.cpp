// Comparison of two node runs: kinds, names, attributes, texts and
// children, to a depth limit, either depth first or level by level.
#include "xml/xml_node_internal.h"

namespace {

bool same_attributes(const xmlNode* a, const xmlNode* b) {
    const xmlAttribute* x = FirstAttribute(a);
    const xmlAttribute* y = FirstAttribute(b);
    for (; x && y; x = x->next, y = y->next)
        if (!xml_same_text(x->name, y->name) || !xml_same_text(x->value, y->value)) return false;
    return !x && !y;
}

// 0 equal, 1 different.
int list_compare(const xmlNode* f1, const xmlNode* l1, const xmlNode* f2, const xmlNode* l2, int32_t depth,
                 int flags) {
    bool by_level = (flags & XML_CMP_BY_LEVEL) != 0;
    const xmlNode* a = f1;
    const xmlNode* b = f2;
    for (;;) {
        if (!a || !b) {
            if (a || b) return 1;
            break;
        }
        if (a->kind != b->kind) return 1;
        if (xml_is_element(a)) {
            if (!xml_same_text(a->text, b->text)) return 1;
            if (!(flags & XML_CMP_NO_ATTRIBUTES) && !same_attributes(a, b)) return 1;
            if (!by_level && depth > 1 && list_compare(a->fchild, nullptr, b->fchild, nullptr, depth - 1, flags))
                return 1;
        } else if (!(flags & XML_CMP_NO_TEXT) && !xml_same_text(a->text, b->text)) {
            return 1;
        }
        // A run ends at its last node or at the end of its siblings.
        bool end1 = a == l1 || !a->right, end2 = b == l2 || !b->right;
        if (end1 != end2) return 1;
        if (end1) break;
        a = a->right;
        b = b->right;
    }
    if (by_level && depth >= 2) {
        // The level is equal: now the children of each pair.
        for (a = f1, b = f2; a && b; a = a == l1 ? nullptr : a->right, b = b == l2 ? nullptr : b->right)
            if (xml_is_element(a) && list_compare(a->fchild, nullptr, b->fchild, nullptr, depth - 1, flags)) return 1;
    }
    return 0;
}

}  // namespace

int xmlListCmp(xmlNode* first1, xmlNode* last1, xmlNode* first2, xmlNode* last2, int32_t depth, int flags) {
    const char* op = "xmlListCmp";
    if (!xmlCheckOptionalNode(first1, nullptr, op) || !xmlCheckOptionalNode(last1, nullptr, op) ||
        !xmlCheckOptionalNode(first2, nullptr, op) || !xmlCheckOptionalNode(last2, nullptr, op))
        return -1;
    if (!xml_run_first(&first1, last1) || !xml_run_first(&first2, last2)) return -1;
    return list_compare(first1, last1, first2, last2, depth > 0 ? depth : 99999, flags);
}
