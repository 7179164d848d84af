// Moving a run of siblings to a new place in its own context. Refused: a
// target inside the run (it would make a node its own ancestor) and a
// target of another context.
#include "xml/xml_node_internal.h"

namespace {

// Whether target lies in the subtree of one of the run's nodes.
bool run_contains_target(const xmlNode* first, const xmlNode* last, const xmlNode* target) {
    const xmlNode* n = target;
    while (n && n->parent != first->parent) n = n->parent;
    if (!n) return false;
    for (const xmlNode* r = first; r; r = r->right) {
        if (r == n) return true;
        if (r == last) break;
    }
    return false;
}

xmlNode* move_list(xmlNode* first, xmlNode* last, int mode, xmlNode* target, const char* operation) {
    if (!xmlCheckOptionalNode(first, nullptr, operation) || !xmlCheckOptionalNode(last, nullptr, operation) ||
        !xmlCheckOptionalNode(target, nullptr, operation))
        return nullptr;
    if (!xml_run_first(&first, last)) return nullptr;
    if (last && !xml_run_reaches(first, last)) return nullptr;
    last = xml_run_last(first, last);
    if (target) {
        if (xmlNodeContext(target) != xmlNodeContext(first)) {
            xml_trace_foreign(target);
            return nullptr;
        }
        if (run_contains_target(first, last, target)) return nullptr;
    }
    return PlaceList(first, last, mode, CutList, nullptr, target);
}

}  // namespace

xmlNode* xmlMoveList(xmlNode* first, xmlNode* last, int mode, xmlNode* target) {
    return move_list(first, last, mode, target, "xmlMoveList");
}

xmlNode* xmlMoveListLeft(xmlNode* first, xmlNode* last, xmlNode* target) {
    return move_list(first, last, XML_PLACE_LEFT, target, "xmlMoveListLeft");
}

xmlNode* xmlMoveListRight(xmlNode* first, xmlNode* last, xmlNode* target) {
    return move_list(first, last, XML_PLACE_RIGHT, target, "xmlMoveListRight");
}

xmlNode* xmlMoveListAfterLast(xmlNode* first, xmlNode* last, xmlNode* target) {
    return move_list(first, last, XML_PLACE_AFTER_LAST, target, "xmlMoveListAfterLast");
}

xmlNode* xmlMoveListDetach(xmlNode* first, xmlNode* last, xmlNode* target) {
    return move_list(first, last, XML_PLACE_DETACH, target, "xmlMoveListDetach");
}

xmlNode* xmlMoveListFirstChild(xmlNode* first, xmlNode* last, xmlNode* target) {
    return move_list(first, last, XML_PLACE_FIRST_CHILD, target, "xmlMoveListFirstChild");
}

xmlNode* xmlMoveListLastChild(xmlNode* first, xmlNode* last, xmlNode* target) {
    return move_list(first, last, XML_PLACE_LAST_CHILD, target, "xmlMoveListLastChild");
}
