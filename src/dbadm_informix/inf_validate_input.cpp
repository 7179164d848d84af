// Input validation: the driver string from the server, its directory and
// the locales.
#include <cstring>

#include "dbadm/dbadm_backend.h"
#include "dbadm_informix/inf.h"
#include "platform/text/snprintf.h"

namespace {

enum { INF_DRIVER_STRING_SIZE = 4 * DBADM_VALUE_SIZE + 64 };

// Reads a connection parameter into value; a value that would add or split
// entries of the driver string (a ',' or '=') is refused like a failed
// read. 0 or 1 (posted).
int driver_value_get(const char* name, char* value, const char* error) {
    if (dbadmConnectParamGet(name, value) != 0 || strpbrk(value, ",=")) {
        infMessagePut(error, 5008);
        return 1;
    }
    return 0;
}

// Appends ",<name>=<value>" when value is not empty.
void append_setting(char* text, const char* name, const char* value) {
    if (!*value) return;
    size_t used = strlen(text);
    al_snprintf(text + used, INF_DRIVER_STRING_SIZE - used, ",%s=%s", name, value);
}

}  // namespace

int infValidateInput(void) {
    char server[DBADM_VALUE_SIZE];
    char infdir[DBADM_VALUE_SIZE];
    char dbloc[DBADM_VALUE_SIZE];
    char clloc[DBADM_VALUE_SIZE];
    if (dbadmConnectParamGet("ttqiv.inf.infsvr", server) != 0 || !infIdentifierValid(server)) {
        infMessagePut("Error in Getting Informix Server", 5008);
        return 1;
    }
    if (driver_value_get("ttqiv.inf.infdir", infdir, "Error in Getting Informix Path") != 0) return 1;
    char text[INF_DRIVER_STRING_SIZE];
    al_snprintf(text, sizeof text, "INFORMIXDIR=%s,INFORMIXSERVER=%s", infdir, server);
    if (driver_value_get("ttqiv.inf.dbloc", dbloc, "Error in Getting DB_LOCALE") != 0 ||
        driver_value_get("ttqiv.inf.clloc", clloc, "Error in Getting CLIENT_LOCALE") != 0)
        return 1;
    append_setting(text, "DB_LOCALE", dbloc);
    append_setting(text, "CLIENT_LOCALE", clloc);
    if (dbadmDriverStringPutValue(text) != 0) {
        infMessagePut("Error in Putting Informix Driver string Value", 5006);
        return 1;
    }
    return 0;
}
