// Reading the records of inf_config.dat and exposing its class B records
// as configuration parameters. Fields are separated by '|' (an empty field
// does not count); a field that a line lacks keeps the previous line's.
#include <cstdlib>
#include <cstring>

#include "dbadm/informix/inf.h"

namespace {

enum { CONFIG_LINE_SIZE = 256, CONFIG_FIELDS = 7 };
enum { FIELD_KIND, FIELD_NAME, FIELD_VALUE, FIELD_CLASS, FIELD_N1, FIELD_N2, FIELD_TYPE };

struct config_record {
    char field[CONFIG_FIELDS][CONFIG_LINE_SIZE];
};

// Reads the next line into record; 0, or -1 for a missing, over-long or
// empty line.
int record_read(FILE* file, config_record* record) {
    char line[CONFIG_LINE_SIZE];
    if (!fgets(line, sizeof line, file)) return -1;
    char* end = strchr(line, '\n');
    if (!end) return -1;  // longer than a record line may be
    *end = '\0';
    if (end > line && end[-1] == '\r') end[-1] = '\0';
    char* save = nullptr;
    int n = 0;
    for (char* token = strtok_r(line, "|", &save); token && n < CONFIG_FIELDS;
         token = strtok_r(nullptr, "|", &save), ++n)
        memcpy(record->field[n], token, strlen(token) + 1);
    return n > 0 ? 0 : -1;
}

// The record's type number, or 0 when it is not one of 1 to 6.
int record_type(const config_record* record) {
    const char* text = record->field[FIELD_TYPE];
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
    config_record record = {};
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        if (record_read(file, &record) != 0) {
            infMessagePut("Error in Parsing Config Data File record", 5209);
            result = 1;
            break;
        }
        if (strcmp(record.field[FIELD_KIND], "C") != 0 || strcmp(record.field[FIELD_CLASS], "B") != 0) continue;
        int type = record_type(&record);
        if (type == 0 || dbadmConfigParamAdd("", option_set_number, record.field[FIELD_NAME],
                                             record.field[FIELD_VALUE], "", "", 1, type) != 0)
            result = 1;
    }
    fclose(file);
    return result;
}
