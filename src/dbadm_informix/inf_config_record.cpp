// Reading one record of inf_config.dat: fields separated by '|' (an empty
// field does not count), every line read with at most 255 characters.
#include <cstring>

#include "dbadm_informix/inf_add.h"

int infConfigRecordRead(FILE* file, infConfigRecord* record) {
    char line[INF_RECORD_SIZE];
    if (!fgets(line, sizeof line, file)) return -1;
    char* end = strchr(line, '\n');
    if (!end) return -1;
    *end = '\0';
    if (end > line && end[-1] == '\r') end[-1] = '\0';
    char* save = nullptr;
    int n = 0;
    for (char* token = strtok_r(line, "|", &save); token && n < INF_RECORD_FIELDS;
         token = strtok_r(nullptr, "|", &save), ++n)
        memcpy(record->field[n], token, strlen(token) + 1);
    return n > 0 ? 0 : -1;
}

int infConfigRecordIs(const infConfigRecord* record, const char* klass) {
    return strcmp(record->field[INF_FIELD_KIND], "C") == 0 && strcmp(record->field[INF_FIELD_CLASS], klass) == 0;
}
