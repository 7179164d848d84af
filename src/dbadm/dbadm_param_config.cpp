// Configuration parameters: server settings with a current value, a
// default, limits, a type and, for the two list types, values to choose
// from. Adding reuses the element of the same name.
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_param_int.h"
#include "xml/xml.h"

namespace {

// TYPE texts by type number - 1.
const char* const type_texts[] = {"YENO", "CHAR", "INT", "UINT", "DROPDOWN", "DROPDOWNLIST"};

bool is_list_type(int type) { return type == DBADM_CONFIG_DROPDOWN || type == DBADM_CONFIG_DROPDOWNLIST; }

// Everything one add writes, worked out once and then applied unchanged to each addressed set. The
// strings are borrowed. Only name and list may still be null when the walk starts; the other texts
// have passed through text() or are constants.
struct config_add {
    const char* current;
    const char* name;
    const char* dflt;
    const char* minimum;      // "" for the list types
    const char* maximum;
    const char* const* list;  // the list types only; may be NULL
    const char* advanced;
    const char* type;
    const char* value;        // current, else the default
    const char* fixed;        // FIXEDVALUE
};

int add_to_set(xmlNode* set, void* data) {
    const config_add& a = *static_cast<const config_add*>(data);
    // An element that already has this name is reused, so a repeated add overwrites the attributes
    // below. VALID is not among them and keeps the value it had.
    xmlNode* node = dbadmParamObtain(set, DBADM_CONFIG_ELEMENT, a.name);
    if (!node || dbadmParamWrite(node, {{"VALUE", a.value},
                                        {"FIXEDVALUE", a.fixed},
                                        {"CURRENTVALUE", a.current},
                                        {"DEFAULTVALUE", a.dflt},
                                        {"MINIMUM", a.minimum},
                                        {"MAXIMUM", a.maximum},
                                        {"TYPE", a.type}}) != 0)
        return 1;
    // The list ends at a null pointer or at an empty string, whichever comes first: {"A", "B", ""}
    // gives two DROPDOWN children. A null list gives none.
    for (const char* const* entry = a.list; entry && *entry && **entry; ++entry)
        if (dbadmParamAddValueChild(node, "DROPDOWN", *entry) != 0) return 1;
    return dbadmParamWrite(node, {{"ADVANCED", a.advanced}});
}

// Lets the code below dereference and compare optional texts without null checks. The name is
// deliberately not passed through it when stored, so that dbadmParamNew can still refuse a null
// one.
const char* text(const char* t) { return t ? t : ""; }

// The add of every entry: minimum is a text for the typed entries, list the
// values of the list types.
int config_param_add(const char* operation, const char* current, int option_set_number, const char* name,
                     const char* dflt, const char* minimum, const char* const* list, const char* maximum,
                     int advanced, int type) {
    printf(">>%s\n", operation);
    int result = 1;
    // This check keeps the index type - 1 inside type_texts. A new type needs its text in that
    // table, in number order, and this upper bound moved with it.
    if (type < DBADM_CONFIG_YENO || type > DBADM_CONFIG_DROPDOWNLIST) {
        printf("\tUnknown type %d of configuration parameter '%s'\n", type, text(name));
    } else {
        // Only an advanced of exactly 1 gives TRUE; any other number, such as 2 or -1, gives
        // FALSE.
        config_add a = {text(current), name, text(dflt), "", text(maximum), nullptr,
                        advanced == 1 ? "TRUE" : "FALSE", type_texts[type - 1], nullptr, nullptr};
        // Only one of the two is used. For a list type minimum stays "", and for the others list
        // stays null, whatever the caller passed.
        if (is_list_type(type))
            a.list = list;
        else
            a.minimum = text(minimum);
        // With current "" and default "100", VALUE becomes "100" while CURRENTVALUE is still
        // written as "".
        a.value = *a.current ? a.current : a.dflt;
        // Fixed means that both limits, the current value and the default are the same non-empty
        // text. Four times "8" gives TRUE; a maximum of "08" gives FALSE, since texts are
        // compared, not numbers. An empty current value also gives FALSE, and so does a list type,
        // whose minimum is "".
        bool fixed = *a.minimum && *a.maximum && strcmp(a.minimum, a.maximum) == 0 &&
                     strcmp(a.minimum, a.current) == 0 && strcmp(a.minimum, a.dflt) == 0;
        a.fixed = fixed ? "TRUE" : "FALSE";
        // Stops at the first set that fails, without undoing the sets already written.
        result = dbadmOptionSetWalk(option_set_number, DBADM_WALK_ADD, add_to_set, &a, 0);
    }
    printf("<<%s\n", operation);
    return result;
}

}  // namespace

int dbadmConfigParamAdd(const char* current, int option_set_number, const char* name, const char* dflt,
                        const char* minimum, const char* maximum, int advanced, int type) {
    // Passes no list, so a list type given here gets no DROPDOWN children and its minimum is
    // dropped.
    return config_param_add("dbadmConfigParamAdd", current, option_set_number, name, dflt, minimum, nullptr,
                            maximum, advanced, type);
}

int dbadmConfigParamDropdownAdd(const char* current, int option_set_number, const char* name, const char* dflt,
                                const char* const* list, const char* maximum, int advanced) {
    // The type is fixed by the entry, so the null minimum is never looked at.
    return config_param_add("dbadmConfigParamDropdownAdd", current, option_set_number, name, dflt, nullptr, list,
                            maximum, advanced, DBADM_CONFIG_DROPDOWN);
}

int dbadmConfigParamDropdownListAdd(const char* current, int option_set_number, const char* name,
                                    const char* dflt, const char* const* list, const char* maximum,
                                    int advanced) {
    return config_param_add("dbadmConfigParamDropdownListAdd", current, option_set_number, name, dflt, nullptr,
                            list, maximum, advanced, DBADM_CONFIG_DROPDOWNLIST);
}

int dbadmConfigParamGet(const char* name, char* value, char* current, char* dflt, char* minimum, char* maximum) {
    printf(">>dbadmConfigParamGet\n");
    xmlNode* node = dbadmParamFind(dbadmParamActiveSet(), DBADM_CONFIG_ELEMENT, name);
    // VALUE is required and its buffer must not be null; the four outputs below may be null and
    // are then skipped.
    int result = !node || dbadmParamRead(node, "VALUE", value) != 0;
    const struct {
        const char* attribute;
        char* out;
    } optional[] = {{"CURRENTVALUE", current}, {"DEFAULTVALUE", dflt}, {"MINIMUM", minimum}, {"MAXIMUM", maximum}};
    // The first missing attribute ends the reading. Without DEFAULTVALUE, for example, dflt comes
    // back empty, and minimum and maximum keep what the caller had in them.
    for (const auto& o : optional)
        if (!result && o.out) result = dbadmParamRead(node, o.attribute, o.out);
    printf("<<dbadmConfigParamGet\n");
    return result;
}

// Sets VALID to FALSE, as dbadmSetAuthParamValid does; a later add under the same name does not
// set it back.
int dbadmSetConfigParamValid(const char* name) {
    return dbadmParamInvalidate("dbadmSetConfigParamValid", DBADM_CONFIG_ELEMENT, name);
}
