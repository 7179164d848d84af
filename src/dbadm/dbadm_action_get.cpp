// dbadmActionGet: the next action named by the document's ACTION element.
// The first attribute names it; a recognised attribute is deleted, an
// unknown one stays and ends the run.
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

// The action names in the order they are compared.
struct ActionName {
    const char* name;
    int code;
};
const ActionName kActions[] = {
    {"DBADM_DATABASE_CHECK", DBADM_ACTION_CHECK},
    {"DBADM_DATABASE_VALIDATE", DBADM_ACTION_VALIDATE},
    {"DBADM_DATABASE_VALIDATE_CONF", DBADM_ACTION_VALIDATE_CONF},
    {"DBADM_DATABASE_VALIDATE_STORAGE", DBADM_ACTION_VALIDATE_STORAGE},
    {"DBADM_DATABASE_ADD", DBADM_ACTION_ADD},
    {"DBADM_DATABASE_UNINSTALL", DBADM_ACTION_UNINSTALL},
    {"DBADM_DATABASE_LOAD_START", DBADM_ACTION_LOAD_START},
    {"DBADM_DATABASE_COMPLETE", DBADM_ACTION_COMPLETE},
};

int done(int code) {
    printf("<<dbadmActionGet\n");
    dbadmAction = code;
    return code;
}

}  // namespace

int dbadmActionGet(void) {
    printf(">>dbadmActionGet\n");
    xmlNode* action = xmlIdRoot ? xmlFindFirst(xmlIdRoot, "ACTION") : nullptr;
    if (!action) {
        printf("Find on node '%s' failed\n", "ACTION");
        return done(DBADM_ACTION_NONE);
    }
    char name[XML_NAME_BUFFER];
    if (xmlGetAttributeNameValue(action, name) != 0) {
        printf("\tFind attribute in node ACTION failed\n");
        return done(DBADM_ACTION_NONE);
    }
    int code = DBADM_ACTION_NONE;
    for (const ActionName& a : kActions)
        if (strcmp(name, a.name) == 0) {
            code = a.code;
            break;
        }
    if (code == DBADM_ACTION_NONE) {
        printf("ACTION attribute '%s' does not match any known actions\n", name);
        return done(DBADM_ACTION_NONE);
    }
    printf("\tAction '%s' found\n", name);
    printf("<<dbadmActionGet\n");
    if (xmlDeleteAttribute(action, name) != 0) code = DBADM_ACTION_NONE;
    dbadmAction = code;
    return code;
}
