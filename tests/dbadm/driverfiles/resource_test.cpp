// The driver resource table and the resource files below lib/defaults. The
// table is set up once per process (and renames the process for logging),
// so each test runs its steps in a child and reports them on stderr.
#include <cstdio>
#include <string>

#include "platform/res/res.h"
#include "root_fixture.h"
#include "support/child.h"

namespace {

class ResourceTest : public dt::RootTest {
protected:
    // Runs body in a child named for logging in file mode below the root.
    zt::ChildResult child(const std::function<void()>& body) {
        root.write("log/.keep", "");
        return zt::run_in_child(body, {"QHV=" + root.path(), "QHV_USER=zelk", "USE_LOGFILE=1",
                                       "QHV_LOG=" + root.file("log")});
    }
};

// What a step reports: its result and the file's content.
void report(const char* step, int result, const std::string& file) {
    fprintf(stderr, "%s=%d[%s]\n", step, result, zt::TempDir::read(file).c_str());
}

TEST_F(ResourceTest, TableStartsEmptyAndSavesItsRowsInOrder) {
    const std::string file = root.file("lib/defaults/db_resource");
    root.write("lib/defaults/db_resource", "left:from an earlier run\n");
    zt::ChildResult r = child([&] {
        report("save", dbadmResourceSave(), file);
        report("lock", dbadmResourceLockTimeoutSet(), file);
        report("again", dbadmResourceLockTimeoutSet(), file);
        char value[DBADM_VALUE_SIZE] = "x";
        fprintf(stderr, "get=%d[%s]\n", dbadmResourceGet("infenv_lock_timeout", value), value);
        fprintf(stderr, "missing=%d[%s]\n", dbadmResourceGet("rds_full", value), value);
        resource_desc* row = dbadmResourceFind("infenv_lock_timeout");
        fprintf(stderr, "row=%s,%d\n", row ? row->name : "none", row ? row->flags & RES_TYPE_MASK : 0);
        fprintf(stderr, "take=%d[%s]\n", dbadmResourceGetFree("infenv_lock_timeout", value), value);
        fprintf(stderr, "gone=%d\n", dbadmResourceFind("infenv_lock_timeout") == nullptr);
        report("empty", dbadmResourceSave(), file);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err,
              "save=0[]\n"
              "lock=0[infenv_lock_timeout:60\n]\n"
              "again=0[infenv_lock_timeout:60\n]\n"
              "get=0[60]\n"
              "missing=1[]\n"
              "row=infenv_lock_timeout,64\n"
              "take=0[60]\n"
              "gone=1\n"
              "empty=0[]\n");
}

TEST_F(ResourceTest, ResultSetLimitFileOnAFreshRoot) {
    zt::ChildResult r = child([&] {
        report("rds", dbadmResourceRdsFullWrite(), root.file("lib/defaults/db_resource.jzdb"));
    });
    EXPECT_EQ(r.err, "rds=0[rds_full:100\n]\n") << r.out;
    EXPECT_EQ(names("lib"), std::vector<std::string>{"defaults"});
}

TEST_F(ResourceTest, SaveFailsWithoutAnInstallationDirectory) {
    use_root(root.file("missing"));
    zt::ChildResult r = child([&] {
        fprintf(stderr, "lock=%d rds=%d\n", dbadmResourceLockTimeoutSet(), dbadmResourceRdsFullWrite());
    });
    EXPECT_EQ(r.err, "lock=-1 rds=-1\n") << r.out;
}

}  // namespace
