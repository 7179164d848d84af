// Database creation's use of inf_config.dat: the installer's tape choices
// and database and log modes from the class B records, and the class A
// records set on the server as onconfig parameters.
#include <cstring>

#include "dbadm_informix/inf_add.h"

namespace {

const char OPEN_ERROR[] = "Error in opening Config User-Data file";
const char PARSE_ERROR[] = "Error in Parsing Config Data File record";

// Opens the file and counts its complete lines; NULL (posted) when it
// cannot be opened.
FILE* config_open(int* count) {
    const char* path = infConfigFilePath();
    FILE* file = path ? fopen(path, "r") : nullptr;
    if (!file) return infMessagePut(OPEN_ERROR, 5209), nullptr;
    *count = infConfigLineCount(file);
    fclose(file);
    file = *count >= 0 ? fopen(path, "r") : nullptr;
    if (!file) infMessagePut(OPEN_ERROR, 5209);
    return file;
}

int set_parameter(const infConnection* conn, const char* name, const char* value, const char* error) {
    infOnwStatus status = {};
    onw_set_parameter(conn, name, value, &status);
    if (status.status != 0) return infMessagePut(error, 5210), 1;
    return 0;
}

// Sets TAPEDEV or LTAPEDEV when the installer changed it; notes the modes.
int class_b(const infConnection* conn, const char* name, infDatabaseModes* modes) {
    char value[DBADM_VALUE_SIZE], current[DBADM_VALUE_SIZE], dflt[DBADM_VALUE_SIZE];
    char minimum[DBADM_VALUE_SIZE], maximum[DBADM_VALUE_SIZE];
    if (dbadmConfigParamGet(name, value, current, dflt, minimum, maximum) != 0)
        return infMessagePut("Error in getting config param value", 5009), 1;
    const char* server_name = strcmp(name, "ttqiv.inf.tapedev") == 0    ? "TAPEDEV"
                              : strcmp(name, "ttqiv.inf.ltapedev") == 0 ? "LTAPEDEV"
                                                                        : nullptr;
    if (server_name && strcmp(value, current) != 0 &&
        set_parameter(conn, server_name, value, "Error in Adding onconfig Param") != 0)
        return 1;
    if (strcmp(name, "ttqiv.inf.dbasetype") == 0) modes->ansi = strcmp(value, "FALSE") == 0;
    if (strcmp(name, "ttqiv.inf.logtype") == 0) modes->buffered = strcmp(value, "FALSE") != 0;
    return 0;
}

// Calls visit on each record of the given class, in file order, until one
// fails; 0 or 1 (posted).
int records_walk(const char* klass, int (*visit)(const infConfigRecord*, void*), void* data) {
    int count = 0;
    FILE* file = config_open(&count);
    if (!file) return 1;
    infConfigRecord record = {};
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        if (infConfigRecordRead(file, &record) != 0) {
            infMessagePut(PARSE_ERROR, 5209);
            result = 1;
            break;
        }
        if (infConfigRecordIs(&record, klass)) result = visit(&record, data);
    }
    fclose(file);
    return result;
}

struct class_b_visit {
    const infConnection* conn;
    infDatabaseModes* modes;
};

}  // namespace

int infConfigClassBApply(const infConnection* conn, infDatabaseModes* modes) {
    *modes = {};
    class_b_visit visit = {conn, modes};
    int result = records_walk(
        "B",
        [](const infConfigRecord* record, void* data) {
            auto* v = static_cast<class_b_visit*>(data);
            return class_b(v->conn, record->field[INF_FIELD_NAME], v->modes);
        },
        &visit);
    if (modes->ansi) modes->buffered = 0;
    return result;
}

int infConfigParamsApply(const infConnection* conn) {
    return records_walk(
        "A",
        [](const infConfigRecord* record, void* data) {
            return set_parameter(static_cast<const infConnection*>(data), record->field[INF_FIELD_NAME],
                                 record->field[INF_FIELD_VALUE], "Error in Changing onconfig Param");
        },
        const_cast<infConnection*>(conn));
}
