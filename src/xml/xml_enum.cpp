// Enumeration elements and the searches that build them: all elements of a
// name in a subtree (xmlFindNodes) and the matches grouped by sibling run
// (xmlFindSetOfSiblingNodes). Entries "e0", "e1" ... hold node ids.
#include <cstdio>

#include "xml/xml_node_internal.h"
#include "xml/xml_search_internal.h"

namespace {

// Entry name "e<index>".
struct entry_name {
    // Room enough for any index: "e", up to 11 characters of a 32-bit number and the NUL make 13.
    char text[16];
    explicit entry_name(int32_t index) { snprintf(text, sizeof text, "e%d", index); }
};

xmlNode* new_enumeration(xmlNode* parent, xmlContext* context, const char* type) {
    xmlNode* e = NewElement(parent, context, "Enumeration");
    if (!e) return nullptr;
    xmlAttribute* a = NewAttribute(context, "TYPE", type);
    if (!a) {
        RemoveList(e, e, context);
        return nullptr;
    }
    // Set as the list head directly, which relies on the element just made having no attributes
    // yet.
    e->attr = a;
    return e;
}

// State of one search, passed down the recursion. A max_count of 0 means no limit; failed tells an
// aborted search from one that merely reached its limit.
struct by_name {
    xmlContext* context;
    xmlNode* result;
    const char* name;
    int32_t max_count;
    int32_t count;
    bool failed;
};

// Visits node and its descendants; false ends the search.
bool collect_by_name(const xmlNode* node, by_name* st) {
    // Tested on entry, so with max_count 2 the node visited after the second match ends the walk,
    // and the two entries stand as a good result.
    if (st->max_count && st->count >= st->max_count) return false;
    if (!xml_is_element(node)) return true;
    if (xml_same_text(node->text, st->name)) {
        // The running count doubles as the index, so entries number e0, e1 and on in document
        // order, a match before the matches inside it.
        if (AddEnumerationEntry(st->result, st->context, st->count, node->id) != 0) {
            st->failed = true;
            return false;
        }
        st->count++;
    }
    for (const xmlNode* c = node->fchild; c; c = c->right)
        if (!collect_by_name(c, st)) return false;
    return true;
}

// One group per sibling run with matches, the runs below at depth + 1.
bool collect_sibling_sets(const xmlNode* first, int32_t depth, by_name* st) {
    // Made at the first match, so a run without one leaves no empty group.
    xmlNode* group = nullptr;
    int32_t i = 0;
    for (const xmlNode* n = first; n; n = n->right) {
        if (!xml_is_element(n) || !xml_same_text(n->text, st->name)) continue;
        if (!group) {
            // Named by depth, not by run: searching b from a in a(b, b(b)) gives holder "e1" with
            // two entries and "e2" with one, count 3.
            xmlNode* holder = NewElement(st->result, st->context, entry_name(depth).text);
            group = holder ? new_enumeration(holder, st->context, "InMemory XmlNodeId") : nullptr;
            if (!group) return false;
        }
        // The index i restarts in each group, while st->count totals all groups.
        if (AddEnumerationEntry(group, st->context, i, n->id) != 0) return false;
        i++;
        st->count++;
    }
    // A second pass, so a run's own group precedes those below it; elements that did not match are
    // descended into as well.
    for (const xmlNode* n = first; n; n = n->right)
        if (xml_is_element(n) && n->fchild && !collect_sibling_sets(n->fchild, depth + 1, st)) return false;
    return true;
}

// The result of a collecting search: NULL (and deleted) when empty or failed.
xmlNode* finish(by_name* st, int32_t* count) {
    // The callers have already zeroed *count, so it stays 0 here.
    if (st->failed || st->count == 0) {
        RemoveList(st->result, st->result, st->context);
        return nullptr;
    }
    if (count) *count = st->count;
    return st->result;
}

}  // namespace

xmlNode* xml_enum_new(xmlContext* context, const char* type) { return new_enumeration(nullptr, context, type); }

int AddEnumerationEntry(xmlNode* enumeration, xmlContext* context, int32_t index, int32_t id) {
    xmlNode* entry = NewElement(enumeration, context, entry_name(index).text);
    if (!entry) return -1;
    char digits[16];
    snprintf(digits, sizeof digits, "%d", id);
    if (!NewData(entry, context, digits)) {
        // Takes the entry out again, so that none stays behind without its id.
        RemoveList(entry, entry, context);
        return -1;
    }
    return 0;
}

xmlNode* xmlFindNodes(xmlNode* node, xmlContext* context, const char* name, int32_t max_count, int32_t* count) {
    if (count) *count = 0;
    if (!xmlCheckNode(node, context, "xmlFindNodes") || !context || !name) return nullptr;
    by_name st{context, xml_enum_new(context, "InMemory XmlNodes"), name, max_count > 0 ? max_count : 0, 0, false};
    if (!st.result) return nullptr;
    // The return value is ignored because false may just mean the limit was reached; finish goes
    // by st.failed.
    collect_by_name(node, &st);
    return finish(&st, count);
}

// Covers node and its right siblings with all their descendants; siblings to the left are not
// visited.
xmlNode* xmlFindSetOfSiblingNodes(xmlNode* node, xmlContext* context, const char* name, int32_t* count) {
    if (count) *count = 0;
    if (!xmlCheckNode(node, context, "xmlFindSetOfSiblingNodes") || !context || !name) return nullptr;
    by_name st{context, xml_enum_new(context, "Enumeration"), name, 0, 0, false};
    if (!st.result) return nullptr;
    if (!collect_sibling_sets(node, 0, &st)) st.failed = true;
    return finish(&st, count);
}
