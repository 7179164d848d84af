// The driver's resource files below lib/defaults: db_resource with the rows
// of the driver resource table, and db_resource.jzdb with the result-set
// limit.
#include <cstdio>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_driver_files_int.h"
#include "dbadm/dbadm_resource_int.h"
#include "platform/res/res.h"

namespace {

// Stores the lines as lib/defaults/file; 0 or -1.
int store_defaults(const char* file, const std::string& text) {
    char path[DBADM_PATH_SIZE];
    if (dbadmDriverFilePath("defaults", file, path) != 0) return -1;
    return dbadmDriverFileStore(path, text, 0) == 0 ? 0 : -1;
}

}  // namespace

int dbadmResourceSave(void) {
    printf(">>dbadmResourceSave\n");
    const resource_desc* rows = dbadmResourceTable();
    std::string text;
    int result = 0;
    for (const resource_desc* row = rows; result == 0 && row < rows + DBADM_RESOURCE_ROWS - 1; ++row) {
        if (!dbadmResourceInUse(row)) continue;
        char value[DBADM_RESOURCE_TEXT];
        dbadmResourceValueText(row, value);
        result = dbadmDriverLineAdd(&text, {row->name, value}, DBADM_REST_LAST);
    }
    if (result == 0) result = store_defaults("db_resource", text);
    printf("<<dbadmResourceSave\n");
    return result;
}

int dbadmResourceRdsFullWrite(void) {
    printf(">>dbadmResourceRdsFullWrite\n");
    std::string text;
    dbadmDriverLineAdd(&text, {"rds_full", "100"}, DBADM_PLAIN_FIELDS);
    int result = store_defaults("db_resource.jzdb", text);
    printf("<<dbadmResourceRdsFullWrite\n");
    return result;
}
