// Storage parameters: dbspaces with their sizes and, in FILEINFO children
// that the installer supplies, the files that hold them.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_param_int.h"
#include "xml/xml.h"

namespace {

// Keeps storage parameters and the FILEINFO children that describe their files. Add, put and clear
// each pack their arguments into a small struct and let dbadmOptionSetWalk call the matching
// function for a set; add must come before put or clear, which fail where the parameter is absent.
// Get and the validity setter work on the active set instead, both starting from first_file. Sizes
// are kept as decimal text and turned back into int on reading.
enum { SIZE_TEXT = 16 };  // a SIZE is read into 16 bytes

struct storage_add {
    const char* name;
    // Sixteen bytes hold any 32-bit int as text: "-2147483648" needs 12 with its terminator.
    char dflt[16];
    char minimum[16];
    char maximum[16];
};

int add_to_set(xmlNode* set, void* data) {
    const storage_add& a = *static_cast<const storage_add*>(data);
    xmlNode* node = dbadmParamObtain(set, DBADM_STORAGE_ELEMENT, a.name);
    // An existing parameter is reused and these values are replaced, so adding a name again resets
    // its sizes. VALID is not in the list and keeps its earlier value on a reused element.
    return !node || dbadmParamWrite(node, {{"DEFAULTVALUE", ""},
                                           {"FIXEDVALUE", "FALSE"},
                                           {"DEFAULTSIZE", a.dflt},
                                           {"FIXEDSIZE", "FALSE"},
                                           {"MINIMUMSIZE", a.minimum},
                                           {"MAXIMUMSIZE", a.maximum},
                                           {"MAXNAMES", "1"}});
}

struct storage_put {
    const char* value;
    const char* name;
    char size[16];
    const char* protect;
};

int put_to_set(xmlNode* set, void* data) {
    const storage_put& p = *static_cast<const storage_put*>(data);
    xmlNode* node = dbadmParamFind(set, DBADM_STORAGE_ELEMENT, p.name);
    if (!node) return 1;
    // The VALUE identifies a file within the parameter. Putting the same value first with size 100
    // and then with size 200 leaves one FILEINFO with SIZE 200. A null value skips the search and
    // makes a new element, whose VALUE is written as empty.
    xmlNode* file = p.value ? dbadmGetChildNodeByAttributeValue(node, "VALUE", "FILEINFO", p.value) : nullptr;
    if (!file) file = xmlNewElement(node, dbadmXmlContext, "FILEINFO");
    if (!file) {
        printf("\tCreation of node 'FILEINFO' failed\n");
        return 1;
    }
    return dbadmParamWrite(file, {{"VALID", "TRUE"}, {"VALUE", p.value}, {"SIZE", p.size}, {"PROTECTED", p.protect}});
}

struct storage_clear {
    const char* name;
    const char* protect;  // the PROTECTED text of the files to remove
};

bool is_element(const xmlNode* node, const char* name) {
    const char* n = xmlGetType(node) == XML_TYPE_ELEMENT ? xmlGetName(node) : nullptr;
    return n && strcmp(n, name) == 0;
}

int clear_in_set(xmlNode* set, void* data) {
    const storage_clear& c = *static_cast<const storage_clear*>(data);
    xmlNode* node = dbadmParamFind(set, DBADM_STORAGE_ELEMENT, c.name);
    if (!node) return 1;
    int result = 0;
    for (xmlNode* child = xmlGetFChild(node); child;) {
        // Taken before the deletion below, since a deleted child can no longer lead to its
        // sibling.
        xmlNode* next = xmlGetRSib(child);
        const char* protect = is_element(child, "FILEINFO") ? xmlGetAttribute(child, "PROTECTED") : nullptr;
        // Only an exact match of the text is removed; a FILEINFO without a PROTECTED attribute
        // stays.
        if (protect && strcmp(protect, c.protect) == 0) {
            const char* value = xmlGetAttribute(child, "VALUE");
            printf("\tClear '%s'\n", value ? value : "");
            if (xmlDeleteList(child, child, dbadmXmlContext) != 0) {
                printf("\tDeletion of XML node failed\n");
                // A failed deletion is remembered, but the remaining files are still handled.
                result = 1;
            }
        }
        child = next;
    }
    return result;
}

// The first FILEINFO of the active set's storage parameter, or NULL (traced).
xmlNode* first_file(const char* name) {
    xmlNode* node = dbadmParamFind(dbadmParamActiveSet(), DBADM_STORAGE_ELEMENT, name);
    xmlNode* file = node ? xmlFindFirst(node, "FILEINFO") : nullptr;
    // Only the missing file is reported here; dbadmParamFind has already traced a missing
    // parameter.
    if (node && !file) printf("\tNo first FILEINFO node found\n");
    return file;
}

// A SIZE text as a decimal number: 0 when it does not begin with one; 1
// for a number outside the int range.
int size_value(const char* text, int* size) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // The int limits matter where long is wider than int: "3000000000" then fits a long but is
    // refused here, and size is left unchanged. "12KB" gives 12 and "abc" gives 0.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        printf("\tSIZE '%s' is out of range\n", text);
        return 1;
    }
    *size = end == text ? 0 : static_cast<int>(value);
    return 0;
}

}  // namespace

int dbadmStorageParamAdd(int option_set_number, const char* name, int default_size, int minimum_size,
                         int maximum_size) {
    printf(">>dbadmStorageParamAdd\n");
    storage_add a;
    a.name = name;
    snprintf(a.dflt, sizeof a.dflt, "%d", default_size);
    snprintf(a.minimum, sizeof a.minimum, "%d", minimum_size);
    snprintf(a.maximum, sizeof a.maximum, "%d", maximum_size);
    int result = dbadmOptionSetWalk(option_set_number, DBADM_WALK_ADD, add_to_set, &a, 0);
    printf("<<dbadmStorageParamAdd\n");
    return result;
}

int dbadmStorageParamPut(const char* value, int option_set_number, const char* name, int size, int protect) {
    printf(">>dbadmStorageParamPut\n");
    storage_put p;
    p.value = value;
    p.name = name;
    snprintf(p.size, sizeof p.size, "%d", size);
    p.protect = protect ? "TRUE" : "FALSE";
    int result = dbadmOptionSetWalk(option_set_number, DBADM_WALK_PUT, put_to_set, &p, 0);
    printf("<<dbadmStorageParamPut\n");
    return result;
}

int dbadmStorageParamClear(const char* name, int option_set_number, int protect) {
    printf(">>dbadmStorageParamClear\n");
    storage_clear c = {name, protect ? "TRUE" : "FALSE"};
    int result = dbadmOptionSetWalk(option_set_number, DBADM_WALK_CLEAR, clear_in_set, &c, 0);
    printf("<<dbadmStorageParamClear\n");
    return result;
}

int dbadmStorageParamGet(int* size, const char* name, char* value) {
    printf(">>dbadmStorageParamGet\n");
    xmlNode* file = first_file(name);
    int result = !file || dbadmParamRead(file, "VALUE", value) != 0;
    // A caller that wants only the path passes a null size. With a size, a missing or out-of-range
    // SIZE gives 1 although value has already been filled.
    if (!result && size) {
        char text[SIZE_TEXT];
        result = xmlGetAttributeValue(file, "SIZE", text, sizeof text) != 0;
        if (result)
            printf("\tNo attribute 'SIZE'\n");
        else
            result = size_value(text, size);
    }
    printf("<<dbadmStorageParamGet\n");
    return result;
}

int dbadmSetStorageParamValid(const char* name, int index) {
    printf(">>dbadmSetStorageParamValid\n");
    xmlNode* file = first_file(name);
    // The index counts FILEINFO elements from 0 and skips other siblings. With children FILEINFO,
    // other, FILEINFO, FILEINFO and index 2, the steps go to 1 at the third child and 2 at the
    // fourth, which is the one marked.
    for (int step = 0; file && step < index;) {
        file = xmlGetRSib(file);
        if (is_element(file, "FILEINFO")) ++step;
    }
    // A negative index never enters the loop and would leave file at the first FILEINFO, so it is
    // refused here before anything is written.
    int result = !file || index < 0 || dbadmParamWrite(file, {{"VALID", "FALSE"}}) != 0;
    printf("<<dbadmSetStorageParamValid, return value is: %s\n", result ? "FAIL" : "SUCCESS");
    return result;
}
