// The action operations: each runs its back-end step (dbadm_backend.h) and
// checks that the step called the result operations the framework relies
// on. A broken contract ends the process at once.
#include <cstdio>
#include <cstdlib>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_backend.h"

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
    infLibraryInit(1);
    return leave("dbadmInitialize", 0);
}

int dbadmDiscovery(void) {
    enter("dbadmDiscovery");
    int result = infDiscovery();
    require_call(result, DBADM_CALLED_OPTION_SET_CREATE, "Discovery", "dbadmOptionSetCreate");
    require_call(result, DBADM_CALLED_HELP_ID_PUT, "Discovery", "dbadmHelpIdPutValue");
    return leave("dbadmDiscovery", result);
}

int dbadmValidateConnect(int option_set_number) {
    enter("dbadmValidateConnect");
    printf("\tOption Set '%d'\n", option_set_number);
    int result = infValidateConnect(option_set_number);
    // The driver's resource file is written whether or not the check passed.
    if (dbadmResourceRdsFullWrite() != 0) result = 1;
    return leave("dbadmValidateConnect", result);
}

int dbadmValidateConf(void) {
    enter("dbadmValidateConf");
    return leave("dbadmValidateConf", 1);
}

int dbadmValidateInput(void) {
    return checked_step("dbadmValidateInput", infValidateInput, DBADM_CALLED_DRIVER_STRING_PUT, "ValidateInput",
                        "dbadmDriverStringPutValue");
}

int dbadmGenerateStorage(void) {
    return checked_step("dbadmGenerateStorage", infGenerateStorage, DBADM_CALLED_STORAGE_FILE_PUT,
                        "GenerateStorage", "dbadmStorageFilePutValue");
}

int dbadmValidateStorage(void) {
    enter("dbadmValidateStorage");
    return leave("dbadmValidateStorage", 0);
}

int dbadmDatabaseAdd(void) {
    enter("dbadmDatabaseAdd");
    return leave("dbadmDatabaseAdd", infDatabaseAdd());
}

int dbadmDatabaseRemove(void) {
    enter("dbadmDatabaseRemove");
    return leave("dbadmDatabaseRemove", infDatabaseRemove());
}

int dbadmDatabaseLoadStart(void) {
    enter("dbadmDatabaseLoadStart");
    return leave("dbadmDatabaseLoadStart", 0);
}

int dbadmDatabaseLoadComplete(void) {
    enter("dbadmDatabaseLoadComplete");
    return leave("dbadmDatabaseLoadComplete", 0);
}
