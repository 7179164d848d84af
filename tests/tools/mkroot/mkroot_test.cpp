// mkroot lays out a working installation root: the layout and its files,
// enciphered passwords that decipher under the installation's keys, the
// refusal to lay out over a root that exists, and a driver session of the
// built server in the root it made (init, logon, the database file).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/cipher/cipher.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

std::string mkroot() { return std::string(ZELK_BIN_DIR) + "/mkroot"; }

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// The password of a line's field (0-based) deciphered with the root's keys.
std::string deciphered(const std::string& line, int field) {
    size_t at = 0;
    for (int i = 0; i < field; ++i) at = line.find(':', at) + 1;
    std::string text = line.substr(at, line.find_first_of(":\n", at) - at);
    char plain[256];
    return pw_decrypt(text.c_str(), plain, sizeof plain, 1) > 0 ? std::string(plain) : "(not deciphered)";
}

class MkRoot : public ::testing::Test {
protected:
    std::string root() const { return scratch.file("root"); }
    std::string file(const std::string& rel) const { return zt::TempDir::read(root() + "/" + rel); }
    // mkroot with the arguments and the root (QHV_USER=anna, the root's keys).
    zt::ChildResult run(std::vector<std::string> args, const std::string& input = {}) const {
        args.insert(args.begin(), mkroot());
        args.push_back(root());
        return zt::run_program(args, {"QHV_USER=anna", "ZELK_CIPHER_KEYS"}, {}, input);
    }
    zt::TempDir scratch;
};

TEST_F(MkRoot, LaysOutTheFoldersAndFiles) {
    zt::ChildResult r = run({"--passwords", "-"}, "user-pw\ngroup-pw\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "installation root " + root() + "\n");
    for (const char* d : {"lib/defaults", "lib/informix", "lib/nlsinf", "lib/textinf", "lib/user/c", "lib/user/u",
                          "lib/user/r", "lib/zoneinfo", "log", "tmp"})
        EXPECT_TRUE(is_dir(root() + "/" + d)) << d;
    EXPECT_EQ(file("lib/vmc_locale6.2"), "de_DE: ISO88591, C\nen_US: ISO88591, C\n");
    std::string shift = file("lib/nlsinf/shift.tab");
    EXPECT_EQ(shift.substr(0, 8), "a A\nb B\n");
    EXPECT_EQ(shift.size(), 26u * 4);
    // The default resource files hold comments only: every default stays.
    for (const char* res : {"lib/defaults/all", "lib/defaults/db_resource"}) {
        std::string text = file(res);
        EXPECT_FALSE(text.empty()) << res;
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) EXPECT_EQ(text[at], '#') << res;
    }
    std::string users = file("lib/informix/inf_users"), groups = file("lib/informix/inf_groups");
    EXPECT_EQ(users.substr(0, 11), "anna:anna:$");
    EXPECT_EQ(users.substr(users.size() - 8), ":zelkdb\n");
    EXPECT_EQ(groups.substr(0, 8), "zelkdb:$");
    EXPECT_EQ(users.find("user-pw"), std::string::npos);
    EXPECT_EQ(mode_of(root() + "/lib/informix/inf_users"), 0600u);
    EXPECT_EQ(mode_of(root() + "/lib/informix/inf_groups"), 0600u);
    EXPECT_EQ(mode_of(root() + "/lib/cipher_keys"), 0600u);

    // The keys are the root's own file.
    zt::ChildResult keys = zt::run_in_child(
        [&] { printf("%s|%s\n", deciphered(users, 2).c_str(), deciphered(groups, 1).c_str()); },
        {"QHV=" + root(), "ZELK_CIPHER_KEYS"});
    EXPECT_EQ(keys.out, "user-pw|group-pw\n") << keys.err;

    // A password file with CR LF line ends gives the same passwords.
    ASSERT_EQ(run({"--force", "--passwords", "-"}, "user-pw\r\ngroup-pw\r\n").exit_code, 0);
    users = file("lib/informix/inf_users"), groups = file("lib/informix/inf_groups");
    keys = zt::run_in_child([&] { printf("%s|%s\n", deciphered(users, 2).c_str(), deciphered(groups, 1).c_str()); },
                            {"QHV=" + root(), "ZELK_CIPHER_KEYS"});
    EXPECT_EQ(keys.out, "user-pw|group-pw\n") << keys.err;
}

TEST_F(MkRoot, UsersGroupAndLeftOutParts) {
    ASSERT_EQ(run({"--user", "tester:dbtester", "--user", "zelk", "--group", "grp1", "--no-locales"}).exit_code, 0);
    std::string users = file("lib/informix/inf_users");
    EXPECT_EQ(users.substr(0, 17), "tester:dbtester:$");
    EXPECT_NE(users.find(":grp1\nzelk:zelk:$"), std::string::npos) << users;
    EXPECT_EQ(file("lib/informix/inf_groups").substr(0, 6), "grp1:$");
    EXPECT_EQ(file("lib/vmc_locale6.2"), "");
    // An option's value after '=' is the same as the next word.
    zt::TempDir other;
    zt::ChildResult joined = zt::run_program(
        {mkroot(), "--user=tester:dbtester", "--group=grp1", other.file("j")}, {"ZELK_CIPHER_KEYS"});
    ASSERT_EQ(joined.exit_code, 0) << joined.err;
    EXPECT_EQ(zt::TempDir::read(other.file("j/lib/informix/inf_users")).substr(0, 17), "tester:dbtester:$");
    EXPECT_EQ(zt::TempDir::read(other.file("j/lib/informix/inf_groups")).substr(0, 6), "grp1:$");
    // Fresh random passwords by default: another root gets others.
    zt::ChildResult r = zt::run_program({mkroot(), "--no-users", other.file("r")}, {"ZELK_CIPHER_KEYS"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(is_dir(other.file("r/lib/informix")));
    EXPECT_EQ(zt::TempDir::read(other.file("r/lib/informix/inf_users")), "");
    EXPECT_EQ(zt::TempDir::read(other.file("r/lib/cipher_keys")), "");  // nothing enciphered
}

TEST_F(MkRoot, AnExistingRootIsKeptUnlessForced) {
    ASSERT_EQ(run({"--passwords", "-"}, "one\ntwo\n").exit_code, 0);
    scratch.write("root/lib/defaults/all", "mine\n");
    scratch.write("root/notes", "kept\n");
    std::string users = file("lib/informix/inf_users");
    zt::ChildResult again = run({"--passwords", "-"}, "three\nfour\n");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.err.find("exists and is not empty; give --force"), std::string::npos) << again.err;
    EXPECT_EQ(file("lib/defaults/all"), "mine\n");
    EXPECT_EQ(file("lib/informix/inf_users"), users);

    zt::ChildResult forced = run({"--force", "--passwords", "-"}, "three\nfour\n");
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(file("lib/defaults/all").substr(0, 1), "#");
    EXPECT_EQ(file("notes"), "kept\n");
    EXPECT_NE(file("lib/informix/inf_users"), users);

    // An empty folder is no root yet; a plain file is none, forced or not,
    // and is named as such.
    zt::TempDir empty;
    EXPECT_EQ(zt::run_program({mkroot(), "--no-users", empty.path()}).exit_code, 0);
    empty.write("file", "x");
    for (bool force : {false, true}) {
        std::vector<std::string> args = {mkroot(), "--no-users", empty.file("file")};
        if (force) args.insert(args.begin() + 1, "--force");
        zt::ChildResult r = zt::run_program(args);
        EXPECT_EQ(r.exit_code, 1) << force;
        EXPECT_EQ(r.err, "mkroot: " + empty.file("file") + " is not a folder\n") << force;
        EXPECT_EQ(zt::TempDir::read(empty.file("file")), "x");
    }
}

TEST_F(MkRoot, BadCommandLinesAndPasswordFiles) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exit_code;
        std::string message;
    } const cases[] = {
        {{"--user", "a:b:c"}, "", 2, "a user and its login are plain names"},
        {{"--user", "has space"}, "", 2, "plain names"},
        {{"--user", ""}, "", 2,
         "mkroot: --user '': a user and its login are plain names of letters, digits, '_', '.' and '-'\n"},
        {{"--user", "a:"}, "", 2, "mkroot: --user 'a:': a user and its login are plain names"},
        // The programs take a product user of at most 8 characters.
        {{"--user", "ninechars"}, "", 2, "mkroot: --user 'ninechars': a product user takes at most 8 characters\n"},
        {{"--user=ninechars:login"}, "", 2, "mkroot: --user 'ninechars:login': a product user takes at most 8"},
        {{"--user", "a:" + std::string(65, 'l')}, "", 2, "a login takes at most 64 characters\n"},
        {{"--user", "a..b"}, "", 2, "mkroot: --user 'a..b': a product user holds no '..'\n"},
        {{"--group", ""}, "", 2, "mkroot: --group '': a group is a plain name of at most 64 letters, digits and '_'\n"},
        {{"--zone", ""}, "", 2, "mkroot: --zone '': a zone is a name such as Europe/Amsterdam\n"},
        {{"--group", "g-1"}, "", 2, "a group is a plain name"},
        {{"--passwords", "-"}, "only-one\n", 1, "the password file needs two lines"},
        {{"--passwords", "-"}, "\n\n", 1, "the password file needs two lines"},
        {{"--passwords", "-"}, "one\r\n\r\n", 1, "the password file needs two lines"},
        {{"--passwords", "-"}, "one\ntwo\nthree\n", 1, "the password file holds more than two lines"},
        {{"--passwords", "-"}, "one\ntwo\n\n", 1, "the password file holds more than two lines"},
        {{"--passwords", "/no/such/file"}, "", 1, "cannot read /no/such/file"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = run(c.args, c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(is_dir(root())) << c.message;  // nothing laid out
    }
    // The product user of the environment is held to the same limit.
    zt::ChildResult own = zt::run_program({mkroot(), root()}, {"QHV_USER=longusername1", "ZELK_CIPHER_KEYS"});
    EXPECT_EQ(own.exit_code, 2);
    EXPECT_EQ(own.err, "mkroot: the product user 'longusername1' (QHV_USER): a product user takes at most 8 "
                       "characters; give --user NAME\n");
    EXPECT_FALSE(is_dir(root()));
    // A usage error names what was wrong first, then the usage.
    struct Usage {
        std::vector<std::string> args;
        const char* complaint;
    } const usages[] = {
        {{}, "mkroot: no ROOT given\n"},
        {{"a", "b"}, "mkroot: one ROOT only: a and b given\n"},
        {{""}, "mkroot: '' is no ROOT\n"},
        {{"-"}, "mkroot: '-' is no ROOT\n"},
        {{"--group"}, "mkroot: --group needs a value\n"},
    };
    for (const Usage& u : usages) {
        std::vector<std::string> args = {mkroot()};
        args.insert(args.end(), u.args.begin(), u.args.end());
        zt::ChildResult r = zt::run_program(args, {}, scratch.path());
        EXPECT_EQ(r.exit_code, 2) << u.complaint;
        EXPECT_EQ(r.err.rfind(std::string(u.complaint) + "usage: mkroot", 0), 0u) << r.err;
        EXPECT_FALSE(is_dir(scratch.file("a"))) << u.complaint;
    }
}

// The zone files: the default zone from the system's files, more with
// --zone; a zone the system lacks or a name outside the zone folder is
// refused before anything is laid out. An option without its value is
// named.
TEST_F(MkRoot, ZoneFilesAndOptionValues) {
    const std::string system = "/usr/share/zoneinfo/";
    if (zt::TempDir::read(system + "Europe/Amsterdam").rfind("TZif", 0) != 0) GTEST_SKIP() << "no system zone files";
    zt::ChildResult r = run({"--zone", "Asia/Tokyo", "--zone", "UTC"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* zone : {"Europe/Amsterdam", "Asia/Tokyo", "UTC"}) {
        EXPECT_EQ(file(std::string("lib/zoneinfo/") + zone), zt::TempDir::read(system + zone)) << zone;
        EXPECT_EQ(mode_of(root() + "/lib/zoneinfo/" + zone), 0660u) << zone;
    }
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    } const cases[] = {
        {{"--zone", "No/Such_Zone"}, 1, "no zone file No/Such_Zone in /usr/share/zoneinfo"},
        {{"--zone", "Europe"}, 1, "no zone file Europe"},
        {{"--zone", "../../etc/passwd"}, 2, "a zone is a name such as Europe/Amsterdam"},
        {{"--zone", "/etc/passwd"}, 2, "a zone is a name such as Europe/Amsterdam"},
        {{"--bogus"}, 2, "mkroot: unknown option --bogus"},
    };
    for (const Case& c : cases) {
        zt::TempDir other;
        std::vector<std::string> args = {mkroot()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(other.file("root"));
        r = zt::run_program(args, {"QHV_USER=anna", "ZELK_CIPHER_KEYS"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(is_dir(other.file("root"))) << c.message;
    }
    for (const char* option : {"--user", "--group", "--passwords", "--zone"}) {
        r = zt::run_program({mkroot(), option});
        EXPECT_EQ(r.exit_code, 2) << option;
        EXPECT_EQ(r.err.rfind(std::string("mkroot: ") + option + " needs a value\nusage: mkroot", 0), 0u) << r.err;
    }
}

// The README's road: a root of one's own, a driver session with dbsclient in
// it, and the rows in the database file.
TEST_F(MkRoot, TheRootServesADriverSession) {
    ASSERT_EQ(run({}).exit_code, 0);
    scratch.write("items.dd",
                  "table ttitm001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn itemno string 10\n"
                  "column descr string 20\nindex 1 unique itemno\n");
    scratch.write("items.script", "compnr default tt=0:0\ninit\nroles all *:*:16\nopen demo\ndd 1 " +
                                      scratch.file("items.dd") +
                                      "\ntable 1 ttitm001 0 4\n"
                                      "dub ttitm001:0 1 1 0 l:0 l:0 v10:I1 v20:bolt\n"
                                      "update 1\ntrans 1 1\nclose 1 0\ndetach\n");
    zt::ChildResult r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", scratch.file("items.script")},
                                        {"QHV=" + root(), "QHV_USER=anna", "ZELK_CIPHER_KEYS", "QHV_TMP", "QHV_LOG"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" errno=0\nroles: errno=0\nopen: session=1 errno=0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("update: errno=0\ntrans: errno=0"), std::string::npos) << r.out;
    EXPECT_EQ(mode_of(root() + "/db/zelkdb.sqlite"), 0600u);
}

// The README's session goes on: a SELECT through the sql request (a
// condition on a key column, an order, a column of no table), a keyed read
// written as dub fields and its row decoded by the dd, and an insert of a key that is there, named by
// its text and ending the run with exit code 1.
TEST_F(MkRoot, TheSessionSelectsReadsAndNamesItsErrors) {
    ASSERT_EQ(run({}).exit_code, 0);
    scratch.write("items.dd",
                  "table ttitm001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn itemno string 10\n"
                  "column descr string 20\ncolumn price double\nindex 1 unique itemno\n");
    const std::string head = "compnr default tt=0:0\ninit\nroles all *:*:16\nopen demo\ndd 1 " +
                             scratch.file("items.dd") + "\n";
    scratch.write("items.script", head +
                                      "table 1 ttitm001 0 4\n"
                                      "dub ttitm001:0 1 1 0 l:0 l:0 v10:I1 v20:bolt d:0.25\n"
                                      "dub ttitm001:0 2 1 0 l:0 l:0 v10:I2 v20:hinge d:3\n"
                                      "dub ttitm001:0 3 1 0 l:0 l:0 v10:I10 v20:nut d:0.5\n"
                                      "update 1\ntrans 1 1\n"
                                      "sql SELECT t_itemno, price FROM ttitm001000 WHERE t_itemno >= 'I1' AND "
                                      "price < 1 ORDER BY t_itemno DESC\n"
                                      "sql SELECT * FROM ttitm001 WHERE itemno = 'I2'\n"
                                      "read 1 ttitm001 0 1 s10:I2\n"
                                      "close 1 0\ndetach\n");
    const std::vector<std::string> env = {"QHV=" + root(), "QHV_USER=anna", "ZELK_CIPHER_KEYS", "QHV_TMP", "QHV_LOG"};
    const std::string client = std::string(ZELK_BIN_DIR) + "/dbsclient";
    zt::ChildResult r = zt::run_program({client, scratch.file("items.script")}, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("sql: token=200 stmt=1 count=2\nsql: row I10       |0.500000\nsql: row I1        |0.250000\n"
                         "sql: token=201 stmt=1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("sql: row I2        |hinge               |3.000000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("read: errno=0\nread: row 0|0|I2        |hinge               |3.000000\n"), std::string::npos)
        << r.out;

    // A SELECT that names no column of the table stops the script there.
    scratch.write("bad.script", head + "sql SELECT t_nosuch FROM ttitm001000\ndetach\n");
    r = zt::run_program({client, scratch.file("bad.script")}, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("line 6: sql: the table ttitm001 has no column t_nosuch"), std::string::npos) << r.err;

    // The key I2 is there: the update is refused with the texts, and the
    // insert before it stays in the transaction until the abort.
    scratch.write("again.script", head +
                                      "dub ttitm001:0 1 1 0 l:0 l:0 v10:I4 v20:washer d:0.1\n"
                                      "dub ttitm001:0 2 1 0 l:0 l:0 v10:I2 v20:hinge d:3\n"
                                      "update 1\n"
                                      "sql SELECT itemno FROM ttitm001000 WHERE itemno = 'I4'\n"
                                      "trans 1 3\n"
                                      "sql SELECT itemno FROM ttitm001000 WHERE itemno = 'I4'\n"
                                      "close 1 0\ndetach\n");
    r = zt::run_program({client, scratch.file("again.script")}, env);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("update: errno=520 (Error during buffered updates) action=100 (Duplicate value) "
                         "table=ttitm001 compnr=0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("sql: token=200 stmt=1 count=1\nsql: row I4        \nsql: token=201 stmt=1\ntrans: errno=0\n"
                         "sql: token=201 stmt=1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("dbsclient: 1 request(s) answered an error"), std::string::npos) << r.err;
    r = zt::run_program({client, "--errors-ok", scratch.file("again.script")}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
