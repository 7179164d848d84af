// Temporary files: names in the temporary directory, exclusive creation
// with mode 0600, and the bounded retries when a name is taken.
#include "platform/tmpfile/tmpfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/last_error.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Hands out the given names in turn, counting the calls.
struct Names {
    std::vector<std::string> list;
    int calls = 0;
};

// The name source passed to al_tmpfile_open. Once the list is used up its last name is repeated,
// so a list of one taken name collides at every try.
int next_name(char* name, size_t size, void* ctx) {
    Names* n = static_cast<Names*>(ctx);
    const std::string& s = n->list[std::min<size_t>(n->calls, n->list.size() - 1)];
    n->calls++;
    // "!" plays a source that cannot make a name: it sets errno and returns -1, and the caller
    // must hand that error on.
    if (s == "!") {
        errno = ENAMETOOLONG;
        return -1;
    }
    snprintf(name, size, "%s", s.c_str());
    return 0;
}

TEST(TmpFile, TakenNamesAreReplacedBoundedTimes) {
    zt::TempDir dir;
    dir.write("taken", "keep");
    char name[256];

    Names once{{dir.file("taken"), dir.file("fresh")}};
    int fd = al_tmpfile_open(next_name, &once, AL_TMPFILE_TRIES, name, sizeof name);
    ASSERT_GE(fd, 0);
    // The first name exists, so exclusive creation fails with EEXIST and a second name is asked
    // for; name then holds the one that was used.
    EXPECT_EQ(once.calls, 2);
    EXPECT_EQ(std::string(name), dir.file("fresh"));
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    close(fd);
    EXPECT_EQ(zt::TempDir::read(dir.file("taken")), "keep");  // never opened

    Names always{{dir.file("taken")}};
    EXPECT_EQ(al_tmpfile_open(next_name, &always, 5, name, sizeof name), -1);
    // After the fifth collision the call gives up, and errno and al_last_error both keep the
    // reason.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(al_last_error, EEXIST);
    EXPECT_EQ(always.calls, 5);

    Names missing{{dir.file("no/such/dir/x"), dir.file("never")}};  // other errors are not retried
    EXPECT_EQ(al_tmpfile_open(next_name, &missing, 5, name, sizeof name), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(missing.calls, 1);

    Names failing{{"!"}};
    EXPECT_EQ(al_tmpfile_open(next_name, &failing, 5, name, sizeof name), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(TmpFile, CreatedInTheTemporaryDirectory) {
    zt::TempDir dir;
    // Runs in a child so that QHV_TMP can point at this test's own folder without changing the
    // test process.
    zt::ChildResult r = zt::run_in_child([] {
        char a[256], b[256];
        int fa = al_tmpfile_create("sql", a, sizeof a);
        int fb = al_tmpfile_create("sql", b, sizeof b);
        struct stat st;
        // The names are printed only when both files were made and the first has mode 0600;
        // otherwise the output is missing and the match below fails.
        if (fa >= 0 && fb >= 0 && stat(a, &st) == 0 && (st.st_mode & 0777) == 0600) printf("%s\n%s\n", a, b);
        // Eight bytes cannot hold the folder's path, so the name must be refused rather than cut.
        char small[8];
        if (al_tmpfile_name("sql", small, sizeof small) == -1 && errno == ENAMETOOLONG) printf("[too long]");
    }, {"QHV_TMP=" + dir.path()});
    std::smatch m;
    std::regex names("^" + dir.path() + "/sql([a-zA-Z]{1,6})\n" + dir.path() + "/sql([a-zA-Z]{1,6})\n\\[too long\\]$");
    ASSERT_TRUE(std::regex_match(r.out, m, names)) << r.out << r.err;
    // The same prefix was given twice, so the letters after it must differ.
    EXPECT_NE(m[1], m[2]);
}

}  // namespace
