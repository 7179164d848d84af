// Reading the records of inf_config.dat and exposing its class B records
// as configuration parameters. Fields are separated by '|' (an empty field
// does not count); a field that a line lacks keeps the previous line's.
#include <cstdlib>
#include <cstring>

#include "dbadm_informix/inf_add.h"

namespace {

// The record's type number, or 0 when it is not one of 1 to 6.
int record_type(const infConfigRecord* record) {
    const char* text = record->field[INF_FIELD_TYPE];
    char* end = nullptr;
    long type = strtol(text, &end, 10);
    if (end == text || *end || type < DBADM_CONFIG_YENO || type > DBADM_CONFIG_DROPDOWNLIST) return 0;
    return static_cast<int>(type);
}

}  // namespace

int infConfigParamsExpose(int option_set_number, int count) {
    const char* path = infConfigFilePath();
    FILE* file = path ? fopen(path, "r") : nullptr;
    if (!file) {
        infMessagePut("Error in opening Config Data file", 5209);
        return 1;
    }
    infConfigRecord record = {};
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        if (infConfigRecordRead(file, &record) != 0) {
            infMessagePut("Error in Parsing Config Data File record", 5209);
            result = 1;
            break;
        }
        if (!infConfigRecordIs(&record, "B")) continue;
        int type = record_type(&record);
        if (type == 0 || dbadmConfigParamAdd("", option_set_number, record.field[INF_FIELD_NAME],
                                             record.field[INF_FIELD_VALUE], "", "", 1, type) != 0)
            result = 1;
    }
    fclose(file);
    return result;
}
