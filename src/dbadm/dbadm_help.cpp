// Help identifiers: the number the installer shows help for, written in
// decimal into the root (the option-set help) or into every option set (the
// help of each parameter group).
#include <cstdio>

#include "dbadm/dbadm.h"
#include "platform/text/snprintf.h"
#include "xml/xml.h"

namespace {

// The attribute of each kind, index kind - 1.
const char* const kHelpAttributes[] = {
    "OPTION_SET_HELP_ID",     "AUTHENTICATION_HELP_ID", "CONNECT_HELP_ID",      "CONFIGURATION_HELP_ID",
    "STORAGE_HELP_ID",        "RESOURCE_HELP_ID",       "STORAGE_FILE_HELP_ID", "PARAM_FILE_HELP_ID",
};

// Visitor of the option-set walk: sets the help attribute on one set.
struct HelpValue {
    const char* attribute;
    const char* value;
};
int put_help(xmlNode* set, void* data) {
    const HelpValue* help = static_cast<const HelpValue*>(data);
    return xmlSetAttribute(set, dbadmXmlContext, help->attribute, help->value) == 0 ? 0 : 1;
}

}  // namespace

int dbadmHelpIdPutValue(int kind, int help_id) {
    printf(">>dbadmHelpIdPutValue\n");
    dbadmCallFlags |= DBADM_CALLED_HELP_ID_PUT;
    int result = 1;
    if (kind >= DBADM_HELP_OPTION_SET && kind <= DBADM_HELP_PARAM_FILE) {
        const char* attribute = kHelpAttributes[kind - 1];
        char value[INT_TO_TEXT_SIZE];
        int_to_text(help_id, value);
        printf("\t%s = '%s'\n", attribute, value);
        if (kind == DBADM_HELP_OPTION_SET) {
            result = xmlSetAttribute(xmlIdRoot, dbadmXmlContext, attribute, value) == 0 ? 0 : 1;
        } else {
            HelpValue help = {attribute, value};
            result = dbadmOptionSetWalk(DBADM_OPTION_SET_ALL, DBADM_WALK_ADD, put_help, &help, 1);
        }
    } else {
        printf("\tUnknown help identifier kind %d\n", kind);
    }
    printf("<<dbadmHelpIdPutValue\n");
    return result;
}

int dbadmHelpIdError(void) {
    printf(">>dbadmHelpIdError\n");
    int result = dbadmMessagePut("1300", "5005");
    printf("<<dbadmHelpIdError\n");
    return result;
}
