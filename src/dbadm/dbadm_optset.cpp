// Option sets: creating the two sets a back end offers, and finding the
// active set and its number.
#include <cstdio>
#include <cstdlib>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

// NAME of each set a back end may create.
const char* set_name(int number) {
    switch (number) {
        case DBADM_OPTION_SET_LOCAL: return "ttqiv.dba.local";
        case DBADM_OPTION_SET_REMOTE: return "ttqiv.dba.remote";
        default: return nullptr;
    }
}

// Help-identifier attributes, empty until dbadmHelpIdPutValue fills them.
const char* const help_attributes[] = {
    "AUTHENTICATION_HELP_ID", "CONNECT_HELP_ID",       "CONFIGURATION_HELP_ID", "STORAGE_HELP_ID",
    "RESOURCE_HELP_ID",       "STORAGE_FILE_HELP_ID", "PARAM_FILE_HELP_ID",
};

// An attribute's value for a trace line ("" when missing).
const char* shown(const xmlNode* node, const char* name) {
    const char* value = xmlGetAttribute(node, name);
    return value ? value : "";
}

}  // namespace

int dbadmOptionSetCreate(int option_set_number) {
    printf(">>dbadmOptionSetCreate\n");
    if (!xmlIdRoot) {
        printf("\tFatal: Value of xmlIdRoot not set!\n");
        fflush(stdout);
        exit(DBADM_EXIT_ROOT_UNSET);
    }
    dbadmCallFlags |= DBADM_CALLED_OPTION_SET_CREATE;
    int result = 1;
    const char* name = set_name(option_set_number);
    if (!name) {
        printf("\tNo Option Set number %d\n", option_set_number);
    } else if (xmlNode* set = xmlNewElement(xmlIdRoot, dbadmXmlContext, "OPTION_SET")) {
        char id[16];
        snprintf(id, sizeof id, "%d", option_set_number);
        result = xmlSetAttribute(set, dbadmXmlContext, "NAME", name) != 0 ||
                 xmlSetAttribute(set, dbadmXmlContext, "ID", id) != 0 ||
                 xmlSetAttribute(set, dbadmXmlContext, "CURRENT", "FALSE") != 0;
        for (const char* attribute : help_attributes)
            result |= xmlSetAttribute(set, dbadmXmlContext, attribute, "") != 0;
        printf("\tCreated Option Set '%s' with ID '%s'\n", name, id);
    } else {
        printf("\tCreation of node 'OPTION_SET' failed\n");
    }
    printf("<<dbadmOptionSetCreate\n");
    return result;
}

xmlNode* dbadmOptionSetGetActive(void) {
    printf(">>dbadmOptionSetGetActive\n");
    xmlNode* set = xmlIdRoot ? dbadmGetChildNodeByAttributeValue(xmlIdRoot, "CURRENT", "OPTION_SET", "TRUE")
                             : nullptr;
    if (set)
        printf("\tActive Option Set NAME '%s' ID '%s' CURRENT '%s'\n", shown(set, "NAME"), shown(set, "ID"),
               shown(set, "CURRENT"));
    else
        printf("\tNo Option Set has CURRENT 'TRUE'\n");
    printf("<<dbadmOptionSetGetActive\n");
    return set;
}

int dbadmOptionSetActiveId(int* number) {
    printf(">>dbadmOptionSetActiveId\n");
    // The number is read into an 8-byte buffer: at most 7 characters count.
    char id[8];
    int result = !xmlIdOsActive || xmlGetAttributeValue(xmlIdOsActive, "ID", id, sizeof id) != 0;
    if (result)
        printf("\tNo ID on the active Option Set\n");
    else
        *number = atoi(id);
    printf("<<dbadmOptionSetActiveId\n");
    return result;
}
