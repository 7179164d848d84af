// Path texts (absolute test, separators, file and directory parts,
// normalisation) and mkdir_p.
#include "platform/path/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host/last_error.h"
#include "support/tempdir.h"

namespace {

// Checks the functions that take paths apart as text, and then mkdir_p on real directories below a
// temporary one. The text functions accept '/' and '\' alike. Failures show as a null pointer or
// -1, with the reason in errno and, where it is checked, in al_last_error; text() makes a null
// result comparable as "(null)". These tests run in the test process itself, so a changed current
// directory has to be put back.
std::string text(const char* s) { return s ? s : "(null)"; }

TEST(PathText, AbsoluteAndDriveTests) {
    struct Case {
        const char* path;
        int absolute;
        bool drive;
    } cases[] = {
        {"/a", 1, false},   {"\\a", 1, false}, {"x:\\", 1, true}, {"C:/dir", 1, true},
        {"a/b", 0, false},  {"", 0, false},    {"1:/x", 1, false}, {"C:", 0, false},
        {"ab:/", 0, false},
    };
    // A drive path needs a letter, a colon and a separator. "C:" lacks the separator and is
    // neither absolute nor a drive path, while "1:/x" counts as absolute but not as a drive path
    // because 1 is no letter.
    for (const Case& c : cases) {
        EXPECT_EQ(is_absolute_path(c.path), c.absolute) << c.path;
        EXPECT_EQ(is_drive_path(c.path), c.drive) << c.path;
    }
}

TEST(PathText, SeparatorsAndFilePart) {
    // The separators stand at offsets 1, 3 and 5. The limit of last_separator_upto includes its
    // own position, so 4 and 3 both find offset 3; 0 finds none, and -1 searches the whole text.
    const char* p = "a/b\\c/d";
    EXPECT_EQ(first_path_separator(p), p + 1);
    EXPECT_EQ(last_separator(p), p + 5);
    EXPECT_EQ(last_separator_upto(p, 4), p + 3);
    EXPECT_EQ(last_separator_upto(p, 3), p + 3);
    EXPECT_EQ(last_separator_upto(p, 0), nullptr);
    EXPECT_EQ(last_separator_upto(p, -1), p + 5);
    EXPECT_EQ(last_separator("abc"), nullptr);

    struct Case {
        const char* path;
        const char* base;
    } cases[] = {
        {"/x/y/file.txt", "file.txt"}, {"pc1!/x/y", "y"}, {"pc1!name", "name"}, {"name", "name"},
        {"/abc", "abc"},               {"a\\b", "b"},      {"dir/", ""},
    };
    // The '!' after a host ends a part just as a separator does, so "pc1!name" gives "name". A
    // path ending in a separator has an empty file part.
    for (const Case& c : cases) EXPECT_STREQ(base_name(c.path), c.base) << c.path;
}

TEST(PathText, DirName) {
    struct Case {
        const char* path;
        const char* dir;
    } cases[] = {
        {"abc", "."},   {"/abc", "/"},      {"a/b//", "a"}, {"a//b", "a"}, {"//a", "/"},
        {"/", "/"},     {"", "."},          {"/x/y/z", "/x/y"}, {"a\\b\\c", "a\\b"}, {"abc///", "."},
    };
    // Trailing separators go first, then the last part, then the separators before it: "a/b//"
    // becomes "a/b" and then "a". If nothing is left the answer is ".", or "/" for a path that
    // began at the root.
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(text(dir_name(out, c.path, sizeof out)), c.dir) << c.path;
        // A null buffer with size 0 is allowed and still gives the result. text() copies it at
        // once, so the pointer is not held across the next call.
        EXPECT_EQ(text(dir_name(nullptr, c.path, 0)), c.dir) << c.path;
        char same[64];
        snprintf(same, sizeof same, "%s", c.path);
        // Input and output may be the same buffer.
        EXPECT_EQ(text(dir_name(same, same, sizeof same)), c.dir) << c.path;
    }
    // Refused, not cut, when it does not fit.
    char small[4];
    errno = 0;
    // "/long" needs six bytes with its terminating zero and small has four.
    EXPECT_EQ(dir_name(small, "/long/name", sizeof small), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(al_last_error, ENAMETOOLONG);
}

TEST(PathText, NormalisePath) {
    struct Case {
        const char* path;
        int result;
        const char* out;
    } cases[] = {
        {"/a/./b/../c", 0, "/a/c"},   {"/a//b///c", 0, "/a/b/c"}, {"/a/b/..", 0, "/a/"},
        {"/a/..", 0, "/"},            {"/..", -1, ""},            {"/a/../../b", -1, ""},
        {"/a/.hidden/..x", 0, "/a/.hidden/..x"}, {"/a./b", 0, "/a./b"}, {"/a/.", 0, "/a/"},
    };
    // A ".." that would climb above the root is an error and is not ignored. After "/a/b/.." the
    // separator stays, giving "/a/". Names that merely contain dots, such as "..x" or "a.", are
    // kept.
    for (const Case& c : cases) {
        char out[NORMALISE_PATH_SIZE];
        EXPECT_EQ(normalise_path(c.path, out), c.result) << c.path;
        if (c.result == 0) {
            EXPECT_STREQ(out, c.out) << c.path;
        }
    }
    // A relative path gets the current directory in front.
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    char out[NORMALISE_PATH_SIZE];
    ASSERT_EQ(normalise_path("x/../y/./z", out), 0);
    // If the current directory is the root, it already ends in the separator, and adding another
    // would make the expected text wrong.
    EXPECT_EQ(std::string(out), std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "y/z");
    // Too long for the result.
    EXPECT_EQ(normalise_path(("/" + std::string(NORMALISE_PATH_SIZE, 'x')).c_str(), out), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(MkdirP, MakesParentsOneLevelAtATime) {
    zt::TempDir d;
    struct stat st;
    // The result is 1 when something was created and 0 when the directory was already there.
    // Doubled and trailing separators do not count as levels.
    EXPECT_EQ(mkdir_p(d.file("a/b//c/").c_str()), 1);
    ASSERT_EQ(stat(d.file("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07, 0u);  // nothing for others
    EXPECT_EQ(mkdir_p(d.file("a/b/c").c_str()), 0);
    EXPECT_EQ(mkdir_p(d.path().c_str()), 0);

    // A relative path below the current directory.
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The current directory belongs to the whole process, so it is saved first and restored below.
    // The checks in between are EXPECT so that a failure does not skip the restore.
    ASSERT_EQ(chdir(d.path().c_str()), 0);
    EXPECT_EQ(mkdir_p("rel/deeper"), 1);
    EXPECT_EQ(stat(d.file("rel/deeper").c_str(), &st), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(MkdirP, Failures) {
    zt::TempDir d;
    d.write("file", "x");
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {"", EINVAL},
        {d.file("file/sub"), ENOTDIR},
        {"/" + std::string(5000, 'x'), ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        // errno is cleared before each call so that a value left over from the previous case
        // cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(mkdir_p(c.path.c_str()), -1) << c.path.substr(0, 40);
        EXPECT_EQ(errno, c.err) << c.path.substr(0, 40);
        EXPECT_EQ(al_last_error, c.err);
    }
    errno = 0;
    EXPECT_EQ(mkdir_p(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);

    // A prefix that exists but may not be written in.
    if (geteuid() != 0) {
        // Mode 0500 lets the owner read and enter the directory but not create anything in it.
        ASSERT_EQ(mkdir(d.file("ro").c_str(), 0500), 0);
        EXPECT_EQ(mkdir_p(d.file("ro/x/y").c_str()), -1);
        EXPECT_EQ(errno, EACCES);
        chmod(d.file("ro").c_str(), 0700);
    }
}

}  // namespace
