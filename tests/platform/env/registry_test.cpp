// The product registry: values and keys of the installations, discovery of
// an installation by its root, the generic directory, the registry
// environment and the small text operations.
#include "platform/env/registry.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/host/registry_store.h"
#include "platform/host/registry_host.h"
#include "platform/os/fatal.h"
#include "platform/os/init.h"
#include "registry_fixture.h"

namespace {

// Three keys for the lookups below. Beta's root is stored with backslashes, each written twice in
// the file, and has no InstallType; NoRoot has no QHV value and so does not count as an
// installation.
const char* const two_installations =
    "[SOFTWARE\\Zelk\\Alpha]\n"
    "sz\tQHV\t/srv/alpha\n"
    "sz\tInstallType\t3\n"
    "[SOFTWARE\\Zelk\\Beta]\n"
    "sz\tQHV\t\\\\srv\\\\Beta\n"
    "[SOFTWARE\\Zelk\\NoRoot]\n"
    "sz\tOther\tx\n";

}  // namespace

TEST_F(RegistryTest, ValuesAreReadAsTextWithUserScopeFirstUnderFlagOne) {
    // The value types cover each way of becoming text: a dword turns into decimal digits, and an
    // expand_sz has its known references filled while unknown ones stay.
    machine("[SOFTWARE\\Zelk\\Qhv\\Environment]\n"
            "sz\tA\tmachine\n"
            "sz\tB\tonly-machine\n"
            "dword\tN\t10\n"
            "expand_sz\tX\t%ZT_VAR%/x-%ZT_UNSET%\n"
            "sz\tLONG\t0123456789\n");
    user("[SOFTWARE\\Zelk\\Qhv\\Environment]\nsz\tA\tuser\n");
    setenv("ZT_VAR", "val", 1);
    unsetenv("ZT_UNSET");
    char buf[512];
    struct Case {
        const char* name;
        // Flag 1 reads the user's store and flag 4 the machine's. With both, 5, a value that only
        // the machine has is still found, and "b" finds B.
        int flags;
        int size;
        const char* want;  // NULL: not read
    } cases[] = {
        {"A", 1, 512, "user"},         {"A", 4, 512, "machine"},
        {"b", 5, 512, "only-machine"}, {"N", 4, 512, "10"},
        {"X", 4, 512, "val/x-%ZT_UNSET%"},
        {"LONG", 4, 11, "0123456789"}, {"LONG", 4, 10, nullptr},  // no room for the zero byte
        {"missing", 5, 512, nullptr},  {"A", 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The fill shows whether a failed read touched the buffer. The zero in the last byte makes
        // sure that a string comparison ends inside it.
        memset(buf, '#', sizeof buf);
        buf[511] = 0;
        int got = reg_get_value(buf, "Qhv", "Environment", c.name, c.size, c.flags);
        if (c.want) {
            EXPECT_EQ(got, 1) << c.name;
            EXPECT_STREQ(buf, c.want) << c.name;
        } else {
            EXPECT_EQ(got, 0) << c.name << " " << c.size;
            EXPECT_EQ(buf[0], '#') << c.name;  // left unchanged
        }
    }
    // The variable was set in the test process itself, not in a child, so it would otherwise
    // remain for later tests.
    unsetenv("ZT_VAR");
}

TEST_F(RegistryTest, NumbersStringsAndListsAreWrittenUnderTheWriteRoot) {
    ASSERT_EQ(reg_set_inst_dword("Qhv", "Counts", "four", 4), 1);
    ASSERT_EQ(reg_set_inst_qword("Qhv", "Counts", "eight", 0x100000002ull), 1);
    ASSERT_EQ(reg_set_string("Qhv", "Texts", "greeting", "hello"), 1);
    uint32_t d = 0;
    // All bits are set beforehand. A read that filled only the lower four bytes would give
    // 0xffffffff00000004, not 4.
    uint64_t q = 0xffffffffffffffffull;
    EXPECT_EQ(reg_get_inst_dword("Qhv", "Counts", "four", &d), 1);
    EXPECT_EQ(d, 4u);
    EXPECT_EQ(reg_get_inst_qword("Qhv", "Counts", "four", &q), 1);  // a 4-byte value in 8 bytes
    EXPECT_EQ(q, 4u);
    // The value is refused as a whole; its low half, 2, is not handed out.
    EXPECT_EQ(reg_get_inst_dword("Qhv", "Counts", "eight", &d), 0);  // does not fit in 4
    EXPECT_EQ(reg_get_inst_qword("Qhv", "Counts", "eight", &q), 1);
    EXPECT_EQ(q, 0x100000002ull);

    const reg_key* root = reg_write_root();
    reg_store store;
    // Loads the store directly and looks for the full path, so this check does not depend on the
    // getters used above.
    ASSERT_EQ(reg_store_load(root->scope, &store), 0);
    EXPECT_TRUE(reg_store_find_key(&store, "SOFTWARE\\Zelk\\Qhv\\Texts"));

    ASSERT_EQ(reg_set_string("Qhv", "Texts", "greeting", nullptr), 1);  // deletes
    char buf[64];
    EXPECT_EQ(reg_get_value(buf, "Qhv", "Texts", "greeting", sizeof buf, 5), 0);

    const char* four[] = {"a", "bb", "ccc", "dddd"};
    ASSERT_EQ(reg_set_multi_string("Qhv", nullptr, "list", four, 4), 1);
    const char* array[4];
    // On entry count is the number of pointers that array can take, on return the number of
    // strings found. Three is too few for four strings, and the call fails.
    int count = 3;
    EXPECT_EQ(reg_get_multi_string("list", buf, sizeof buf, &count, array, "Qhv", nullptr), 0);
    count = 4;
    ASSERT_EQ(reg_get_multi_string("list", buf, sizeof buf, &count, array, "Qhv", nullptr), 1);
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(array[3], "dddd");

    std::string big(1000, 'x');
    const char* two_big[] = {big.c_str(), big.c_str(), "y"};
    // Each string takes its length and a zero byte, and one more zero closes the list: 2 * 1001 +
    // 1 = 2003. Adding "y" gives 2005, still accepted, while two strings of 1023 make 2 * 1024 + 1
    // = 2049 and fail with E2BIG.
    EXPECT_EQ(reg_set_multi_string("Qhv", nullptr, "big", two_big, 2), 1);   // 2003 bytes
    EXPECT_EQ(reg_set_multi_string("Qhv", nullptr, "big", two_big, 3), 1);   // 2005 bytes
    std::string bigger(1023, 'x');
    const char* too_big[] = {bigger.c_str(), bigger.c_str()};              // 2049 bytes
    EXPECT_EQ(reg_set_multi_string("Qhv", nullptr, "big", too_big, 2), 0);
    EXPECT_EQ(errno, E2BIG);
}

TEST_F(RegistryTest, KeysAreCopiedWhollyAndDeletedOnlyWhereAsked) {
    machine("[SOFTWARE\\Zelk\\Src]\nsz\ttop\t1\n"
            "[SOFTWARE\\Zelk\\Src\\Sub\\Deeper]\ndword\tn\t7\n"
            "[SOFTWARE\\Zelk\\Dst]\n");
    const reg_key* m = REG_LOCAL_MACHINE;
    // The target exists already, even though it is empty, so nothing is copied and errno is
    // EEXIST.
    EXPECT_EQ(reg_copy_key(m, "SOFTWARE\\Zelk\\Src", m, "SOFTWARE\\Zelk\\Dst", 0, 0, 0), 0);
    EXPECT_EQ(errno, EEXIST);
    // This copy goes from the machine's store to the user's, and the check two lines down finds
    // the deepest key in it.
    ASSERT_EQ(reg_copy_key(m, "SOFTWARE\\Zelk\\Src", REG_CURRENT_USER, "Copy", 0, 0, 0), 1);
    uint32_t n = 0;
    EXPECT_EQ(reg_key_exists(REG_CURRENT_USER, "Copy\\Sub\\Deeper", 0), 1);
    // Into its own subtree: copies what was there before and ends.
    ASSERT_EQ(reg_copy_tree(m, "SOFTWARE\\Zelk\\Src", m, "SOFTWARE\\Zelk\\Src\\Sub\\Again"), 1);
    // The name is relative to the installations' root, so this reads the copied Deeper below
    // Src\Sub\Again. The check after it makes sure that the copy did not include itself.
    EXPECT_EQ(reg_get_dword_flags("Src", "Sub\\Again\\Sub\\Deeper", "n", &n, 4), 1);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(reg_key_exists(m, "SOFTWARE\\Zelk\\Src\\Sub\\Again\\Sub\\Again", 0), 0);

    EXPECT_EQ(reg_delete_key("Sub", m, 0), 0);  // relative to the root: no such key
    EXPECT_EQ(reg_delete_key("SOFTWARE\\Zelk\\Src\\Sub", m, 0), 0);  // has subkeys
    EXPECT_EQ(errno, ENOTEMPTY);
    // Without a value name or data, this call deletes the key itself. The path needs a backslash
    // to part the key from its parent, so "NoBackslash" is refused.
    EXPECT_EQ(reg_write_value("SOFTWARE\\Zelk\\Src\\Sub\\Deeper", nullptr, m, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(reg_key_exists(m, "SOFTWARE\\Zelk\\Src\\Sub\\Deeper", 0), 0);
    EXPECT_EQ(reg_write_value("NoBackslash", nullptr, m, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(reg_delete_tree(m, "SOFTWARE\\Zelk\\Src", 0), 1);
    EXPECT_EQ(reg_key_exists(m, "SOFTWARE\\Zelk\\Src", 0), 0);
    EXPECT_EQ(reg_key_exists(m, "SOFTWARE\\Zelk\\Dst", 0), 1);
    // A second delete finds nothing and gives 0, so a caller must expect 0 for a tree that is
    // already gone.
    EXPECT_EQ(reg_delete_tree(m, "SOFTWARE\\Zelk\\Src", 0), 0);

    // Cleared first, so that result is null and the optional fields are unset before the first
    // call.
    reg_create_args args = {};
    args.parent = REG_CURRENT_USER;
    args.subkey = "Made\\Here";
    // Unlike its neighbours, which give 1 on success, this function returns 0. It also returns 0
    // for the missing parent below, so only a non-null result shows that a key was opened.
    ASSERT_EQ(reg_create_key(&args), 0);
    ASSERT_TRUE(args.result);
    EXPECT_EQ(args.disposition, (uint32_t)REG_CREATED_NEW_KEY);
    EXPECT_STREQ(args.result->path, "Made\\Here");
    // The key in result belongs to the caller. It is closed before args is used again, since the
    // next call puts another key there.
    reg_close_key(args.result);
    ASSERT_EQ(reg_create_key(&args), 0);
    EXPECT_EQ(args.disposition, (uint32_t)REG_OPENED_EXISTING_KEY);
    reg_close_key(args.result);
    args.parent = nullptr;
    EXPECT_EQ(reg_create_key(&args), 0);
    EXPECT_FALSE(args.result);
}

TEST_F(RegistryTest, InstallationsAreFoundByRootAndEnumerated) {
    machine(two_installations);
    char name[260];
    EXPECT_STREQ(reg_find_installation_by_root("/srv/alpha", name, sizeof name, 4), "Alpha");
    // Beta's root is stored as \srv\Beta, and the lookup treats both kinds of slash as equal.
    // Letter case does count, as the /srv/ALPHA lookup shows.
    EXPECT_STREQ(reg_find_installation_by_root("/srv/Beta", name, sizeof name, 4), "Beta");
    EXPECT_STREQ(reg_find_installation_by_root("\\srv\\alpha", name, sizeof name, 4), "Alpha");
    EXPECT_FALSE(reg_find_installation_by_root("/srv/ALPHA", name, sizeof name, 4));  // case kept
    // A failed lookup empties the name, so no earlier result is left to be taken for an answer.
    EXPECT_STREQ(name, "");
    // The root matches, but three bytes cannot hold "Alpha", and the name is not cut.
    EXPECT_FALSE(reg_find_installation_by_root("/srv/alpha", name, 3, 4));

    char root[256];
    EXPECT_STREQ(reg_get_installation_root("Alpha", root, sizeof root), "/srv/alpha");
    EXPECT_FALSE(reg_get_installation_root("NoRoot", root, sizeof root));
    EXPECT_FALSE(reg_get_installation_root("", root, sizeof root));

    RegInstallationIterator it;
    EXPECT_EQ(reg_enum_installations_begin(&it, 1, 1), 1);
    EXPECT_EQ(it.views_left, 1);  // no WOW64 here: the 32-bit view only
    std::vector<std::string> seen;
    // Start values that no installation has, so an output left unset would show up in the
    // collected texts.
    int type = -1, view = -1;
    // Each key handed out has to be closed by the loop; NULL ends the walk. The name and root
    // buffers are filled anew each time, so their contents are copied into seen at once.
    while (reg_key* key = reg_enum_installations_next(&it, name, sizeof name, root, sizeof root,
                                                      &type, &view)) {
        seen.push_back(std::string(name) + "=" + root + "/" + std::to_string(type) + "/" +
                       std::to_string(view));
        reg_close_key(key);
    }
    // The root comes back as stored, with Beta's backslashes, and a missing InstallType reads as
    // 0. NoRoot is left out.
    EXPECT_EQ(seen, (std::vector<std::string>{"Alpha=/srv/alpha/3/4", "Beta=\\srv\\Beta/0/4"}));
    // After a refused start the iterator can still be passed to the next function, which gives
    // NULL at once.
    EXPECT_EQ(reg_enum_installations_begin(&it, 0, 1), 0);
    EXPECT_FALSE(reg_enum_installations_next(&it, name, sizeof name, root, sizeof root, &type, &view));
}

TEST_F(RegistryTest, TheCurrentInstallationComesFromQhvNameOrTheRoot) {
    machine(two_installations);
    EXPECT_EQ(in_child([] { return std::string(get_qhv_name()); }, {"QHV_NAME="}), "Qhv");
    EXPECT_EQ(in_child([] { return std::string(get_qhv_name()); }, {"QHV_NAME"}), "Qhv");
    EXPECT_EQ(in_child([] { return std::string(get_qhv_name()); }, {"QHV_NAME=Beta"}), "Beta");
    // A name that is too long becomes an empty text with ENAMETOOLONG; it is neither cut nor
    // replaced by the default "Qhv".
    EXPECT_EQ(in_child([] {
                  std::string r = get_qhv_name();
                  return r + "/" + std::to_string(errno == ENAMETOOLONG);
              }, {"QHV_NAME=" + std::string(300, 'n')}),
              "/1");
    EXPECT_EQ(in_child([] {
                  // Selecting by root overrides QHV_NAME. The second, failing call returns 0 and
                  // leaves Alpha selected, which gives "10Alpha".
                  int found = reg_select_installation_by_root("/srv/alpha");
                  int missing = reg_select_installation_by_root("/nowhere");
                  return std::to_string(found) + std::to_string(missing) + get_qhv_name();
              }, {"QHV_NAME=Beta"}),
              "10Alpha");
    // The root: QHV, refused when too long, never cut.
    EXPECT_EQ(in_child([] { return std::string(find_qhv_dir()); }, {"QHV=/srv/Beta"}), "/srv/Beta");
    EXPECT_EQ(in_child([] {
                  std::string r = find_qhv_dir();
                  return r + "/" + std::to_string(errno == ENAMETOOLONG);
              }, {"QHV=/" + std::string(255, 'r')}),
              "/1");
    // 255 characters are the longest root accepted. The case above has 256, and with its zero byte
    // that is one too many for 256 bytes.
    EXPECT_EQ(in_child([] { return std::string(find_qhv_dir()); }, {"QHV=/" + std::string(254, 'r')}),
              "/" + std::string(254, 'r'));
    // Module-path mode, set here or by either start-up mode: the program's
    // folder above bin/, else the generic directory.
    for (void (*set_mode)(void) : {reg_set_module_mode, al_set_startup_mode_a, al_set_startup_mode_b}) {
        EXPECT_EQ(in_child([set_mode] {
                      // The mode has to be set before the first find_qhv_dir, whose answer is kept
                      // for the process. QHV is set to /ignored to show that the mode leaves it
                      // out.
                      set_mode();
                      char path[4096];
                      reg_module_path(path, sizeof path);
                      std::string p = path;
                      size_t bin = p.find("/bin/");
                      // Works out the expected folder from the test program's own path.
                      // /x/bin/test gives /x; a program that is not below bin/ gives the common
                      // folder, because the system root does not exist.
                      std::string want = bin == std::string::npos ? "/Quarlen/Velt/commonx86" : p.substr(0, bin);
                      return std::to_string(find_qhv_dir() == want);
                  }, {"QHV=/ignored", "ZELK_SYSTEM_ROOT=/nonexistent"}),
                  "1");
    }
}

TEST(GenericDirectory, UsesTheSystemFolderWhenUsableElseTheCommonFolder) {
    zt::TempDir sys;
    char err[256] = "", out[260];
    struct Case {
        bool exists;
        int flags;
        const char* suffix;  // after the root when it exists
        const char* common;
    } cases[] = {
        {false, 4, nullptr, "/Quarlen/Velt/commonx86"}, {false, 0, nullptr, "/Quarlen/Velt/commonx86"},
        {false, 2, nullptr, "/Quarlen/Velt/commonx64"}, {false, 6, nullptr, "/Quarlen/Velt/commonx86"},
        {true, 4, "/zelk", nullptr},                    {true, 2, "/zelkx64", nullptr},
    };
    for (const Case& c : cases) {
        // The + 1 skips the suffix's slash, as file() joins the parts itself. Folders made here
        // stay, so the cases without a folder must come first in the table.
        if (c.exists) mkdir(sys.file(c.suffix + 1).c_str(), 0770);
        ASSERT_EQ(generic_dir_from_root(sys.path().c_str(), err, out, sizeof out, sizeof err, c.flags), 1);
        EXPECT_EQ(std::string(out), c.exists ? sys.path() + c.suffix : std::string(c.common));
    }
    // The length of the root, "/zelk" and the zero byte. This exact size succeeds and one byte
    // less fails. The 6 in the message stands for the suffix and its zero byte.
    int need = static_cast<int>(sys.path().size() + strlen("/zelk") + 1);
    EXPECT_EQ(generic_dir_from_root(sys.path().c_str(), err, out, need, sizeof err, 4), 1);
    EXPECT_EQ(generic_dir_from_root(sys.path().c_str(), err, out, need - 1, sizeof err, 4), 0);
    char want[256];
    snprintf(want, sizeof want, "GetGenericZelkDirectoryEx: Buffer aBuffer too small (wanted %d + 6, have %d)",
             static_cast<int>(sys.path().size()), need - 1);
    EXPECT_STREQ(err, want);

    // From here on the system root comes from the environment, where the calls above got it as an
    // argument. It is unset at the end because it applies to the whole process.
    setenv("ZELK_SYSTEM_ROOT", sys.path().c_str(), 1);
    ASSERT_EQ(GetGenericZelkDirectoryEx(err, sizeof err, out, sizeof out, 4), 1);
    EXPECT_EQ(std::string(out), sys.path() + "/zelk");
    ASSERT_EQ(GetGenericZelkDirectoryOnRemoteHostEx("localhost", err, sizeof err, out, sizeof out, 2), 1);
    EXPECT_EQ(std::string(out), sys.path() + "/zelkx64");
    // Names ending in .invalid are reserved and never resolve, so connecting must fail. The
    // message ends with an error number that may differ between hosts, hence the comparison of its
    // beginning only.
    EXPECT_EQ(GetGenericZelkDirectoryOnRemoteHostEx("far.away.invalid", err, sizeof err, out, sizeof out, 4), 0);
    EXPECT_EQ(std::string(err).rfind("GetGenericZelkDirectoryOnRemoteHostEx: RegConnectRegistry "
                                     "('far.away.invalid') failed (last error= ", 0),
              0u)
        << err;
    unsetenv("ZELK_SYSTEM_ROOT");
}

TEST(RegistryEnvironment, ReferencesExpandFromTheGetterAndTheSpecials) {
    std::map<std::string, std::string> vars = {{"C", "see"}, {"PATH", "/bin"}};
    // The lambda captures nothing, so it can be passed as a plain function pointer, and the map
    // arrives through ctx. The pointer returned belongs to the map and is good only while the
    // entry is unchanged.
    reg_env_getter getter = [](void* ctx, const char* name) -> const char* {
        auto* m = static_cast<std::map<std::string, std::string>*>(ctx);
        auto it = m->find(name);
        return it == m->end() ? nullptr : it->second.c_str();
    };
    // When a name is unknown, its closing percent sign can open the next reference. In "%A%b%C%"
    // first A and then b fail, and C is still found; in "%%C%" the first sign stays as text.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"%A%b%C%", "%A%bsee"},  // A and b are tried as names and stay
        {"%%C%", "%see"},        {"50% off", "50% off"},
        {"%qhv%/x:%Qhv_Name%", "/root/x:Inst"},
        {"%PATH%:/usr/bin", "/bin:/usr/bin"},
    };
    char out[64];
    for (const Case& c : cases) {
        EXPECT_EQ(reg_expand_refs(c.text, out, sizeof out, getter, &vars, 1, "Inst", "/root"), 1) << c.text;
        EXPECT_STREQ(out, c.want) << c.text;
    }
    EXPECT_EQ(reg_expand_refs("%QHV%", out, sizeof out, getter, &vars, 0, "Inst", "/root"), 1);
    EXPECT_STREQ(out, "%QHV%");  // not special without the specials
    // "abcsee" has six characters and needs seven bytes. The text is cut to five and ended
    // properly, and the return of 0 tells the caller.
    EXPECT_EQ(reg_expand_refs("abc%C%", out, 6, getter, &vars, 1, "Inst", "/root"), 0);
    EXPECT_STREQ(out, "abcse");  // cut, and reported
}

TEST_F(RegistryTest, TheEnvironmentKeyIsAppliedThroughTheSetter) {
    machine("[SOFTWARE\\Zelk\\Qhv\\Environment]\n"
            "sz\tPath\t/opt/bin\n"
            "dword\tCOUNT\t10\n"
            "sz\tREF\t%QHV%/lib\n"
            "binary\tRAW\t\\x01\n"
            "[SOFTWARE\\Zelk\\Colon\\Environment]\nsz\tPATH\t/a:\n"
            "[SOFTWARE\\Zelk\\Has\\Environment]\nsz\tpath\t/a:%path%:/b\n"
            "[SOFTWARE\\Zelk\\Empty]\n");
    using Seen = std::vector<std::pair<std::string, std::string>>;
    // Records each call in order and refuses one special name, so the test can see what is set and
    // where the work stops.
    reg_env_setter setter = [](void* ctx, const char* name, const char* value) {
        static_cast<Seen*>(ctx)->push_back({name, value});
        return strcmp(name, "REFUSE") != 0 ? 1 : 0;
    };
    Seen seen;
    ASSERT_EQ(reg_apply_environment(nullptr, "Qhv", 1, 4, "/inst", setter, &seen), 0);
    // The two installation variables come first. A path that does not mention itself gets
    // ":%PATH%" added, the dword becomes decimal text, REF is passed on unexpanded, and the binary
    // value is skipped.
    EXPECT_EQ(seen, (Seen{{"QHV_NAME", "Qhv"}, {"QHV", "/inst"}, {"Path", "/opt/bin:%PATH%"},
                          {"COUNT", "10"}, {"REF", "%QHV%/lib"}}));
    struct Case {
        const char* installation;
        // A value that already ends in a colon gets no second one, and a value that refers to
        // itself in any letter case is left alone.
        const char* want;
    } paths[] = {{"Colon", "/a:%PATH%"}, {"Has", "/a:%path%:/b"}};
    for (const Case& c : paths) {
        seen.clear();
        ASSERT_EQ(reg_apply_environment(nullptr, c.installation, 0, 4, "/inst", setter, &seen), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].second, c.want) << c.installation;
    }
    seen.clear();
    // 2 means that there was no Environment key to apply, whether the installation has none or
    // does not exist. 0 is success, and 1 means that the setter refused.
    EXPECT_EQ(reg_apply_environment(nullptr, "Empty", 0, 4, "/inst", setter, &seen), 2);
    EXPECT_EQ(reg_apply_environment(nullptr, "Missing", 1, 4, "/inst", setter, &seen), 2);
    machine("[SOFTWARE\\Zelk\\Qhv\\Environment]\nsz\tREFUSE\tx\nsz\tLATER\ty\n");
    seen.clear();
    EXPECT_EQ(reg_apply_environment(nullptr, "Qhv", 0, 4, "/inst", setter, &seen), 1);
    // Only REFUSE was seen: a refusal stops the work, and LATER is not handed over.
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(RegistryTest, TheEnvironmentBlockHoldsTheProcessAndRegistryValues) {
    // ZT_FROM_REG stands before ZT_OLD and refers to it. Its reference is filled with the
    // process's value "old", while the block itself ends up with "replaced".
    machine("[SOFTWARE\\Zelk\\Qhv\\Environment]\n"
            "sz\tZT_FROM_REG\t%ZT_OLD%+%QHV_NAME%\n"
            "sz\tZT_OLD\treplaced\n"
            "sz\tZELK_ALLOC_RESERVE_MEM\t65536\n");
    EXPECT_EQ(in_child([] {
                  char* block = reg_environment_block("Qhv", 4, "/root/q");
                  if (!block) return std::string("no block");
                  std::string r = std::string(env_block_get(block, "ZT_FROM_REG")) + " " +
                                  env_block_get(block, "ZT_OLD") + " " + env_block_get(block, "QHV") +
                                  " " + env_block_get(block, "ZT_KEEP") + " " +
                                  env_block_get(block, "zt_keep");
                  // Sorted, each name once.
                  std::string last;
                  int olds = 0;
                  // The block is a row of zero-terminated NAME=value texts, closed by an empty
                  // one, which ends this loop.
                  for (const char* p = block; *p; p += strlen(p) + 1) {
                      std::string name(p, strcspn(p, "="));
                      // Each name must be strictly greater than the last, ignoring case. That
                      // finds wrong order and repeated names at once.
                      if (strcasecmp(name.c_str(), last.c_str()) <= 0) r += " unsorted:" + name;
                      if (name == "ZT_OLD") ++olds;
                      last = name;
                  }
                  free(block);
                  char buf[32];
                  int got = reg_environment_value("ZELK_ALLOC_RESERVE_MEM", buf, sizeof buf);
                  // The end of the expected text, "1 165536", is one ZT_OLD entry, then a found
                  // flag of 1 directly followed by the value 65536.
                  return r + " " + std::to_string(olds) + " " + std::to_string(got) + buf;
              }, {"ZT_OLD=old", "ZT_KEEP=kept", "QHV_NAME=Qhv", "QHV=/root/q", "ZELK_ALLOC_RESERVE_MEM"}),
              "old+Qhv replaced /root/q kept kept 1 165536");
}

TEST(EnvironmentBlock, SetReplacesTheEntryWhereverItIs) {
    // The literal's own terminator follows the last written zero, and together they form the empty
    // text that closes the block.
    const char raw[] = "B=2\0A=1\0C=3\0";  // not sorted: the old entry still goes
    char* block = static_cast<char*>(malloc(sizeof raw));
    memcpy(block, raw, sizeof raw);
    // The block comes from malloc because env_block_set takes it over and gives back the one to
    // use from then on.
    block = env_block_set(block, "A", "new");
    ASSERT_TRUE(block);
    // The length is given because the block holds zero bytes: 6 for A=new, 4 each for B and C, and
    // 1 to close it make 15.
    EXPECT_EQ(std::string(block, 15), std::string("A=new\0B=2\0C=3\0\0", 15));
    block = env_block_set(block, "D", "");
    // An empty value is a real entry and gives "", while a name that is not there gives NULL.
    EXPECT_STREQ(env_block_get(block, "D"), "");
    EXPECT_FALSE(env_block_get(block, "E"));
    // A name that is empty or contains "=" is refused with NULL. The result is not assigned to
    // block, which still belongs to the caller and is freed below.
    EXPECT_FALSE(env_block_set(block, "X=Y", "z"));
    EXPECT_FALSE(env_block_set(block, "", "z"));
    free(block);
}

// Names compare without regard to case: a name finds its entry in any case,
// and setting it replaces that entry in its sorted place.
TEST(EnvironmentBlock, NamesCompareWithoutRegardToCase) {
    const char raw[] = "alpha=1\0Path=/x\0zeta=3\0";
    char* block = static_cast<char*>(malloc(sizeof raw));
    memcpy(block, raw, sizeof raw);
    for (const char* name : {"PATH", "path", "Path"}) EXPECT_STREQ(env_block_get(block, name), "/x") << name;
    // The whole name has to match; neither a beginning of it nor a longer name will do.
    EXPECT_FALSE(env_block_get(block, "PAT"));
    EXPECT_FALSE(env_block_get(block, "PATHS"));
    block = env_block_set(block, "path", "/y");
    ASSERT_TRUE(block);
    EXPECT_EQ(std::string(block, 24), std::string("alpha=1\0path=/y\0zeta=3\0\0", 24));
    block = env_block_set(block, "BETA", "2");  // sorted as beta
    // A comparison by bytes would put the capital B before "alpha". Ignoring case, BETA goes
    // between alpha and path.
    EXPECT_EQ(std::string(block, 31), std::string("alpha=1\0BETA=2\0path=/y\0zeta=3\0\0", 31));
    free(block);
}

TEST_F(RegistryTest, ProcessAffinityIsReadByProgramElseDefault) {
    EXPECT_EQ(in_child([] {
                  std::string r;
                  uint32_t mask = 0;
                  auto get = [&](const char* program) {
                      // Cleared before each lookup, so that a mask from an earlier one cannot pass
                      // for a new answer.
                      mask = 0;
                      int found = reg_get_process_affinity(program, &mask);
                      r += std::to_string(found) + ":" + std::to_string(mask) + " ";
                  };
                  get("/x/bin/prog.v2.exe");
                  r += std::to_string(reg_set_process_affinity(6, "/default"));
                  // The setting is kept under the program's name without folder and extension, so
                  // /other/prog.exe finds it. /x/bin/other has none of its own and gets the mask 6
                  // stored for "/default".
                  r += std::to_string(reg_set_process_affinity(1, "/x/bin/prog.exe")) + " ";
                  get("/other/prog.exe");
                  get("/x/bin/other");
                  // A mask of 0 removes the program's setting. "prog.x" names the same entry as
                  // prog.exe, which then falls back to the default.
                  r += std::to_string(reg_set_process_affinity(0, "prog.x")) + " ";
                  get("prog.exe");
                  // Applying keeps only CPUs the process may use.
                  cpu_set_t set;
                  sched_getaffinity(0, sizeof set, &set);
                  int first = 0;
                  while (first < 32 && !CPU_ISSET(first, &set)) ++first;
                  // The mask has 32 bits, so only a CPU below 32 can be named. The first permitted
                  // one is chosen, and applying it must leave exactly one CPU. The child keeps
                  // this away from the test process.
                  reg_set_process_affinity(first < 32 ? 1u << first : 0, "/x/prog");
                  r += " " + std::to_string(apply_process_affinity("/x/prog"));
                  sched_getaffinity(0, sizeof set, &set);
                  r += std::to_string(CPU_COUNT(&set));
                  return r;
              }, {"QHV_NAME=Qhv"}),
              "0:0 11 1:1 1:6 1 1:6  11");
}

TEST_F(RegistryTest, ProcessStartAppliesTheProgramsAffinityUnlessToldToSkipIt) {
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    if (CPU_COUNT(&set) < 2) GTEST_SKIP() << "one CPU: an applied mask changes nothing";
    for (bool skip : {false, true}) {
        EXPECT_EQ(in_child([skip] {
                      cpu_set_t cpus;
                      sched_getaffinity(0, sizeof cpus, &cpus);
                      int first = 0;
                      while (!CPU_ISSET(first, &cpus)) ++first;
                      char program[4096];
                      // The setting is stored under the running program's own path. If it cannot
                      // be made, the text "no setting" matches neither expected answer, and the
                      // test fails.
                      if (host_module_path(nullptr, program, sizeof program) != 0 || first >= 32 ||
                          reg_set_process_affinity(1u << first, program) != 1)
                          return std::string("no setting");
                      // Has to come before al_init, which applies the stored mask. When skipped,
                      // the child keeps its two or more CPUs and reports 0.
                      if (skip) al_skip_affinity();
                      al_init("prog");
                      sched_getaffinity(0, sizeof cpus, &cpus);
                      return std::to_string(CPU_COUNT(&cpus) == 1);
                  }, {"QHV_NAME=Qhv"}),
                  skip ? "0" : "1");
    }
}

TEST(RegistryText, QuotingCopyingAndSlashes) {
    char out[16];
    EXPECT_STREQ(quote_text(out, "a b", sizeof out), "\"a b\"");
    EXPECT_STREQ(quote_text(out, "\"open", sizeof out), "\"open");  // already begins with a quote
    // The 14 characters, two quotes and the zero byte need 17 bytes. With 13 characters it is
    // exactly 16, which fits.
    EXPECT_STREQ(quote_text(out, "12345678901234", 16), nullptr);  // 14 + 3 > 16
    EXPECT_STREQ(quote_text(out, "1234567890123", 16), "\"1234567890123\"");
    char path[] = "a\\b/c\\";
    // The text is changed in place and the same pointer is returned; NULL comes back as NULL.
    EXPECT_STREQ(to_forward_slashes(path), "a/b/c/");
    EXPECT_STREQ(to_backslashes(path), "a\\b\\c\\");
    EXPECT_FALSE(to_forward_slashes(nullptr));
    char dst[8] = "xxxxxxx";
    // With the last argument 0 just the three characters are copied and no zero byte is added, so
    // the old x's follow. The return points behind the last byte written.
    EXPECT_EQ(bounded_copy(dst, "abcdef", 3, 0), dst + 3);
    EXPECT_EQ(std::string(dst), "abcxxxx");
    // With the last argument 1 the copy ends at the source's zero byte and includes it: three
    // bytes, though five were allowed.
    EXPECT_EQ(bounded_copy(dst, "ab", 5, 1), dst + 3);
    EXPECT_STREQ(dst, "ab");
}
