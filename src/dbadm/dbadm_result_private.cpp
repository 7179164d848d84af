// The back end's own attributes, kept between runs on the root's
// PRIVATE_ATTRIBUTES element.
#include <cstdio>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

// The first PRIVATE_ATTRIBUTES under the root, or NULL after the fatal line.
xmlNode* find_private(void) {
    // Without a loaded root there is nothing to search, and the case is reported like a missing
    // element.
    xmlNode* node = xmlIdRoot ? xmlFindFirst(xmlIdRoot, "PRIVATE_ATTRIBUTES") : nullptr;
    if (node)
        printf("\tFound node '%s'\n", "PRIVATE_ATTRIBUTES");
    else
        printf("Fatal error: Find on node '%s' failed\n", "PRIVATE_ATTRIBUTES");
    return node;
}

// Writes the closing trace line and passes the result through, so each operation can end in one
// return.
int leave(const char* operation, int result) {
    printf("<<%s\n", operation);
    return result;
}

}  // namespace

int dbadmPrivateAttributePut(const char* name, const char* value) {
    printf(">>dbadmPrivateAttributePut\n");
    xmlNode* node = find_private();
    // The null checks run first, so xmlSetAttribute is reached only with a node, a name and a
    // value.
    int result = node && name && value && xmlSetAttribute(node, dbadmXmlContext, name, value) == 0 ? 0 : 1;
    return leave("dbadmPrivateAttributePut", result);
}

int dbadmPrivateAttributeGet(const char* name, char* buffer) {
    printf(">>dbadmPrivateAttributeGet\n");
    // Emptied before the search, so a missing node or name leaves an empty text. The buffer must
    // have DBADM_VALUE_SIZE bytes.
    if (buffer) buffer[0] = '\0';
    xmlNode* node = find_private();
    int result = node && name && buffer && xmlGetAttributeValue(node, name, buffer, DBADM_VALUE_SIZE) == 0 ? 0 : 1;
    return leave("dbadmPrivateAttributeGet", result);
}

int dbadmPrivateAttributeDelete(const char* name) {
    printf(">>dbadmPrivateAttributeDelete\n");
    xmlNode* node = find_private();
    int result = 1;
    // Deleting an attribute that is not there is a failure: the result stays 1, unlike
    // dbadmParamDelete's treatment of an absent parameter.
    if (node && name && xmlGetAttribute(node, name)) {
        printf("\tFound attribute '%s'\n", name);
        result = xmlDeleteAttribute(node, name) == 0 ? 0 : 1;
    }
    return leave("dbadmPrivateAttributeDelete", result);
}
