// Removing parameters from option sets, and marking a parameter that failed
// validation by its kind.
#include <cstdio>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_param_int.h"
#include "xml/xml.h"

namespace {

// Deletes a parameter by element kind and name from the option sets a walk covers, and routes a
// failed validation to the setter for its kind. The config and storage deletes differ only in the
// element name they pass to dbadmParamDelete, which packs name and element into a param_delete for
// delete_in_set. dbadmValidationFailed is separate: it changes no option set itself but picks one
// of four setters by kind.
struct param_delete {
    const char* name;
    const char* element;
};

const char* shown(const char* text) { return text ? text : ""; }

int delete_in_set(xmlNode* set, void* data) {
    const param_delete& d = *static_cast<const param_delete*>(data);
    printf("\tSibling name '%s' matches target, value of '%s' is '%s'\n", shown(xmlGetName(set)), "NAME",
           shown(xmlGetAttribute(set, "NAME")));
    // A null name matches nothing, so the set counts as done with 0 and nothing is deleted.
    xmlNode* node = d.name ? dbadmGetChildNodeByAttributeValue(set, "NAME", d.element, d.name) : nullptr;
    if (!node) return 0;  // a set without the parameter is no failure
    // Traced before the deletion, because the VALUE text is read from the node that is about to
    // go.
    printf("\tDeleting parameter of type '%s' named '%s' with value '%s'\n", d.element, d.name,
           shown(xmlGetAttribute(node, "VALUE")));
    // First and last node of the list are the same, so exactly this one element is removed.
    if (xmlDeleteList(node, node, dbadmXmlContext) == 0) return 0;
    printf("\tDeletion of XML node failed\n");
    return 1;
}

}  // namespace

int dbadmParamDelete(const char* name, int option_set_number, const char* element) {
    printf(">>dbadmParamDelete\n");
    param_delete d = {name, element};
    int result = dbadmOptionSetWalk(option_set_number, DBADM_WALK_DELETE, delete_in_set, &d, 1);
    printf("<<dbadmParamDelete\n");
    return result;
}

int dbadmConfigParamDelete(int option_set_number, const char* name) {
    printf(">>dbadmConfigParamDelete\n");
    int result = dbadmParamDelete(name, option_set_number, DBADM_CONFIG_ELEMENT);
    printf("<<dbadmConfigParamDelete\n");
    return result;
}

int dbadmStorageParamDelete(int option_set_number, const char* name) {
    printf(">>dbadmStorageParamDelete\n");
    int result = dbadmParamDelete(name, option_set_number, DBADM_STORAGE_ELEMENT);
    printf("<<dbadmStorageParamDelete\n");
    return result;
}

int dbadmValidationFailed(const char* name, int kind, int index) {
    printf(">>dbadmValidationFailed\n");
    // Stays 1 for an unknown kind, so the caller sees a failure.
    int result = 1;
    switch (kind) {
        case DBADM_PARAM_CONNECT: result = dbadmSetConnectParamValid(name); break;
        case DBADM_PARAM_CONFIG: result = dbadmSetConfigParamValid(name); break;
        case DBADM_PARAM_AUTH: result = dbadmSetAuthParamValid(name); break;
        // Only storage needs the index: it selects one of the parameter's FILEINFO children.
        case DBADM_PARAM_STORAGE: result = dbadmSetStorageParamValid(name, index); break;
        default: printf("\tUnknown parameter kind %d\n", kind); break;
    }
    printf("<<dbadmValidationFailed\n");
    return result;
}
