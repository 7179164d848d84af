// Connection parameters: server, host, port, paths and locales, plain or
// with a list of values to choose from.
#include <cstdio>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_param_int.h"
#include "xml/xml.h"

namespace {

// Adds connection parameters to option sets, and reads or invalidates them in the active set. Both
// add operations end in one dbadmOptionSetWalk, which hands add_to_set a connect_add through its
// untyped data pointer. That struct lives on the stack of _dbadmConnectParamAdd, so its pointers
// must stay valid until the walk returns. Reading and invalidating find the element by name and
// don't walk the sets.
struct connect_add {
    const char* value;
    const char* const* list;  // NULL for a plain parameter
    const char* name;
};

int add_to_set(xmlNode* set, void* data) {
    const connect_add& a = *static_cast<const connect_add*>(data);
    xmlNode* node = dbadmParamNew(set, DBADM_CONNECT_ELEMENT, a.name);
    if (!node || dbadmParamWrite(node, {{"VALUE", a.value}, {"FIXEDVALUE", "FALSE"}}) != 0) return 1;
    // The list ends at a null pointer or at an empty string: {"a", "b", "", "c"} gives two
    // DROPDOWN children. A null list gives none.
    for (const char* const* entry = a.list; entry && *entry && **entry; ++entry)
        if (dbadmParamAddValueChild(node, "DROPDOWN", *entry) != 0) return 1;
    return 0;
}

}  // namespace

int _dbadmConnectParamAdd(const char* value, const char* const* list, int option_set_number, const char* name,
                          int kind) {
    printf(">>_dbadmConnectParamAdd\n");
    int result = 1;
    if (kind == DBADM_CONNECT_PLAIN || kind == DBADM_CONNECT_DROPDOWN) {
        // A list passed with the plain kind is dropped here.
        connect_add a = {value, kind == DBADM_CONNECT_DROPDOWN ? list : nullptr, name};
        result = dbadmOptionSetWalk(option_set_number, DBADM_WALK_ADD, add_to_set, &a, 0);
    } else {
        printf("\tUnknown kind %d of connect parameter '%s'\n", kind, name ? name : "");
    }
    printf("<<_dbadmConnectParamAdd\n");
    return result;
}

int dbadmConnectParamAdd(const char* value, const char* name) {
    printf(">>dbadmConnectParamAdd\n");
    int result = _dbadmConnectParamAdd(value, nullptr, DBADM_OPTION_SET_ALL, name, DBADM_CONNECT_PLAIN);
    printf("<<dbadmConnectParamAdd\n");
    return result;
}

int dbadmConnectParamGet(const char* name, char* value) {
    printf(">>dbadmConnectParamGet\n");
    xmlNode* node = dbadmParamFind(dbadmParamActiveSet(), DBADM_CONNECT_ELEMENT, name);
    // A parameter that is not found gives 1 and leaves value untouched.
    int result = !node || dbadmParamRead(node, "VALUE", value) != 0;
    printf("<<dbadmConnectParamGet\n");
    return result;
}

int dbadmSetConnectParamValid(const char* name) {
    return dbadmParamInvalidate("dbadmSetConnectParamValid", DBADM_CONNECT_ELEMENT, name);
}
