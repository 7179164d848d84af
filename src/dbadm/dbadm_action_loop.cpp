// The action loop of the processing mode: each action of the document is
// announced and dispatched to its action operation.
#include <cstdio>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_main.h"

namespace {

// One action code, the name its dispatch line shows, and its operation.
struct Dispatch {
    int code;
    const char* name;
    int (*run)(int option_set_number);
};

const Dispatch kDispatch[] = {
    {DBADM_ACTION_CHECK, "ValidateConnect", dbadmValidateConnect},
    {DBADM_ACTION_VALIDATE_CONF, "ValidateConf", [](int) { return dbadmValidateConf(); }},
    // The storage generation follows a successful input validation.
    {DBADM_ACTION_VALIDATE, "ValidateInput",
     [](int) {
         int result = dbadmValidateInput();
         return result != 0 ? result : dbadmGenerateStorage();
     }},
    {DBADM_ACTION_VALIDATE_STORAGE, "ValidateStorage", [](int) { return dbadmValidateStorage(); }},
    {DBADM_ACTION_ADD, "DatabaseAdd", [](int) { return dbadmDatabaseAdd(); }},
    {DBADM_ACTION_UNINSTALL, "DatabaseRemove", [](int) { return dbadmDatabaseRemove(); }},
    {DBADM_ACTION_LOAD_START, "DatabaseLoadStart", [](int) { return dbadmDatabaseLoadStart(); }},
    {DBADM_ACTION_COMPLETE, "DatabaseLoadComplete", [](int) { return dbadmDatabaseLoadComplete(); }},
};

// Runs one recognised action; its result.
int dispatch(int code, int option_set_number) {
    for (const Dispatch& d : kDispatch)
        if (d.code == code) {
            printf("\tDispatching %s...\n", d.name);
            return d.run(option_set_number);
        }
    return 0;
}

}  // namespace

int dbadmActionLoop(int option_set_number) {
    for (;;) {
        int code = dbadmActionGet();
        if (code == DBADM_ACTION_NONE) return 0;
        int result = dispatch(code, option_set_number);
        if (result != 0) return result;
    }
}
