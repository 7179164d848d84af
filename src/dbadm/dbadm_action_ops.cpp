// The action operations: each runs its back-end step (dbadm_backend.h) and
// checks that the step called the result operations the framework relies
// on. A broken contract ends the process at once.
#include <cstdio>
#include <cstdlib>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_backend.h"

dbadm_backend_ops dbadm_backend = {};

namespace {

void enter(const char* name) { printf(">>%s\n", name); }

int leave(const char* name, int result) {
    printf("<<%s\n", name);
    return result ? 1 : 0;
}

// Ends the process when the step succeeded without setting bit; the message
// has no line end.
void require_call(int result, int32_t bit, const char* action, const char* operation) {
    if (result != 0 || (dbadmCallFlags & bit)) return;
    printf("Implementation error for action '%s':\n\tNo call to %s()", action, operation);
    fflush(stdout);
    exit(DBADM_EXIT_FAILED);
}

// A step of a program without a back end fails.
int no_backend(void) {
    printf("\tNo database back end in this program\n");
    return 1;
}

int (*step_of(int (*step)(void)))(void) { return step ? step : no_backend; }

// An action operation whose back-end step must have called one result
// operation when it succeeded.
int checked_step(const char* name, int (*step)(void), int32_t bit, const char* action, const char* operation) {
    enter(name);
    int result = step();
    require_call(result, bit, action, operation);
    return leave(name, result);
}

}  // namespace

int dbadmInitialize(void) {
    enter("dbadmInitialize");
    if (dbadm_backend.library_init) dbadm_backend.library_init(1);
    return leave("dbadmInitialize", 0);
}

int dbadmDiscovery(void) {
    enter("dbadmDiscovery");
    int result = step_of(dbadm_backend.discovery)();
    require_call(result, DBADM_CALLED_OPTION_SET_CREATE, "Discovery", "dbadmOptionSetCreate");
    require_call(result, DBADM_CALLED_HELP_ID_PUT, "Discovery", "dbadmHelpIdPutValue");
    return leave("dbadmDiscovery", result);
}

int dbadmValidateConnect(int option_set_number) {
    enter("dbadmValidateConnect");
    printf("\tOption Set '%d'\n", option_set_number);
    int result = dbadm_backend.validate_connect ? dbadm_backend.validate_connect(option_set_number) : no_backend();
    // The driver's resource file is written whether or not the check passed.
    if (dbadmResourceRdsFullWrite() != 0) result = 1;
    return leave("dbadmValidateConnect", result);
}

int dbadmValidateConf(void) {
    enter("dbadmValidateConf");
    return leave("dbadmValidateConf", 1);
}

int dbadmValidateInput(void) {
    return checked_step("dbadmValidateInput", step_of(dbadm_backend.validate_input), DBADM_CALLED_DRIVER_STRING_PUT, "ValidateInput",
                        "dbadmDriverStringPutValue");
}

int dbadmGenerateStorage(void) {
    return checked_step("dbadmGenerateStorage", step_of(dbadm_backend.generate_storage), DBADM_CALLED_STORAGE_FILE_PUT,
                        "GenerateStorage", "dbadmStorageFilePutValue");
}

int dbadmValidateStorage(void) {
    enter("dbadmValidateStorage");
    return leave("dbadmValidateStorage", 0);
}

int dbadmDatabaseAdd(void) {
    enter("dbadmDatabaseAdd");
    return leave("dbadmDatabaseAdd", step_of(dbadm_backend.database_add)());
}

int dbadmDatabaseRemove(void) {
    enter("dbadmDatabaseRemove");
    return leave("dbadmDatabaseRemove", step_of(dbadm_backend.database_remove)());
}

int dbadmDatabaseLoadStart(void) {
    enter("dbadmDatabaseLoadStart");
    return leave("dbadmDatabaseLoadStart", 0);
}

int dbadmDatabaseLoadComplete(void) {
    enter("dbadmDatabaseLoadComplete");
    return leave("dbadmDatabaseLoadComplete", 0);
}
