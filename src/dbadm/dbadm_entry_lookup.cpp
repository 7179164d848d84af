// The lookup that every framework search by attribute goes through: a child
// element by the exact value of one attribute (a parameter by NAME, an
// option set by ID or CURRENT).
#include <cstring>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

xmlNode* dbadmGetChildNodeByAttributeValue(xmlNode* base, const char* attribute, const char* element,
                                           const char* value) {
    if (!base || !attribute || !element || !value) return nullptr;
    for (xmlNode* node = xmlFindFirst(base, element); node; node = xmlGetRSib(node)) {
        const char* name = xmlGetName(node);
        if (!name || strcmp(name, element) != 0 || xmlGetParent(node) != base) continue;
        const char* found = xmlGetAttribute(node, attribute);
        if (found && strcmp(found, value) == 0) return node;
    }
    return nullptr;
}
