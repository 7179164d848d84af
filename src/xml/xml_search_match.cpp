// Matching a parsed pattern against a run of nodes: the first node reached
// (find mode) or every way through the chain listed in an Enumeration
// element (collect mode).
#include <cassert>

#include "xml/xml_node_internal.h"
#include "xml/xml_search_internal.h"

namespace {

// Follows a parsed chain of steps by backtracking: match_steps handles one step and calls itself
// with the rest of the chain for each node that step reaches, until hit receives the node where
// the chain ends. The shared match_state decides what a hit does: find mode stores the node and
// stops, collect mode adds an entry and searches on. A true result passes up through all levels as
// a stop signal, for a found node as for a failed entry, so the outcome is read from match_state.
struct match_state {
    bool collect;
    xmlNode* found;        // find mode: the match
    xmlNode* enumeration;  // collect mode: the result element
    xmlContext* context;
    int32_t count;
    bool failed;           // an entry could not be made
};

// true stops the whole search.
bool match_steps(xmlNode* first, xmlNode* last, const xmlPatternStep* step, match_state* st);

// Iterates a run: first to last, or to the end of the siblings.
inline xmlNode* run_next(const xmlNode* n, const xmlNode* last) { return n == last ? nullptr : n->right; }

bool passes(const xmlPatternStep* step, const xmlNode* n) { return xml_is_element(n) && ConditionMatches(step, n); }

bool search_descendants(xmlNode* first, xmlNode* last, const xmlPatternStep* step, match_state* st) {
    for (xmlNode* n = first; n; n = run_next(n, last)) {
        if (!xml_is_element(n)) continue;
        // The null end lets the next step start at n and run on over its right siblings.
        if (ConditionMatches(step, n) && match_steps(n, nullptr, step->next, st)) return true;
        if (n->fchild && search_descendants(n->fchild, nullptr, step, st)) return true;
    }
    return false;
}

// Tests a whole sibling list before any children, but then finishes one node's subtree before the
// next node's children. With A and B side by side, C under A, D under C and E under B, the order
// is A, B, C, D, E.
bool search_levels(xmlNode* first, xmlNode* last, const xmlPatternStep* step, match_state* st) {
    for (xmlNode* n = first; n; n = run_next(n, last))
        if (passes(step, n) && match_steps(n, nullptr, step->next, st)) return true;
    for (xmlNode* n = first; n; n = run_next(n, last))
        if (xml_is_element(n) && n->fchild && search_levels(n->fchild, nullptr, step, st)) return true;
    return false;
}

bool hit(xmlNode* node, match_state* st) {
    if (!st->collect) {
        st->found = node;
        return true;
    }
    // The count doubles as the index of the next entry, so the first is e0 and a failed entry uses
    // up no index.
    if (AddEnumerationEntry(st->enumeration, st->context, st->count, node->id) != 0) {
        st->failed = true;
        return true;
    }
    st->count++;
    return false;
}

bool match_steps(xmlNode* first, xmlNode* last, const xmlPatternStep* step, match_state* st) {
    // Must precede the test for the end of the chain, so that hit never receives a null node.
    if (!first) return false;
    if (!step) return hit(first, st);
    const xmlPatternStep* rest = step->next;
    switch (step->type) {
    case XML_STEP_RIGHT:
        // Each node of the run makes its own move: for siblings A, B, C with this as the last
        // step, A leads to B and B leads to C, and collect mode lists both.
        for (xmlNode* n = first; n; n = run_next(n, last))
            if (n->right && match_steps(n->right, nullptr, rest, st)) return true;
        return false;
    case XML_STEP_LEFT:
        for (xmlNode* n = first; n; n = run_next(n, last))
            if (n->left && match_steps(n->left, nullptr, rest, st)) return true;
        return false;
    case XML_STEP_FCHILD:
        // Looks at the first node of the run only, unlike the last-child step, which tries each
        // node.
        return xml_is_element(first) && first->fchild && match_steps(first->fchild, nullptr, rest, st);
    case XML_STEP_LCHILD:
        for (xmlNode* n = first; n; n = run_next(n, last))
            if (xml_is_element(n) && n->lchild && match_steps(n->lchild, nullptr, rest, st)) return true;
        return false;
    case XML_STEP_PARENT:
        // Siblings share a parent, so collect mode can list it repeatedly: a run of three children
        // ending the chain here gives three entries with the same id.
        for (xmlNode* n = first; n; n = run_next(n, last))
            if (n->parent && match_steps(n->parent, nullptr, rest, st)) return true;
        return false;
    case XML_STEP_CONDITION:
        for (xmlNode* n = first; n; n = run_next(n, last))
            if (passes(step, n) && match_steps(n, nullptr, rest, st)) return true;
        return false;
    case XML_STEP_DESCENDANTS: return search_descendants(first, last, step, st);
    case XML_STEP_LEVELS: return search_levels(first, last, step, st);
    case XML_STEP_ANCESTORS:
        // Starts with the node itself, not its parent, and ignores the end of the run.
        for (xmlNode* a = first; a; a = a->parent)
            if (passes(step, a) && match_steps(a, nullptr, rest, st)) return true;
        return false;
    default: assert(!"unknown step"); return false;
    }
}

xmlNode* find_first_match(xmlNode* first, xmlNode* last, const char* pattern) {
    xmlPattern parsed;
    // The null test has to come before ParsePattern, which asserts on a null text.
    if (!pattern || ParsePattern(pattern, &parsed) != 0) return nullptr;
    match_state st{false, nullptr, nullptr, nullptr, 0, false};
    match_steps(first, last, parsed.head, &st);
    return st.found;
}

xmlNode* find_match(xmlNode* first, xmlNode* last, xmlContext* context, const char* pattern) {
    // Made before the pattern is parsed, so a bad pattern yields an element without entries and
    // NULL is left for a result that could not be built.
    xmlNode* enumeration = xml_enum_new(context, "InMemory XmlNodes");
    if (!enumeration) return nullptr;
    xmlPattern parsed;
    if (!pattern || ParsePattern(pattern, &parsed) != 0) return enumeration;  // no entries
    match_state st{true, nullptr, enumeration, context, 0, false};
    match_steps(first, last, parsed.head, &st);
    // A partly filled result is removed, not returned, so the caller never mistakes it for a full
    // list.
    if (st.failed) {
        RemoveList(enumeration, enumeration, context);
        return nullptr;
    }
    return enumeration;
}

}  // namespace

xmlNode* xmlFindFirstMatch(xmlNode* node, const char* pattern) {
    if (!xmlCheckNode(node, nullptr, "xmlFindFirstMatch")) return nullptr;
    // Node as both ends bounds only the first step; moves such as "right" or "parent" can still
    // lead outside its subtree.
    return find_first_match(node, node, pattern);
}

xmlNode* xmlFindFirstMatchInList(xmlNode* first, xmlNode* last, const char* pattern) {
    if (!xmlCheckOptionalNode(first, nullptr, "xmlFindFirstMatchInList") ||
        !xmlCheckOptionalNode(last, nullptr, "xmlFindFirstMatchInList") || !xml_run_first(&first, last))
        return nullptr;
    return find_first_match(first, last, pattern);
}

xmlNode* xmlFindMatch(xmlNode* node, const char* pattern, xmlContext* context) {
    // Unlike the find calls, this one needs a context, because the result element is created in
    // it.
    if (!xmlCheckNode(node, context, "xmlFindMatch") || !context) return nullptr;
    return find_match(node, node, context, pattern);
}

xmlNode* xmlFindMatchInList(xmlNode* first, xmlNode* last, xmlContext* context, const char* pattern) {
    if (!xmlCheckOptionalNode(first, context, "xmlFindMatchInList") ||
        !xmlCheckOptionalNode(last, context, "xmlFindMatchInList") || !context || !xml_run_first(&first, last))
        return nullptr;
    return find_match(first, last, context, pattern);
}
