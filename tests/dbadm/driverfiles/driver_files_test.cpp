// The driver configuration files below lib/informix: their bytes, their
// directories, their permissions, and what a failing write leaves.
#include <string>
#include <vector>

#include "root_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Runs the driver file writers against a root directory from the fixture and checks both the
// return code and what is then on disk. Paths given to read, exists, names and mode are relative
// to that root. Refused calls are followed by another look at the directory or file, since a
// failure must also leave the earlier state alone.
class DriverFilesTest : public dt::RootTest {};

// A stored password as the installer writes it: 32 characters.
const std::string kStored = "0123456789abcdef0123456789ABCDEF";

TEST_F(DriverFilesTest, StorageFileOnAFreshRootIsWrittenWholeAndRewrittenTheSame) {
    // With lib absent, the first write has to create the directories as well as the file.
    ASSERT_FALSE(exists("lib"));
    EXPECT_EQ(dbadmStorageParamFileWrite(), 0);
    const std::string expected = ot::fixture("inf_storage_param");
    EXPECT_EQ(read("lib/informix/inf_storage_param"), expected);
    // The second write must replace the content; appending would double it. The listing below also
    // shows that no helper file stays behind.
    EXPECT_EQ(dbadmStorageParamFileWrite(), 0);
    EXPECT_EQ(read("lib/informix/inf_storage_param"), expected);
    EXPECT_EQ(names("lib/informix"), Strings{"inf_storage_param"});
}

TEST_F(DriverFilesTest, DriverParamGroupsAndUsersFiles) {
    EXPECT_EQ(dbadmDriverParamFileWrite(), 0);
    EXPECT_EQ(read("lib/informix/inf_driver_param"), "*:*:T:group:0200:05\n*:*:I::0200:05\n");

    root.write("lib/informix/inf_users", "old:line\n");
    // The old file starts with wider permissions and a foreign line, so the checks below show that
    // a rewrite drops the content and tightens the mode to 0600.
    chmod(root.file("lib/informix/inf_users").c_str(), 0644);
    EXPECT_EQ(infGroupsFileWrite("zelkdb", kStored.c_str()), 0);
    EXPECT_EQ(infUsersFileWrite("zelk", "zelk", kStored.c_str(), "zelkdb"), 0);
    EXPECT_EQ(read("lib/informix/inf_groups"), "zelkdb:" + kStored + "\n");
    EXPECT_EQ(read("lib/informix/inf_users"), "zelk:zelk:" + kStored + ":zelkdb\n");
    EXPECT_EQ(mode("lib/informix/inf_groups"), 0600);
    EXPECT_EQ(mode("lib/informix/inf_users"), 0600);

    EXPECT_EQ(infUsersFileAppend("informix", "inf_users", "anna", "anna", kStored.c_str(), "zelkdb"), 0);
    // Here neither lib/other nor the file exists yet, so appending must create both, again with
    // mode 0600.
    EXPECT_EQ(infGroupsFileAppend("other", "groups", "g", "p"), 0);
    EXPECT_EQ(read("lib/informix/inf_users"),
              "zelk:zelk:" + kStored + ":zelkdb\nanna:anna:" + kStored + ":zelkdb\n");
    EXPECT_EQ(read("lib/other/groups"), "g:p\n");
    EXPECT_EQ(mode("lib/other/groups"), 0600);
}

TEST_F(DriverFilesTest, LineWriterCreatesThenAppends) {
    EXPECT_EQ(dbadmDriverFileWrite("*", "T:INITIAL 32", "wt+", "f", "*"), 0);
    // The last argument becomes the first field and the first argument the second: ttqdv060, 000,
    // then the rest, whose own colons are kept.
    EXPECT_EQ(dbadmDriverFileWrite("000", "T:x:y", "at+", "f", "ttqdv060"), 0);
    EXPECT_EQ(read("lib/informix/f"), "*:*:T:INITIAL 32\nttqdv060:000:T:x:y\n");
    EXPECT_EQ(dbadmDriverFileWrite("*", "x", "wt+", "f", "*"), 0);
    EXPECT_EQ(read("lib/informix/f"), "*:*:x\n");
    // An open mode of "rt" and a file name that climbs out of the directory are both refused.
    EXPECT_EQ(dbadmDriverFileWrite("*", "x", "rt", "f", "*"), -1);
    EXPECT_EQ(dbadmDriverFileWrite("*", "x", "wt+", "../f", "*"), -1);
}

TEST_F(DriverFilesTest, FieldsThatWouldBreakTheLineFailAndLeaveTheFile) {
    // An ASSERT, because each case below compares the file with this content.
    ASSERT_EQ(infUsersFileWrite("zelk", "zelk", kStored.c_str(), "zelkdb"), 0);
    const std::string before = read("lib/informix/inf_users");
    // The colon comes at index 33, behind the 32 stored characters and the x.
    const std::string colon_late = kStored + "x:y";
    struct Case {
        const char *user, *logon, *password, *group;
        int result;
    } cases[] = {
        {"ze:lk", "zelk", kStored.c_str(), "zelkdb", -1},
        {"zelk", "zelk", kStored.c_str(), "zelk\ndb", -1},
        {"zelk\r", "zelk", kStored.c_str(), "zelkdb", -1},
        {"zelk", "zelk", colon_late.c_str(), "zelkdb", -1},   // ':' after the 32 characters
        {"zelk", "zelk", "pass\nword", "zelkdb", -1},
        {"zelk", "zelk", nullptr, "zelkdb", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(infUsersFileWrite(c.user, c.logon, c.password, c.group), c.result);
        // Checked after each case, so a refused call that had already emptied or changed the file
        // would show up.
        EXPECT_EQ(read("lib/informix/inf_users"), before);
    }
    // A ':' among the first 32 characters belongs to the password.
    const std::string colon_early = "0123:56789abcdef0123456789ABCDEF";
    // The colon at index 4 is written through unchanged, and the line still ends after all 32
    // characters.
    EXPECT_EQ(infGroupsFileWrite("zelkdb", colon_early.c_str()), 0);
    EXPECT_EQ(read("lib/informix/inf_groups"), "zelkdb:" + colon_early + "\n");
    // A colon is refused in this field though the rest may hold one; in the rest it is the line
    // feed that fails.
    EXPECT_EQ(dbadmDriverFileWrite("a:b", "rest", "wt+", "f", "*"), -1);
    EXPECT_EQ(dbadmDriverFileWrite("*", "re\nst", "wt+", "f", "*"), -1);
    EXPECT_FALSE(exists("lib/informix/f"));
}

TEST_F(DriverFilesTest, TheRootMustBeAnExistingAbsoluteLocalDirectory) {
    const std::string missing = root.file("gone");
    // The third root is absolute but was never created; the last two contain an exclamation mark
    // and a ${HOME} reference.
    for (const std::string& qhv : {std::string(""), std::string("relative/root"), missing,
                                   root.path() + "/x!y", root.path() + "/${HOME}"}) {
        use_root(qhv);
        EXPECT_EQ(dbadmDriverDirEnsure("informix"), -1) << qhv;
        EXPECT_EQ(infGroupsFileWrite("g", "p"), -1) << qhv;
    }
    // None of the refused roots made the writers create anything below the real one, not even the
    // missing directory.
    EXPECT_EQ(names(""), Strings{});

    use_root(root.path());
    // A plain file named lib blocks the creation of lib/informix.
    root.write("lib", "a file, not a directory");
    EXPECT_EQ(dbadmDriverParamFileWrite(), -1);
}

TEST_F(DriverFilesTest, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
    root.write("lib/informix/inf_groups/keep", "x");  // a directory where the file goes
    EXPECT_EQ(infGroupsFileWrite("zelkdb", kStored.c_str()), -1);
    // Only the blocking directory is listed, so no temporary file is left after the failed
    // replace.
    EXPECT_EQ(names("lib/informix"), Strings{"inf_groups"});
    EXPECT_EQ(read("lib/informix/inf_groups/keep"), "x");

    root.write("lib/informix/inf_storage_param/keep", "x");
    // The storage writer reports this failure as -2, while the groups writer above returns -1.
    EXPECT_EQ(dbadmStorageParamFileWrite(), -2);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(names("lib/informix"), (Strings{"inf_groups", "inf_storage_param"}));
}

TEST_F(DriverFilesTest, ParamFileIsRefusedWhereAFileExists) {
    const std::string file = root.file("conf/params");
    const std::string other = root.file("other");
    EXPECT_EQ(dbadmParamFileWrite("DBSPACE i", other.c_str(), file.c_str(), "DBSPACE t"), 0);
    EXPECT_EQ(read("conf/params"), "*:*:T:DBSPACE t\n*:*:I:DBSPACE i\n");
    EXPECT_EQ(dbadmParamFileWrite("x", other.c_str(), file.c_str(), "y"), -1);
    root.write("other", "");
    // The target is new this time; the existing file at the other path is enough for a refusal,
    // even though it is empty.
    EXPECT_EQ(dbadmParamFileWrite("x", other.c_str(), root.file("conf/second").c_str(), "y"), -1);
    EXPECT_FALSE(exists("conf/second"));
}

}  // namespace
