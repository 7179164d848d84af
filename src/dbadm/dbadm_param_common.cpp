// Shared steps of the parameter operations: the active option set, finding,
// making and invalidating parameter elements, reading and writing their
// attributes.
#include <cstdio>
#include <cstdlib>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_param_int.h"
#include "xml/xml.h"

// Ends the process instead of returning null, so callers use the result unchecked. xmlIdOsActive
// must therefore be set before a parameter operation on the active set runs.
xmlNode* dbadmParamActiveSet(void) {
    if (!xmlIdOsActive) {
        printf("\tFatal: Value of xmlIdOsActive not set!\n");
        fflush(stdout);
        exit(DBADM_EXIT_ACTIVE_UNSET);
    }
    return xmlIdOsActive;
}

xmlNode* dbadmParamFind(xmlNode* set, const char* element, const char* name) {
    // A null name counts as not found and never reaches the lookup.
    xmlNode* node = name ? dbadmGetChildNodeByAttributeValue(set, "NAME", element, name) : nullptr;
    if (!node) printf("\tNo %s named '%s'\n", element, name ? name : "");
    return node;
}

xmlNode* dbadmParamNew(xmlNode* set, const char* element, const char* name) {
    xmlNode* node = name ? xmlNewElement(set, dbadmXmlContext, element) : nullptr;
    // A null name fails here just like a failed creation, so no element without a name is made.
    // VALID starts as TRUE; dbadmParamInvalidate is what turns it to FALSE.
    if (!node || dbadmParamWrite(node, {{"VALID", "TRUE"}, {"NAME", name}}) != 0) {
        printf("\tCreation of node '%s' failed\n", element);
        return nullptr;
    }
    printf("\tAdded node '%s' with attribute '%s' having value '%s'\n", element, "NAME", name);
    return node;
}

xmlNode* dbadmParamObtain(xmlNode* set, const char* element, const char* name) {
    // dbadmParamNew refuses the null name and prints the failure.
    if (!name) return dbadmParamNew(set, element, name);
    // Looks the element up directly, not through dbadmParamFind, because a miss is normal here and
    // should not be traced as one.
    xmlNode* node = dbadmGetChildNodeByAttributeValue(set, "NAME", element, name);
    return node ? node : dbadmParamNew(set, element, name);
}

int dbadmParamWrite(xmlNode* node, std::initializer_list<dbadmParamAttribute> attributes) {
    for (const dbadmParamAttribute& a : attributes) {
        // A null value is stored as empty text. The first failure ends the loop: attributes
        // earlier in the list stay written, later ones are not tried.
        if (xmlSetAttribute(node, dbadmXmlContext, a.name, a.value ? a.value : "") != 0) {
            printf("\tSetting attribute '%s' failed\n", a.name);
            return 1;
        }
    }
    return 0;
}

int dbadmParamAddValueChild(xmlNode* parent, const char* element, const char* value) {
    xmlNode* child = xmlNewElement(parent, dbadmXmlContext, element);
    if (!child) {
        printf("\tCreation of node '%s' failed\n", element);
        return 1;
    }
    return dbadmParamWrite(child, {{"VALUE", value}});
}

int dbadmParamRead(const xmlNode* node, const char* attribute, char* buffer) {
    // The buffer must not be null and must hold DBADM_VALUE_SIZE bytes. On failure it is left
    // empty, so callers never print or compare old content.
    if (xmlGetAttributeValue(node, attribute, buffer, DBADM_VALUE_SIZE) != 0) {
        buffer[0] = '\0';
        printf("\tNo attribute '%s'\n", attribute);
        return 1;
    }
    return 0;
}

// Shared body of the public invalidating calls; operation is the name shown in the trace. Only the
// flag changes: the element and its other attributes stay in the document.
int dbadmParamInvalidate(const char* operation, const char* element, const char* name) {
    printf(">>%s\n", operation);
    xmlNode* node = dbadmParamFind(dbadmParamActiveSet(), element, name);
    int result = !node || dbadmParamWrite(node, {{"VALID", "FALSE"}});
    printf("<<%s\n", operation);
    return result;
}
