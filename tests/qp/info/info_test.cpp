// The driver information files: line selection for driver parameters and
// storage clauses (user lists, table patterns, companies, kinds), the older
// combined file, the logon lookup with its format rules, and the
// maintenance rewrite with its lock. Each test runs in a child: the cached
// texts and the file choice are the process's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "platform/cipher/cipher.h"
#include "platform/env/env.h"
#include "platform/mem/mem_diag.h"
#include "qp/info/qdb_info.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Checks inside a child process, where a gtest failure would not reach the parent: the exit code
// and the printed text carry the result. The explicit flush is needed because _exit drops buffered
// stdio output; _exit also skips destructors and atexit handlers in the child.
#define REQUIRE(c)                                                   \
    do {                                                             \
        if (!(c)) {                                                  \
            printf("%s:%d: %s\n", __FILE__, __LINE__, #c);          \
            fflush(stdout);                                          \
            _exit(1);                                                \
        }                                                            \
    } while (0)

// An installation root; its log/ takes the product log and the memory log
// of the child that activates it, so nothing lands in the working directory.
struct Install {
    zt::TempDir root;
    // The paths are relative, so one set of names serves each Install, and a test may build
    // several in a row. The written log/.keep makes the log directory exist before a child opens
    // its logs there.
    Install() {
        root.write("log/.keep", "");
        dbs_desc.caps.users_file = "lib/informix/inf_users";
        dbs_desc.caps.groups_file = "lib/informix/inf_groups";
        dbs_desc.caps.driver_param_file = "lib/informix/inf_driver_param";
        dbs_desc.caps.storage_param_file = "lib/informix/inf_storage_param";
        dbs_desc.caps.third_file = "lib/informix/inf_param";
    }
    // Called in the child only: the root and the environment variable are process-wide, and the
    // parent must keep its own for the next Install.
    void activate() const {
        set_qhv_dir(root.path().c_str());
        setenv("QHV_LOG", root.file("log").c_str(), 1);
    }
};

// EXPECT rather than ASSERT, so a failed child does not stop the later children of the same test;
// the child's output becomes the failure message.
void in_child(const std::function<void()>& body) {
    zt::ChildResult r = zt::run_in_child(body);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// The start value of -1 tells a stored 0 from a lookup that stored nothing. The lookup must return
// 0, or the child ends here.
int32_t flags_of(const char* table, int32_t compnr, const char* kind, int32_t start = -1) {
    int32_t flags = start;
    REQUIRE(qdb_get_driver_params(table, &flags, compnr, kind) == 0);
    return flags;
}

std::string clause_of(const char* table, int32_t compnr, const char* kind) {
    char clause[256];
    REQUIRE(qdb_get_storage_params(clause, sizeof clause, table, compnr, kind) == 0);
    return clause;
}

// The cipher keys of the whole process (made on first use).
std::string enciphered(const std::string& plain) {
    // The directory is never deleted, so the key file outlives this call and the children started
    // afterwards can decipher with it. Call this in the parent before in_child, so that the child
    // inherits the variable set below.
    static zt::TempDir* keys = new zt::TempDir;
    setenv("ZELK_CIPHER_KEYS", keys->file("cipher_keys").c_str(), 1);
    char out[512];
    int n = pw_encrypt(1, plain.c_str(), out, sizeof out, 0);
    // A failed encryption gives an empty string; the length assertion in LogonLookup catches that
    // for the user password.
    return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
}

TEST(InfoFiles, ToolsCatchAllLinesGiveTheTableFlagsToEveryIndex) {
    Install w;
    w.root.write("lib/informix/inf_driver_param", "*:*:T:group:0200:05\n*:*:I::0200:05\n");
    in_child([&] {
        w.activate();
        // rfind with position 0 is a prefix test: the memory log must lie under this root's log
        // directory.
        REQUIRE(std::string(mal_memlog_path()).rfind(w.root.file("log/"), 0) == 0);
        REQUIRE(flags_of("ttqdv140", 0, "T") == 128);
        REQUIRE(flags_of("ttqdv140", 0, "I1") == 128);
        REQUIRE(flags_of("Anything", 999, "I7") == 128);
    });
}

TEST(InfoFiles, SelectionFields) {
    Install w;
    // The order of the lines matters, as the first one that fits wins. For ttqdv001 the
    // {someone,other} line is passed over, the {zelk} line gives 2, and the ttqdv line, which
    // would fit too, is not reached.
    w.root.write("lib/informix/inf_driver_param",
                 "# comment\n"
                 "\n"
                 "{someone,other}*:*:T:g:1\n"
                 "{zelk}ttqdv001:*:T:g:2\n"
                 "ttqdv:*:T:g:3\n"
                 "tt:0,100:T:g:4\n"
                 "ttad:*:*:g:5\n"
                 " xx , yy:7:I2:g:6\n"
                 "yy:7:I:g:7\n"
                 "zz:*:T,I3:g:10\n"
                 "bad:*:*:g:777777777777\n"
                 "*:*:*:g:\t0\\\n"
                 "17\n");
    in_child([&] {
        w.activate();
        REQUIRE(flags_of("ttqdv001", 5, "T") == 2);      // our user's list
        REQUIRE(flags_of("ttqdv002", 5, "T") == 3);      // package and module
        REQUIRE(flags_of("Ttqex001", 100, "T") == 4);    // first letter lowered; company list
        REQUIRE(flags_of("ttqex001", 5, "T") == 0);      // catch-all line, joined over a backslash
        REQUIRE(flags_of("ttadx001", 5, "T") == 0);      // four characters select no table
        REQUIRE(flags_of("yy", 7, "I2") == 6);
        REQUIRE(flags_of("yy", 7, "I3") == 7);
        REQUIRE(flags_of("yy", 8, "I3") == 0);
        REQUIRE(flags_of("xx", 7, "T") == 0);            // I2 selects no table
        // Octal again: 10 is 8. I4 is not in the list T,I3 and ends at the catch-all line.
        REQUIRE(flags_of("zz", 1, "I3") == 8);
        REQUIRE(flags_of("zz", 1, "I4") == 0);
        // Twelve octal sevens need 36 bits, more than an int32_t holds. The call still returns 0,
        // since flags_of requires it, and the problem shows only in the error buffer.
        REQUIRE(flags_of("bad", 1, "T", 42) == 42);      // out of range: unchanged
        REQUIRE(strstr(detail_error.buffer, "Invalid index optimization specified.") != nullptr);
    });
}

TEST(InfoFiles, StorageClausesAndTheOlderCombinedFile) {
    Install w;
    // The ttqdv140 line must stand before the general T line to be chosen. Its company 000 matches
    // company number 0.
    w.root.write("lib/informix/inf_storage_param",
                 "*:*:I:DBSPACE qiv_idx\nttqdv140:000:T:INITIAL 38832 NEXT 19416 DBSPACE qiv_dbs\n"
                 "*:*:T:INITIAL 32 NEXT 128 DBSPACE qiv_dbs\n");
    in_child([&] {
        w.activate();
        REQUIRE(clause_of("ttqdv140", 0, "T") == "INITIAL 38832 NEXT 19416 DBSPACE qiv_dbs");
        REQUIRE(clause_of("ttqdv140", 0, "I1") == "DBSPACE qiv_idx");
        REQUIRE(clause_of("ttqdv141", 3, "T") == "INITIAL 32 NEXT 128 DBSPACE qiv_dbs");
        char clause[256];
        qdb_get_default_storage(clause, sizeof clause);
        REQUIRE(strcmp(clause, "INITIAL 38832 NEXT 19416 DBSPACE qiv_dbs") == 0);
        char small[8];
        REQUIRE(qdb_get_storage_params(small, sizeof small, "ttqdv140", 0, "T") == -1);  // never cut
    });
    Install old;
    // Only the combined file exists under this root, so both lookups read it: the fifth field
    // holds the octal flags and the sixth the clause. An empty sixth field is a successful lookup
    // with an empty clause.
    old.root.write("lib/informix/inf_param", "ttqdv:*:T:g:0200:INITIAL 64\n*:*:*:g:04:\n");
    in_child([&] {
        old.activate();
        REQUIRE(flags_of("ttqdv001", 0, "T") == 128);
        REQUIRE(clause_of("ttqdv001", 0, "T") == "INITIAL 64");
        REQUIRE(flags_of("ttqex001", 0, "I1") == 4);
        REQUIRE(clause_of("ttqex001", 0, "I1").empty());
    });
    Install none;
    in_child([&] {
        none.activate();
        int32_t flags = 9;
        // With no file at all the caller's flags stay as they were, and the message names the
        // combined file, the fallback, rather than the driver file.
        REQUIRE(qdb_get_driver_params("t", &flags, 0, "T") == -1 && flags == 9 && dbs_errno == 514);
        REQUIRE(strstr(detail_error.buffer, "Cannot read file 'lib/informix/inf_param'") != nullptr);
    });
}

TEST(InfoFiles, LogonLookup) {
    Install w;
    std::string pw = enciphered("user-secret");
    // The format cases below depend on a real enciphered password being long, unlike the three
    // characters in the "short" line.
    ASSERT_GE(pw.size(), 32u);
    // The fields are user, database logon, enciphered password and group. The "nogroup" line lacks
    // the fourth field, so just the zelk line is well formed.
    w.root.write("lib/informix/inf_users",
                 "short:db:abc:grp\nzelk:dblogon:" + pw + ":grp1\nnogroup:db:" + pw + "\n");
    w.root.write("lib/informix/inf_groups", "grp1:" + enciphered("group-secret") + "\n");
    in_child([&] {
        w.activate();
        // The lookup goes through two files: the user's line gives logon, password and group name,
        // and that name then finds the group's password in the groups file. Both passwords come
        // back deciphered.
        REQUIRE(qdb_user_security(&dbs_desc) == 0);
        REQUIRE(strcmp(dbs_desc.caps.logon_user->name, "dblogon") == 0);
        REQUIRE(strcmp(dbs_desc.caps.logon_user->password, "user-secret") == 0);
        REQUIRE(strcmp(dbs_desc.caps.logon_group->name, "grp1") == 0);
        REQUIRE(strcmp(dbs_desc.caps.logon_group->password, "group-secret") == 0);
        dbs_logon_user u = {};
        dbs_logon_group g = {};
        // The lookups keep two failures apart: -1 for a line that is found but malformed, 2 for a
        // name that is not in the file.
        REQUIRE(qdb_users_lookup("lib/informix/inf_users", &u, &g, "short") == -1);
        REQUIRE(strstr(detail_error.buffer, "Format problem in users file 'lib/informix/inf_users'.") != nullptr);
        REQUIRE(qdb_users_lookup("lib/informix/inf_users", &u, &g, "nogroup") == -1);
        REQUIRE(qdb_users_lookup("lib/informix/inf_users", &u, &g, "nobody") == 2);
        REQUIRE(qdb_groups_lookup("lib/informix/inf_groups", "grp9", &g) == 2);
        char name[64];
        // A last argument of 1 starts at the top and 0 goes on from the previous call, so the
        // order of these calls matters. Malformed lines are listed too: short, zelk, nogroup, then
        // 2 at the end.
        REQUIRE(qdb_info_next_name("lib/informix/inf_users", name, sizeof name, 1, 1) == 1 && !strcmp(name, "short"));
        REQUIRE(qdb_info_next_name("lib/informix/inf_users", name, sizeof name, 1, 0) == 1 && !strcmp(name, "zelk"));
        REQUIRE(qdb_info_next_name("lib/informix/inf_users", name, sizeof name, 1, 0) == 1);
        REQUIRE(qdb_info_next_name("lib/informix/inf_users", name, sizeof name, 1, 0) == 2);
        qdb_user_security_free(&dbs_desc);
        REQUIRE(!dbs_desc.caps.logon_user && !dbs_desc.caps.logon_group);
    });
    Install unlisted;
    unlisted.root.write("lib/informix/inf_users", "someone:db:" + pw + ":grp1\n");
    in_child([&] {
        unlisted.activate();
        // Here the missing name is an error of its own, -1 with 514, not the plain 2 of the direct
        // lookup.
        REQUIRE(qdb_user_security(&dbs_desc) == -1 && dbs_errno == 514);
        REQUIRE(strstr(detail_error.buffer, "User 'zelk' not specified in file 'lib/informix/inf_users'.") != nullptr);
    });
}

TEST(InfoFiles, MaintenanceRewrite) {
    Install w;
    const std::string users = "lib/informix/inf_users";
    // The long line's piece behind 1023 characters begins with the key.
    const std::string long_line = "long:" + std::string(1018, 'x') + "b:tail";
    w.root.write(users, "a:1\nb:2\n" + long_line + "\nc:3\n");
    // A work file left by an earlier run must neither block the edit nor leak its text into the
    // result; after the commit it must be gone.
    w.root.write(users + "-", "left over");
    in_child([&] {
        w.activate();
        REQUIRE(qdb_info_edit_begin(users.c_str()) == 0);
        REQUIRE(qdb_info_edit_begin(users.c_str()) == 0);  // the lock is already held
        // The result counts the lines changed. It must be 1: the "b:" behind "long:" and 1018 x
        // characters is in the middle of a line, even if the text is read in pieces of 1023.
        REQUIRE(qdb_info_edit_lines(users.c_str(), QDB_EDIT_REPLACE, "b:", "b:new\n") == 1);
        REQUIRE(qdb_info_edit_commit(users.c_str()) == 0);
        std::string text = zt::TempDir::read(w.root.file(users));
        REQUIRE(text == "a:1\nb:new\n" + long_line + "\nc:3\n");
        REQUIRE(access(w.root.file(users + "-").c_str(), F_OK) != 0);
        REQUIRE(qdb_info_edit_begin(users.c_str()) == 0);
        // No line begins with the key, so nothing is changed and the count is 0; the abort then
        // leaves the file as the last commit wrote it.
        REQUIRE(qdb_info_edit_lines(users.c_str(), QDB_EDIT_REMOVE, "zz", "") == 0);
        REQUIRE(qdb_info_edit_abort(users.c_str()) == 0);
        REQUIRE(zt::TempDir::read(w.root.file(users)) == text);
        REQUIRE(qdb_info_edit_begin(users.c_str()) == 0);
        REQUIRE(qdb_info_edit_lines(users.c_str(), QDB_EDIT_APPEND, "", "d:4\n") == 1);
        REQUIRE(qdb_info_edit_commit(users.c_str()) == 0);
        REQUIRE(zt::TempDir::read(w.root.file(users)) == text + "d:4\n");
        // Another process holds the lock: maintenance is refused.
        int ready[2], done[2];
        // One pipe reports that the child has the lock, the other keeps the child alive until the
        // parent has tried. The parent committed just before, so it holds no lock when it forks.
        REQUIRE(pipe(ready) == 0 && pipe(done) == 0);
        pid_t pid = fork();
        if (pid == 0) {
            char ok = qdb_info_edit_begin(users.c_str()) == 0, go = 0;
            REQUIRE(write(ready[1], &ok, 1) == 1);
            REQUIRE(read(done[0], &go, 1) >= 0);
            // The child ends without commit or abort, so the lock has to be released by the end of
            // the process alone.
            _exit(0);
        }
        char ok = 0;
        REQUIRE(read(ready[0], &ok, 1) == 1 && ok == 1);
        REQUIRE(qdb_info_edit_begin(users.c_str()) == -1);
        REQUIRE(strstr(detail_error.buffer, "is locked by another process.\nMaintenance already in progress.") != nullptr);
        REQUIRE(write(done[1], &ok, 1) == 1);
        int status = 0;
        // Wait for the holder to end before trying again; otherwise the next call could still meet
        // its lock.
        waitpid(pid, &status, 0);
        REQUIRE(qdb_info_edit_begin(users.c_str()) == 0);  // free again
        REQUIRE(qdb_info_edit_abort(users.c_str()) == 0);
    });
}

}  // namespace
