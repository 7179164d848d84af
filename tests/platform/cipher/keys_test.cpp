// The installation's key file: made once with fresh keys, owner-only,
// shared by every process; refused when others may read it or when it does
// not hold one key per scheme.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>
#include <string>
#include <vector>

#include "cipher_child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// The mask keeps the permission bits with setuid, setgid and sticky and drops the file type, so a
// plain private file compares equal to 0600. A file that can't be examined gives -1, which equals
// no mode.
int file_mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Names that begin with a dot are left out, which drops "." and ".." and also hidden files. The
// order is the one readdir gives, unsorted, so callers compare a single name or the count. A
// directory that can't be opened gives an empty list.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The form the program itself writes: comment lines first, then the four schemes in this order
// with upper-case digits. It is stricter than what the program accepts when reading, as
// MalformedFileIsRefusedNotReplaced shows. Used with regex_match, so nothing may stand before or
// after it.
const std::regex key_file_form(
    "(#[^\n]*\n)*"
    "\\$1S\\$ [0-9A-F]{64}\n\\$2S\\$ [0-9A-F]{64}\n\\$1C\\$ [0-9A-F]{64}\n\\$1A\\$ [0-9A-F]{64}\n");

TEST(CipherKeys, CreatedOnceOwnerOnlyAndSharedByEveryProcess) {
    zt::TempDir dir;
    const std::string keys = dir.file("keys");
    zt::ChildResult first = ct::with_keys(keys, [] { printf("%s", ct::encrypt(1, "secret").c_str()); });
    // Everything below compares with first.out, so the test stops here if no text was made.
    ASSERT_EQ(first.out.substr(0, 4), "$1S$") << first.err;
    EXPECT_EQ(file_mode(keys), 0600);
    const std::string content = zt::TempDir::read(keys);
    EXPECT_TRUE(std::regex_match(content, key_file_form)) << content;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keys"});  // no temporary file left

    // The second process must decipher the first one's text and also produce the same text again.
    // Enciphering gives equal output for equal plaintext and key, so equality shows that the key
    // came from the file and was not made anew.
    zt::ChildResult second = ct::with_keys(keys, [&] {
        printf("%s|%s", ct::decrypt(first.out).c_str(), ct::encrypt(1, "secret").c_str());
    });
    EXPECT_EQ(second.out, "secret|" + first.out) << second.err;
    EXPECT_EQ(zt::TempDir::read(keys), content);

    // Another installation makes keys of its own.
    zt::TempDir other;
    zt::ChildResult third = ct::with_keys(other.file("keys"), [&] { printf("%s", ct::encrypt(1, "secret").c_str()); });
    // Same scheme and same plaintext, so the difference can come from the key alone.
    EXPECT_NE(third.out, first.out);
}

TEST(CipherKeys, DefaultFileUnderTheInstallationRoot) {
    zt::TempDir root;
    root.write("lib/defaults/all", "");
    zt::ChildResult r = zt::run_in_child([] { printf("%s", ct::encrypt(5, "pw").substr(0, 4).c_str()); },
                                         {"ZELK_CIPHER_KEYS", "QHV=" + root.path()});
    // Scheme number 5 answers with the tag $1A$; the other tests here use 1 for $1S$ and 3 for
    // $2S$.
    EXPECT_EQ(r.out, "$1A$") << r.err;
    EXPECT_EQ(file_mode(root.file("lib/cipher_keys")), 0600);
}

// Processes that start together agree on one set of keys.
TEST(CipherKeys, ConcurrentFirstUseMakesOneFile) {
    // Six children block on a pipe until the parent lets them go at once, then each makes its
    // first use of the keys. The parent must not encipher anything before the forks, or the
    // children would inherit its state instead of racing for the file.
    zt::TempDir dir;
    const std::string keys = dir.file("keys");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A read on a pipe reports end of file once no write end is open. A child that kept
            // its copy would wait for itself forever.
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);  // until the parent closes its end
            // Set after the fork, so the parent's environment stays as it was.
            setenv("ZELK_CIPHER_KEYS", keys.c_str(), 1);
            std::string text = ct::encrypt(3, "together");
            FILE* f = fopen((dir.path() + "/out." + std::to_string(i)).c_str(), "w");
            if (f) fputs(text.c_str(), f), fclose(f);
            // Leaves without running the exit handlers and stdio flushes copied from the test
            // process. The output file is therefore closed explicitly beforehand.
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    // The last open write end goes here, after all six forks, and this releases the children
    // together.
    close(go[1]);
    for (pid_t pid : children) {
        int status;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string first = zt::TempDir::read(dir.path() + "/out.0");
    // Checks that there is a real text to compare with; six empty outputs would also be equal to
    // each other.
    EXPECT_EQ(first.substr(0, 4), "$2S$");
    for (int i = 1; i < 6; ++i) EXPECT_EQ(zt::TempDir::read(dir.path() + "/out." + std::to_string(i)), first);
    // A leftover temporary or lock file with a visible name would make this 8.
    EXPECT_EQ(entries(dir.path()).size(), 7u);  // the key file and six outputs
    EXPECT_TRUE(std::regex_match(zt::TempDir::read(keys), key_file_form));
}

TEST(CipherKeys, FileOthersMayUseIsRefused) {
    zt::TempDir dir;
    const std::string keys = dir.file("keys");
    // Made while the file still has the mode it was created with, so the text is valid and the
    // later failures come from the mode alone.
    const std::string text = ct::with_keys(keys, [] { printf("%s", ct::encrypt(1, "secret").c_str()); }).out;
    const std::string content = zt::TempDir::read(keys);
    // Each mode adds group or other bits to the owner's: read for group, read for others, write
    // for group, write for others, then both for group. One such bit is enough for a refusal.
    for (mode_t mode : {0640, 0604, 0620, 0602, 0660}) {
        ASSERT_EQ(chmod(keys.c_str(), mode), 0);
        zt::ChildResult r = ct::with_keys(keys, [&] {
            zt::log_to_stderr();
            printf("%s %s", ct::encrypt(1, "secret").c_str(), ct::decrypt(text).c_str());
        });
        // Without usable keys enciphering gives -1 and deciphering -3, even for a text that was
        // good under the same keys. The mode is printed in octal on failure.
        EXPECT_EQ(r.out, "-1 -3") << std::oct << mode;
        EXPECT_NE(r.err.find(zt::logged("Cipher key file " + keys +
                                        ": readable or writable by others (needs mode 0600): refused")),
                  std::string::npos)
            << r.err;
        // A refusal must neither rewrite the file nor replace it with fresh keys.
        EXPECT_EQ(zt::TempDir::read(keys), content);
    }
    // The test is for group and other bits, not for equality with 0600, and reading needs no write
    // permission.
    ASSERT_EQ(chmod(keys.c_str(), 0400), 0);  // owner-only, read-only: fine
    EXPECT_EQ(ct::with_keys(keys, [&] { printf("%s", ct::decrypt(text).c_str()); }).out, "secret");
}

// A key file that does not hold one key per scheme is refused and kept as
// it is: passwords enciphered with its keys depend on it.
TEST(CipherKeys, MalformedFileIsRefusedNotReplaced) {
    const std::string k(64, 'A');
    // Each line is 70 characters: a tag of 4, a blank, 64 digits and the newline. So
    // all.substr(70) is the file without its $1S$ line, and the cases put a faulty one in its
    // place.
    const std::string all = "$1S$ " + k + "\n$2S$ " + k + "\n$1C$ " + k + "\n$1A$ " + k + "\n";
    // The cases in order: nothing at all, one scheme missing, a scheme given twice, an unknown
    // tag, a tag without a key, 63 digits, 65 digits, a non-hexadecimal digit, and an oversized
    // file. The last one is a single comment without keys, yet the reason is its length, so that
    // is checked before missing schemes.
    struct { std::string content; std::string why; } cases[] = {
        {"", "a scheme has no key"},
        {"$1S$ " + k + "\n$2S$ " + k + "\n$1C$ " + k + "\n", "a scheme has no key"},
        {all + "$1S$ " + k + "\n", "a line is not one known tag and a key of 64 hexadecimal digits"},
        {all + "$1X$ " + k + "\n", "a line is not one known tag and a key of 64 hexadecimal digits"},
        {all + "$1S$\n", "a line is not one known tag and a key of 64 hexadecimal digits"},
        {"$1S$ " + k.substr(1) + "\n" + all.substr(70), "a line is not one known tag and a key of 64 hexadecimal digits"},
        {"$1S$ " + k + "0\n" + all.substr(70), "a line is not one known tag and a key of 64 hexadecimal digits"},
        {"$1S$ " + k.substr(1) + "G\n" + all.substr(70), "a line is not one known tag and a key of 64 hexadecimal digits"},
        {std::string(5000, '#'), "too long"},
    };
    for (const auto& c : cases) {
        zt::TempDir dir;
        const std::string keys = dir.file("keys");
        dir.write("keys", c.content);
        // The mode has to be right, or the file could be refused for its permissions before its
        // content is judged.
        ASSERT_EQ(chmod(keys.c_str(), 0600), 0);
        zt::ChildResult r = ct::with_keys(keys, [] {
            zt::log_to_stderr();
            printf("%s", ct::encrypt(1, "secret").c_str());
        });
        EXPECT_EQ(r.out, "-1") << c.content;
        EXPECT_NE(r.err.find(zt::logged("Cipher key file " + keys + ": " + c.why)), std::string::npos) << r.err;
        EXPECT_EQ(zt::TempDir::read(keys), c.content);
    }
    // Comments, blank lines and any case are fine.
    zt::TempDir dir;
    // The $1S$ line now comes last, with a tab as separator, lower-case digits and trailing
    // blanks, so order and spacing are free as well.
    dir.write("keys", "# keys\n\n" + all.substr(70) + "$1S$\t" + std::string(64, 'b') + "  \n");
    ASSERT_EQ(chmod(dir.file("keys").c_str(), 0600), 0);
    EXPECT_EQ(ct::with_keys(dir.file("keys"), [] { printf("%s", ct::encrypt(1, "x").substr(0, 4).c_str()); }).out,
              "$1S$");
    // The setting must name an absolute path.
    zt::ChildResult r = ct::with_keys("keys", [] {
        // A relative name would mean a different file for each working directory; it is refused
        // and enciphering fails with -1 as for a bad file.
        zt::log_to_stderr();
        printf("%s", ct::encrypt(1, "x").c_str());
    });
    EXPECT_EQ(r.out, "-1");
    EXPECT_NE(r.err.find("ZELK_CIPHER_KEYS must be an absolute path"), std::string::npos) << r.err;
}

}  // namespace
