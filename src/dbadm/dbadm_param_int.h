// Pieces shared by the parameter operations: the active set, finding and
// making parameter elements, and reading and writing their attributes.
#pragma once

#include <initializer_list>

struct xmlNode;

// Element names of the four kinds of parameter.
#define DBADM_AUTH_ELEMENT "AUTHENTICATION_PARAMETER"
#define DBADM_CONNECT_ELEMENT "CONNECT_PARAMETER"
#define DBADM_CONFIG_ELEMENT "CONFIGURATION_PARAMETER"
#define DBADM_STORAGE_ELEMENT "STORAGE_PARAMETER"

// One attribute to write: its name and value (NULL counts as empty).
struct dbadmParamAttribute {
    const char* name;
    const char* value;
};

// xmlIdOsActive; without it the process ends with DBADM_EXIT_ACTIVE_UNSET.
xmlNode* dbadmParamActiveSet(void);
// The parameter element of that kind and NAME among the set's children, or
// NULL (traced).
xmlNode* dbadmParamFind(xmlNode* set, const char* element, const char* name);
// A new parameter element appended to the set, with VALID "TRUE" and NAME
// first; NULL when it could not be made (traced).
xmlNode* dbadmParamNew(xmlNode* set, const char* element, const char* name);
// The parameter of that NAME, or a new one as dbadmParamNew makes it.
xmlNode* dbadmParamObtain(xmlNode* set, const char* element, const char* name);
// Writes the attributes in order (replacing values in place); 0, or 1 when
// one could not be written (traced).
int dbadmParamWrite(xmlNode* node, std::initializer_list<dbadmParamAttribute> attributes);
// A child element of that name with its one VALUE attribute; 0 or 1.
int dbadmParamAddValueChild(xmlNode* parent, const char* element, const char* value);
// Copies an attribute into buffer (DBADM_VALUE_SIZE bytes, at most 1024
// characters kept); 0, or 1 when missing (traced).
int dbadmParamRead(const xmlNode* node, const char* attribute, char* buffer);
// Sets VALID "FALSE" on the active set's parameter of that kind and name,
// between the ">>"/"<<" lines of operation; 0 or 1.
int dbadmParamInvalidate(const char* operation, const char* element, const char* name);
