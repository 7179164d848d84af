// The action operations against a scripted back end: each passes the back
// end's result on, and a back end that succeeds without calling the result
// operations the framework relies on ends the process with exit code 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_backend.h"
#include "support/child.h"

namespace {

// What the scripted back end does in every step: the bits it sets in
// dbadmCallFlags and the result it returns.
int32_t script_bits = 0;
int script_result = 0;

int step() {
    dbadmCallFlags |= script_bits;
    return script_result;
}

int init(int) { return 0; }
int connect(int) { return step(); }
// Put in when the program starts, as the tool's start-up puts its back end.
const bool registered = (dbadm_backend = {init, step, connect, step, step, step, step}, true);

TEST(DbadmContract, MissingCallsEndTheProcess) {
    struct Case {
        int (*operation)(void);
        int32_t bits;
        int result;
        int exit_code;
        std::string last_output;  // the end of what was printed
    } cases[] = {
        {dbadmDiscovery, 0, 0, 1, "Implementation error for action 'Discovery':\n\tNo call to dbadmOptionSetCreate()"},
        {dbadmDiscovery, DBADM_CALLED_HELP_ID_PUT, 0, 1,
         "Implementation error for action 'Discovery':\n\tNo call to dbadmOptionSetCreate()"},
        {dbadmDiscovery, DBADM_CALLED_OPTION_SET_CREATE, 0, 1,
         "Implementation error for action 'Discovery':\n\tNo call to dbadmHelpIdPutValue()"},
        {dbadmDiscovery, DBADM_CALLED_OPTION_SET_CREATE | DBADM_CALLED_HELP_ID_PUT, 0, 0, "<<dbadmDiscovery\n"},
        {dbadmDiscovery, 0, 1, 0, "<<dbadmDiscovery\n"},  // a failed step is not checked
        {dbadmValidateInput, 0, 0, 1,
         "Implementation error for action 'ValidateInput':\n\tNo call to dbadmDriverStringPutValue()"},
        {dbadmValidateInput, DBADM_CALLED_DRIVER_STRING_PUT, 0, 0, "<<dbadmValidateInput\n"},
        {dbadmGenerateStorage, DBADM_CALLED_DRIVER_STRING_PUT, 0, 1,
         "Implementation error for action 'GenerateStorage':\n\tNo call to dbadmStorageFilePutValue()"},
        {dbadmGenerateStorage, DBADM_CALLED_STORAGE_FILE_PUT, 0, 0, "<<dbadmGenerateStorage\n"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child([&] {
            script_bits = c.bits;
            script_result = c.result;
            c.operation();
        });
        EXPECT_EQ(r.exit_code, c.exit_code) << c.last_output;
        EXPECT_TRUE(r.out.ends_with(c.last_output)) << r.out;
    }
}

TEST(DbadmContract, ResultsOfTheActionOperations) {
    struct Case {
        const char* name;
        std::function<int()> operation;
        int when_back_end_succeeds;
        int when_back_end_fails;
    } cases[] = {
        {"ValidateConf", dbadmValidateConf, 1, 1},
        {"ValidateStorage", dbadmValidateStorage, 0, 0},
        {"DatabaseAdd", dbadmDatabaseAdd, 0, 1},
        {"DatabaseRemove", dbadmDatabaseRemove, 0, 1},
        {"DatabaseLoadStart", dbadmDatabaseLoadStart, 0, 0},
        {"DatabaseLoadComplete", dbadmDatabaseLoadComplete, 0, 0},
        {"Initialize", dbadmInitialize, 0, 0},
    };
    for (const Case& c : cases) {
        script_result = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.operation(), c.when_back_end_succeeds) << c.name;
        script_result = 1;
        EXPECT_EQ(c.operation(), c.when_back_end_fails) << c.name;
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        std::string name = std::string("dbadm") + c.name;
        EXPECT_EQ(out.rfind(">>" + name + "\n<<" + name + "\n", 0), 0u) << out;
    }
    script_result = 0;
}

}  // namespace
