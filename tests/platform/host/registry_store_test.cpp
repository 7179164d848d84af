// The registry store: its text form, its key tree, and atomic updates of a
// scope's file by concurrent processes.
#include "platform/host/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/tempdir.h"

namespace {

// Checks the registry store from the inside out: first the text form and the key tree in memory,
// then the files behind the two scopes. The file tests go through reg_store_update, which loads a
// scope, hands the store to a callback such as add_value and writes it back if the callback asks
// for it. The StoreFiles fixture redirects both scopes by environment variables, so these tests
// depend on process-wide state that has to be put back. The last test runs the same update from
// two processes at once and counts what is left.
void set(reg_store_key* key, const char* name, uint32_t type, const std::string& data) {
    ASSERT_EQ(reg_store_set_value(key, name, type, data.data(), data.size()), 0);
}

// Gives the raw bytes in the machine's own order. The explicit length matters because the value
// may hold zero bytes, at which a plain C string would end.
std::string dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string qword(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Points both scopes at files of a temporary directory for one test.
class StoreFiles : public ::testing::Test {
protected:
    // The final 1 replaces a value already in the environment, so a developer's own registry is
    // not touched. Each scope has its own directory, which lets a test look at one without the
    // other.
    void SetUp() override {
        setenv("ZELK_REGISTRY_MACHINE", dir.file("m/registry").c_str(), 1);
        setenv("ZELK_REGISTRY_USER", dir.file("u/registry").c_str(), 1);
    }
    // The variables belong to the whole process and would otherwise point later tests at this
    // test's directory.
    void TearDown() override {
        unsetenv("ZELK_REGISTRY_MACHINE");
        unsetenv("ZELK_REGISTRY_USER");
    }
    zt::TempDir dir;
};

// An update callback: 1 asks for the store to be written, 0 means no change, and -1 reports
// failure. Creating a key that exists returns the existing one, so repeated calls gather their
// values under a single key. The length counts the final zero, so "first" is stored as six bytes.
int add_value(reg_store* store, void* ctx) {
    reg_store_key* key = reg_store_create_key(store, "SOFTWARE\\Zelk\\Qhv", nullptr);
    if (!key) return -1;
    const char* name = static_cast<const char*>(ctx);
    return reg_store_set_value(key, name, REG_SZ, name, strlen(name) + 1) == 0 ? 1 : -1;
}

}  // namespace

TEST(RegistryStoreText, EveryTypeAndByteSurvivesARoundTrip) {
    reg_store store;
    reg_store_key* key = reg_store_create_key(&store, "SOFTWARE\\Zelk\\Qhv", nullptr);
    ASSERT_TRUE(key);
    set(key, "QHV", REG_SZ, std::string("/opt/zelk\0", 10));
    set(key, "odd\tname=\\", REG_EXPAND_SZ, std::string("a\tb\nc\rd\\e%PATH%\x01\x7f\xc3\xa9\0", 19));
    set(key, "list", REG_MULTI_SZ, std::string("one\0two\0\0", 9));
    set(key, "", REG_DWORD, dword(4294967295u));
    set(key, "big", REG_QWORD, qword(18446744073709551615ull));
    set(key, "raw", REG_BINARY, std::string("\0\1\2\xff", 4));
    set(key, "other", 9, "x");
    set(key, "short dword", REG_DWORD, "ab");  // wrong size: kept as bytes
    set(key, "unterminated", REG_SZ, "abc");

    std::string text;
    ASSERT_EQ(reg_store_format(&store, &text), 0);
    EXPECT_NE(text.find("[SOFTWARE\\Zelk\\Qhv]\nsz\tQHV\t/opt/zelk\n"), std::string::npos) << text;
    // The value with the empty name still has its field, hence two tabs in a row.
    EXPECT_NE(text.find("dword\t\t4294967295\n"), std::string::npos) << text;
    // The nine bytes of data end in two zeros. The text shows only one of them after "two", since
    // the type implies the last.
    EXPECT_NE(text.find("multi_sz\tlist\tone\\0two\\0\n"), std::string::npos) << text;
    // The sz form implies a final zero, so "abc" without one is written under its type number
    // instead. As sz it would come back as four bytes, not three.
    EXPECT_NE(text.find("1\tunterminated\tabc\n"), std::string::npos) << text;

    reg_store back;
    ASSERT_EQ(reg_store_parse(text.data(), text.size(), &back), 0);
    // The path differs in case from the one created, so the lookup must ignore case as well.
    const reg_store_key* k = reg_store_find_key(&back, "software\\zelk\\QHV");
    ASSERT_TRUE(k);
    // The loop below looks up only the wanted values, so the count is what reveals an extra one.
    ASSERT_EQ(k->values.size(), key->values.size());
    for (size_t i = 0; i < key->values.size(); ++i) {
        const reg_store_value& want = key->values[i];
        const reg_store_value* got = reg_store_find_value(k, want.name.c_str());
        ASSERT_TRUE(got) << want.name;
        EXPECT_EQ(got->type, want.type) << want.name;
        EXPECT_EQ(got->data, want.data) << want.name;
    }
}

TEST(RegistryStoreText, MalformedFilesAreRefused) {
    const char* cases[] = {
        "sz\tQHV\t/x\n",                // value before any key
        "[a]\nword\tn\tv\n",            // unknown type
        "[a]\nsz\tn\tbad\\q\n",         // unknown escape
        "[a]\nsz\tn\tcut\\x4\n",        // short hex escape
        "[a]\ndword\tn\t4294967296\n",  // dword out of range
        "[a]\ndword\tn\t-1\n",          // not a number
        "[a]\nsz\tno second tab\n",     // missing field
        "[]\n",                         // empty key path
        "[a\\\\b]\n",                   // empty component
        "[a\\b\n",                      // unclosed key line
    };
    for (const char* text : cases) {
        reg_store store;
        // Cleared for each case, so an EINVAL left by the case before cannot pass for this one.
        errno = 0;
        EXPECT_EQ(reg_store_parse(text, strlen(text), &store), -1) << text;
        EXPECT_EQ(errno, EINVAL) << text;
        // Most cases fail after a good "[a]" line. The key read by then must not stay behind in
        // the store.
        EXPECT_TRUE(store.keys.empty()) << text;
    }
    // Comments, blank lines and carriage returns before the line end are accepted.
    const char* fine = "# comment\n\n[a]\r\nsz\tn\tv\r\n";
    reg_store store;
    EXPECT_EQ(reg_store_parse(fine, strlen(fine), &store), 0);
}

TEST(RegistryStoreTree, KeysAreCaseInsensitiveAndDeletionRespectsSubkeys) {
    reg_store store;
    int created = 0;
    ASSERT_TRUE(reg_store_create_key(&store, "A\\Beta\\C", &created));
    EXPECT_EQ(created, 1);
    ASSERT_TRUE(reg_store_create_key(&store, "a\\alpha", nullptr));
    ASSERT_TRUE(reg_store_create_key(&store, "A\\BetaX", nullptr));
    ASSERT_TRUE(reg_store_create_key(&store, "a\\BETA\\c", &created));
    EXPECT_EQ(created, 0);  // exists already, in another case
    EXPECT_FALSE(reg_store_create_key(&store, "A\\\\B", nullptr));
    // A component of 256 characters is already too long.
    EXPECT_FALSE(reg_store_create_key(&store, std::string(256, 'x').c_str(), nullptr));

    std::vector<std::string> names;
    ASSERT_EQ(reg_store_subkeys(&store, "a", &names), 0);
    // The order ignores case: by bytes, "Beta" would come before "alpha". The spelling is that of
    // the first creation, so the later "BETA" changed nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "BetaX"}));
    ASSERT_EQ(reg_store_subkeys(&store, "", &names), 0);
    // The empty path lists the top level, and the names of the call before are replaced, not added
    // to.
    EXPECT_EQ(names, (std::vector<std::string>{"A"}));
    EXPECT_EQ(reg_store_subkeys(&store, "nothing", &names), -1);
    EXPECT_EQ(errno, ENOENT);

    // Beta still holds C, so the plain delete refuses; only reg_store_delete_tree takes the
    // subkeys along.
    EXPECT_EQ(reg_store_delete_key(&store, "A\\Beta"), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(reg_store_delete_tree(&store, "A\\beta"), 0);
    EXPECT_FALSE(reg_store_find_key(&store, "A\\Beta\\C"));
    EXPECT_TRUE(reg_store_find_key(&store, "A\\BetaX"));  // a sibling sharing the prefix stays
    EXPECT_EQ(reg_store_delete_key(&store, "A\\BetaX"), 0);
    EXPECT_EQ(reg_store_delete_tree(&store, "A\\Beta"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(StoreFiles, UpdatesCreateTheFileAndLeaveABadOneAlone) {
    reg_store store;
    ASSERT_EQ(reg_store_load(REG_SCOPE_USER, &store), 0);  // no file yet: empty
    EXPECT_TRUE(store.keys.empty());

    // A callback that returns 0 leaves the disk alone: not even an empty file appears.
    EXPECT_EQ(reg_store_update(REG_SCOPE_USER, [](reg_store*, void*) { return 0; }, nullptr), 0);
    struct stat st;
    EXPECT_NE(stat(dir.file("u/registry").c_str(), &st), 0);  // nothing to write

    char name[] = "first";
    ASSERT_EQ(reg_store_update(REG_SCOPE_USER, add_value, name), 1);
    ASSERT_EQ(stat(dir.file("u/registry").c_str(), &st), 0);
    // Others get no access at all, neither to the file nor to the directory it lies in.
    EXPECT_EQ(st.st_mode & 0007, 0u);
    ASSERT_EQ(stat(dir.file("u").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
    ASSERT_EQ(reg_store_load(REG_SCOPE_USER, &store), 0);
    const reg_store_key* key = reg_store_find_key(&store, "SOFTWARE\\Zelk\\Qhv");
    ASSERT_TRUE(key);
    EXPECT_TRUE(reg_store_find_value(key, "FIRST"));
    // The store still holds the user's key here, so this also shows that loading replaces the old
    // content.
    ASSERT_EQ(reg_store_load(REG_SCOPE_MACHINE, &store), 0);  // the other scope is apart
    EXPECT_TRUE(store.keys.empty());

    const std::string bad = "[x]\nnonsense\n";
    dir.write("u/registry", bad);
    char second[] = "second";
    // The file does not parse, so the update fails and the bytes on disk stay as they were, for
    // someone to repair.
    EXPECT_EQ(reg_store_update(REG_SCOPE_USER, add_value, second), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(zt::TempDir::read(dir.file("u/registry")), bad);
    EXPECT_EQ(reg_store_load(REG_SCOPE_USER, &store), -1);
}

TEST_F(StoreFiles, PathsComeFromTheEnvironmentOrHome) {
    char buf[4096];
    ASSERT_EQ(reg_store_path(REG_SCOPE_MACHINE, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), dir.file("m/registry"));
    unsetenv("ZELK_REGISTRY_MACHINE");
    unsetenv("ZELK_REGISTRY_USER");
    ASSERT_EQ(reg_store_path(REG_SCOPE_MACHINE, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/etc/zelk/registry");
    // Copied into a string first, because the pointer getenv returns may not outlive the setenv
    // below.
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    ASSERT_EQ(reg_store_path(REG_SCOPE_USER, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/home/someone/.zelk/registry");
    // The path has 28 characters and needs 29 bytes with its final zero; a buffer of 10 is
    // refused, not filled with a cut path.
    EXPECT_EQ(reg_store_path(REG_SCOPE_USER, buf, 10), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    setenv("HOME", home.c_str(), 1);
}

TEST_F(StoreFiles, TwoProcessesUpdatingAtOnceLoseNothing) {
    const int per_child = 150;
    pid_t pids[2];
    for (int c = 0; c < 2; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            int failures = 0;
            for (int i = 0; i < per_child; ++i) {
                char name[32];
                snprintf(name, sizeof name, "child%d-value%03d", c, i);
                // Failures are counted, not asserted, because a test failure recorded in the child
                // never reaches the parent. Only the exit status does.
                if (reg_store_update(REG_SCOPE_MACHINE, add_value, name) != 1) ++failures;
            }
            // _exit skips the destructors, so the child does not remove the temporary directory
            // that the other processes still use.
            _exit(failures ? 1 : 0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    reg_store store;
    ASSERT_EQ(reg_store_load(REG_SCOPE_MACHINE, &store), 0);
    const reg_store_key* key = reg_store_find_key(&store, "SOFTWARE\\Zelk\\Qhv");
    ASSERT_TRUE(key);
    // Two children with 150 names each must give 300 values. An update that loaded an old copy and
    // wrote it back would lose some of the other child's.
    EXPECT_EQ(key->values.size(), 2u * per_child);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < per_child; ++i) {
            char name[32];
            snprintf(name, sizeof name, "child%d-value%03d", c, i);
            const reg_store_value* v = reg_store_find_value(key, name);
            ASSERT_TRUE(v) << name;
            EXPECT_EQ(v->data, std::string(name) + '\0');
        }
    }
    struct stat st;
    EXPECT_NE(stat(dir.file("m/registry.tmp").c_str(), &st), 0);  // no temporary left behind
}
