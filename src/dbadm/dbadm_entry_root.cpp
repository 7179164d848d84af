// Attributes of the document's root element, RDBMS_INSTALLATION.
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

// Ends a root-attribute operation's trace; 0 when it succeeded, else 1.
int finish(const char* operation, bool ok, const char* name, const char* value, const char* failure) {
    if (ok)
        printf("\t%s = '%s'\n", name, value);
    else
        printf("\t%s '%s'\n", failure, name ? name : "(null)");
    printf("<<%s\n", operation);
    return ok ? 0 : 1;
}

}  // namespace

int dbadmAttributeGet(const char* name, char* buffer) {
    printf(">>dbadmAttributeGet\n");
    // Emptied before anything can fail: a null name skips the lookup, and the caller still finds
    // an empty string instead of old bytes.
    if (buffer) buffer[0] = '\0';
    // The size is passed on, not measured, so the caller's buffer must hold DBADM_VALUE_SIZE
    // bytes.
    bool ok = name && buffer && xmlGetAttributeValue(xmlIdRoot, name, buffer, DBADM_VALUE_SIZE) == 0;
    return finish("dbadmAttributeGet", ok, name, buffer, "No attribute");
}

int dbadmAttributeSet(const char* name, const char* value) {
    printf(">>dbadmAttributeSet\n");
    // A null value is refused here, while dbadmParamWrite stores it as empty text. finish prints
    // the value only on success, so the null never reaches printf.
    bool ok = name && value && xmlSetAttribute(xmlIdRoot, dbadmXmlContext, name, value) == 0;
    return finish("dbadmAttributeSet", ok, name, value, "Cannot set attribute");
}

int dbadmMultibyteInstall(void) {
    printf(">>dbadmMultibyteInstall\n");
    char value[DBADM_VALUE_SIZE];
    // The result is a yes/no answer, not a status: a missing attribute and any text other than
    // exactly "1" both give 0.
    int multibyte = xmlGetAttributeValue(xmlIdRoot, "MULTI_BYTE", value, sizeof value) == 0 &&
                    strcmp(value, "1") == 0;
    printf("\tMulti-byte installation: %s\n", multibyte ? "yes" : "no");
    printf("<<dbadmMultibyteInstall\n");
    return multibyte;
}
