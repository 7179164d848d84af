// The sqlite3 shell with the extension beside the programs reads a driver's
// database as the driver does: counts, a search on a key, an order by a key
// and the integrity check run where, without it, the key columns' collation
// is unknown. The database comes from a driver session in a root that
// mkroot lays out, and the shell is the system's own sqlite3 program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"

namespace {

std::string bin(const std::string& name) { return std::string(ZELK_BIN_DIR) + "/" + name; }

// The sanitizer runtime that this test carries, for a shell that carries
// none (a sanitized extension needs it loaded first); "" in other builds.
std::string sanitizer_preload() {
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
        size_t at = line.find('/');
        if (at == std::string::npos || line.find("libasan.so") == std::string::npos) continue;
        found = line.substr(at);
        break;
    }
    return found;
}

class ShellExtension : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "no sqlite3 program (scripts/setup installs it)";
        ASSERT_EQ(zt::run_program({bin("mkroot"), root()}, {"QHV_USER=anna", "ZELK_CIPHER_KEYS"}).exit_code, 0);
        scratch.write("items.dd",
                      "table ttitm001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn itemno string 10\n"
                      "column descr string 20\nindex 1 unique itemno\n");
        std::string script = "compnr default tt=0:0\ninit\nroles all *:*:16\nopen demo\ndd 1 " +
                             scratch.file("items.dd") + "\ntable 1 ttitm001 0 4\n";
        // Keys stored short and long, and one that sorts before the blank.
        const char* rows[][2] = {{"I2", "hinge"}, {"I10", "bolt"}, {"I1", "washer"}, {"I1!", "nut"}};
        int seq = 1;
        for (auto& r : rows)
            script += "dub ttitm001:0 " + std::to_string(seq++) + " 1 0 l:0 l:0 v10:" + r[0] + " v20:" + r[1] + "\n";
        script += "update 1\ntrans 1 1\nclose 1 0\ndetach\n";
        scratch.write("items.script", script);
        zt::ChildResult r = zt::run_program({bin("dbsclient"), scratch.file("items.script")}, env());
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    std::string root() const { return scratch.file("root"); }
    std::string db() const { return root() + "/db/zelkdb.sqlite"; }
    std::vector<std::string> env() const {
        return {"QHV=" + root(), "QHV_USER=anna", "ZELK_CIPHER_KEYS", "QHV_TMP", "QHV_LOG", "USE_LOGFILE"};
    }
    // The shell over a database, with the extension loaded or not.
    zt::ChildResult shell(const std::string& sql, bool load, std::vector<std::string> environment,
                          const std::string& file = {}) const {
        std::vector<std::string> args = {"/usr/bin/sqlite3", "-batch", "-bail"};
        if (load) args.insert(args.end(), {"-cmd", ".load " + bin("zelk_sqlite")});
        args.insert(args.end(), {file.empty() ? db() : file, sql});
        if (std::string asan = sanitizer_preload(); !asan.empty())
            environment.insert(environment.end(), {"LD_PRELOAD=" + asan, "ASAN_OPTIONS=detect_leaks=0"});
        return zt::run_program(args, environment);
    }
    zt::TempDir scratch;
};

TEST_F(ShellExtension, KeyColumnsAnswerAsInTheDriver) {
    struct Case {
        const char* sql;
        const char* rows;
    } const cases[] = {
        {"SELECT count(*) FROM ttitm001000", "4\n"},
        {"SELECT trim(t_descr) FROM ttitm001000 WHERE t_itemno = 'I1'", "washer\n"},
        {"SELECT trim(t_descr) FROM ttitm001000 WHERE t_itemno = 'I1        '", "washer\n"},
        {"SELECT trim(t_itemno) FROM ttitm001000 ORDER BY t_itemno", "I1\nI1!\nI10\nI2\n"},
        {"SELECT trim(t_itemno) FROM ttitm001000 WHERE t_itemno > 'I1' ORDER BY t_itemno DESC", "I2\nI10\nI1!\n"},
        {"PRAGMA integrity_check", "ok\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        zt::ChildResult without = shell(c.sql, false, env());
        EXPECT_NE(without.err.find("no such collation sequence: zkey6_10"), std::string::npos) << without.err;
        zt::ChildResult with = shell(c.sql, true, env());
        EXPECT_EQ(with.exit_code, 0) << with.err;
        EXPECT_EQ(with.out, c.rows) << with.err;
    }
}

// Without QHV the root is the folder above the database's; a database
// outside any root, or a root that is not there, is refused with the reason.
TEST_F(ShellExtension, TheRootComesFromTheDatabaseWithoutQhv) {
    zt::ChildResult r = shell("SELECT count(*) FROM ttitm001000 WHERE t_itemno = 'I2'", true, {"QHV"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    std::string outside = scratch.file("outside.sqlite");
    ASSERT_EQ(link(db().c_str(), outside.c_str()), 0);
    scratch.write("stray/db/zelkdb.sqlite", zt::TempDir::read(db()));
    const std::string missing = scratch.file("missing");
    struct Case {
        std::string qhv, file, message;
    } const cases[] = {
        {"", outside, "zelk_sqlite: no installation root: set QHV, or open a database in <root>/db"},
        {missing, db(), "zelk_sqlite: no installation root at " + missing + "; lay one out with mkroot"},
        {"", scratch.file("stray/db/zelkdb.sqlite"),
         "zelk_sqlite: no installation root at " + scratch.file("stray") + "; lay one out with mkroot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        r = shell("SELECT 1", true, {c.qhv.empty() ? "QHV" : "QHV=" + c.qhv}, c.file);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
