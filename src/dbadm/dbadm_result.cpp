// Result attributes of the root that a back end writes: the database
// product, the driver string, the storage file's path and the two flags.
#include <cstdio>

#include "dbadm/dbadm.h"
#include "platform/text/snprintf.h"

namespace {

// Sets a root attribute inside the operation's trace; 1 for an absent text.
int put_root(const char* operation, const char* attribute, const char* value) {
    printf(">>%s\n", operation);
    int result = value ? dbadmAttributeSet(attribute, value) : 1;
    if (!value) printf("\tNo value for '%s'\n", attribute);
    printf("<<%s\n", operation);
    return result;
}

const char* flag_text(int flag) { return flag == 1 ? "TRUE" : "FALSE"; }

}  // namespace

int dbadmRdbmsPutValue(const char* text) { return put_root("dbadmRdbmsPutValue", "RDBMS", text); }

int dbadmDriverStringPutValue(const char* text) {
    dbadmCallFlags |= DBADM_CALLED_DRIVER_STRING_PUT;
    return put_root("dbadmDriverStringPutValue", "TABLE_DEF", text);
}

int dbadmStorageFilePutValue(void) {
    dbadmCallFlags |= DBADM_CALLED_STORAGE_FILE_PUT;
    char root[DBADM_VALUE_SIZE];
    // The root's own text joined with '/', whatever separators it holds.
    char path[DBADM_VALUE_SIZE + 32];
    const char* value = nullptr;
    if (dbadmAttributeGet("QHV", root) == 0 &&
        al_snprintf(path, sizeof path, "%s/%s/%s/%s", root, "lib", "informix", "inf_storage_param") >= 0)
        value = path;
    return put_root("dbadmStorageFilePutValue", "STORAGE_FILE_NAME", value);
}

int dbadmDatabaseExists(int flag) {
    return put_root("dbadmDatabaseExists", "DATABASE_EXISTS", flag_text(flag));
}

int dbadmDatabaseValidateConf(int flag) {
    return put_root("dbadmDatabaseValidateConf", "DATABASE_VALIDATE_CONF", flag_text(flag));
}
