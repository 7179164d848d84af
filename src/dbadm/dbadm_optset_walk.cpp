// Walking the option sets that an operation addresses: number 1 is every
// set, any other number the one set whose ID it is.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

// The trace lines of each walk: every set, one set.
struct walk_lines {
    const char* all;
    const char* single;
};

const walk_lines lines[] = {
    {"\tAdd to all '%d' Option Sets\n", "\tAdd to a single Option Set\n"},           // DBADM_WALK_ADD
    {"\tPut to all '%d' Option Sets\n", "\tAdd to a single Option Set\n"},           // DBADM_WALK_PUT
    {"\tClear all '%d' Option Sets\n", "\tClear a single Option Set\n"},             // DBADM_WALK_CLEAR
    {"\tDelete from all '%d' Option Sets\n", "\tDelete from single Option Set\n"},   // DBADM_WALK_DELETE
};

bool is_option_set(const xmlNode* node) {
    const char* name = xmlGetType(node) == XML_TYPE_ELEMENT ? xmlGetName(node) : nullptr;
    return name && strcmp(name, "OPTION_SET") == 0;
}

}  // namespace

int dbadmOptionSetWalk(int option_set_number, int walk, dbadmOptionSetVisitor visit, void* data, int go_on) {
    assert(walk >= DBADM_WALK_ADD && walk <= DBADM_WALK_DELETE && visit);
    const walk_lines& trace = lines[walk];
    if (option_set_number != DBADM_OPTION_SET_ALL) {
        printf("%s", trace.single);
        char id[16];
        snprintf(id, sizeof id, "%d", option_set_number);
        xmlNode* set = xmlIdRoot ? dbadmGetChildNodeByAttributeValue(xmlIdRoot, "ID", "OPTION_SET", id) : nullptr;
        if (!set) {
            printf("Get Option Set failed\n");
            return 1;
        }
        return visit(set, data);
    }
    xmlNode* first = xmlIdRoot ? xmlFindFirst(xmlIdRoot, "OPTION_SET") : nullptr;
    if (!first) {
        printf("Get Option Set failed\n");
        return 1;
    }
    printf(trace.all, 1 + xmlGetRNumSib(first));
    int result = 0;
    for (xmlNode* node = first; node;) {
        xmlNode* next = xmlGetRSib(node);  // a visit may change the set, never its place
        if (is_option_set(node) && visit(node, data) != 0) {
            result = 1;
            if (!go_on) break;
        }
        node = next;
    }
    return result;
}
