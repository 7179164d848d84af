// Messages of a back end to the installer: the last failure in DB_ERROR's
// ERROR_CODE and ERROR_MESSAGE, and log records appended under DB_ERROR.
// Every message is also printed, so the console shows all of them.
#include <cstdio>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

enum { DBADM_MESSAGE_SEVERITY = 3 };

// How an absent text is printed.
const char* shown(const char* text) { return text ? text : "(null)"; }

// The first DB_ERROR under the root, or NULL after the fatal line.
xmlNode* find_db_error(void) {
    xmlNode* node = xmlIdRoot ? xmlFindFirst(xmlIdRoot, "DB_ERROR") : nullptr;
    if (!node) printf("Fatal error: Find on node '%s' failed\n", "DB_ERROR");
    return node;
}

}  // namespace

int dbadmMessagePut(const char* code, const char* message) {
    printf(">>dbadmMessagePut\n");
    xmlNode* error = find_db_error();
    int result = error ? 0 : 1;
    if (error && code && xmlSetAttribute(error, dbadmXmlContext, "ERROR_CODE", code) != 0) result = 1;
    if (error && message && xmlSetAttribute(error, dbadmXmlContext, "ERROR_MESSAGE", message) != 0) result = 1;
    printf("<<dbadmMessagePut\n");
    if (error)
        printf("Severity: %d\nError code: %s\nError message: %s\n", DBADM_MESSAGE_SEVERITY, shown(code),
               shown(message));
    return result;
}

int dbadmMessageLog(const char* text, int severity) {
    printf(">>dbadmMessageLog\n");
    xmlNode* error = find_db_error();
    int result = error ? 0 : 1;
    if (error && text && !xmlNewDataElement(error, dbadmXmlContext, "ERROR_LOG_RECORD", text)) result = 1;
    printf("<<dbadmMessageLog\n");
    if (error) printf("Severity: %d\nError log: %s\n", severity, shown(text));
    return result;
}
