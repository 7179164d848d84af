// The driver resource table: defaults, the two files and their order, the
// clamps, test installations, reserved entries, run-time commands and the
// listing. Each case loads in a child with its own installation root.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/os/init.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Runs body in a child whose installation root is dir, after loading the
// driver resources with client_root; body prints what it checks.
zt::ChildResult load_in_child(const zt::TempDir& dir, const char* client_root, const std::function<void()>& body,
                              std::vector<std::string> env = {}) {
    // The vector is taken by value, so these additions stay out of the caller's list; pointing QHV
    // at the temporary directory is what makes lib/defaults/db_resource, written by a case, the
    // file that gets loaded.
    env.push_back("QHV=" + dir.path());
    env.push_back("USE_LOGFILE");
    return zt::run_in_child(
        [&] {
            // The order matters: body must run after the load, because it reads the table as the
            // files, the environment and the clamps left it.
            al_init("dbs_server");
            dbs_load_resources(client_root);
            body();
        },
        env);
}

TEST(DbsResources, DefaultsWithoutFiles) {
    zt::TempDir dir;
    zt::ChildResult r = load_in_child(dir, nullptr, [] {
        // The table is filled in the child's memory only, so the values travel back as printed
        // text in r.out.
        printf("%s %d %d %d %d %g %d", dbs_res.dbslog_name, dbs_res.shm_max_dd_cache_size, dbs_res.max_sql_input_binds,
               dbs_res.dbslog, dbs_res.use_shm_info, dbs_res.hint_idx_weight_factor, dbs_res.round_floats_if_cast_to_double);
    }, {"USR_DBS_RES"});
    EXPECT_EQ(r.out, "dbs.log 16777216 512 -1 1 1 1") << r.err;
}

TEST(DbsResources, ClampsAfterLoading) {
    zt::TempDir dir;
    // Three of the four values are out of range: 2.5 comes down to 1, -3 comes up to 0, and join
    // type 7 falls back to 0 rather than to the nearest accepted value. The 4 is kept, so
    // hint_idx_weight_range is not held to 1.
    dir.write("lib/defaults/db_resource",
              "hint_idx_weight_factor: 2.5\nmle_join_type: 7\nhint_idx_weight_equal: -3\nhint_idx_weight_range: 4\n");
    zt::ChildResult r = load_in_child(dir, nullptr, [] {
        printf("%g %d %d %d", dbs_res.hint_idx_weight_factor, dbs_res.mle_join_type, dbs_res.hint_idx_weight_equal,
               dbs_res.hint_idx_weight_range);
    }, {"USR_DBS_RES"});
    EXPECT_EQ(r.out, "1 0 0 4") << r.err;

    // The file is replaced and a new child loads it, so nothing carries over from the first load.
    // This covers the other side: -0.5 is raised to 0, while join type 3 is accepted unchanged.
    dir.write("lib/defaults/db_resource", "hint_idx_weight_factor: -0.5\nmle_join_type: 3\n");
    r = load_in_child(dir, nullptr, [] { printf("%g %d", dbs_res.hint_idx_weight_factor, dbs_res.mle_join_type); },
                      {"USR_DBS_RES"});
    EXPECT_EQ(r.out, "0 3") << r.err;
}

TEST(DbsResources, UserFileWinsAndEnvironmentOverrides) {
    zt::TempDir dir;
    // Each key is settled by a different layer: rds_full by the user file (250 over 100),
    // max_sql_input_binds by this file alone (64), and dbslog_name by the environment (env.log
    // over base.log).
    dir.write("lib/defaults/db_resource", "rds_full: 100\nmax_sql_input_binds: 64\ndbslog_name: base.log\n");
    dir.write("user.res", "rds_full: 250\n");
    zt::ChildResult r = load_in_child(dir, nullptr, [] {
        printf("%d %d %s", dbs_res.rds_full, dbs_res.max_sql_input_binds, dbs_res.dbslog_name);
    }, {"USR_DBS_RES=" + dir.file("user.res"), "DBSLOG_NAME=env.log"});
    EXPECT_EQ(r.out, "250 64 env.log") << r.err;
}

TEST(DbsResources, TestInstallationsRunWithoutSharedCache) {
    zt::TempDir dir;
    // The file asks for the shared cache explicitly, so a printed 0 proves that the test root
    // overrides a configured value and not just a default.
    dir.write("lib/defaults/db_resource", "use_shm_info: 1\n");
    for (const char* root : {"/home/x/temp/vqt/inst", "/tmp/kvo"}) {
        zt::ChildResult r = load_in_child(dir, root, [] { printf("%d", dbs_res.use_shm_info); }, {"USR_DBS_RES"});
        EXPECT_EQ(r.out, "0") << root << r.err;
    }
    EXPECT_EQ(dbs_is_test_root("/opt/zelk"), 0);
    // A near miss of the /tmp/kvo accepted above: one letter less and the root no longer counts as
    // a test installation.
    EXPECT_EQ(dbs_is_test_root("/tmp/kv"), 0);
}

TEST(DbsResources, ReservedEntriesAndCommands) {
    zt::TempDir dir;
    zt::ChildResult r = load_in_child(dir, nullptr, [] {
        // Both are static so that the captureless callback can count in calls, and so that the
        // registered address stays valid for the later command.
        static double value = 0;
        static int calls = 0;
        int a = dbs_set_resource(&value, RES_DOUBLE | RES_ENV, "-1.0", "drv_profile", [] { return ++calls, 0; });
        int again = dbs_set_resource(&value, RES_DOUBLE, "-1.0", "locale", nullptr);  // a key of the table
        // Saved at once, before the commands below can change dbs_errno; the refused registration
        // leaves 215 there.
        int errno_after = dbs_errno;
        int c = dbs_resource_command("DRV_PROFILE=0.25");  // commands name the environment name
        int bad = dbs_resource_command("no_such_resource=1");
        printf("%d %d %d %d %d %g %d", a, again, errno_after, c, bad, value, calls);
    }, {"USR_DBS_RES"});
    // The 0.25 shows that the command wrote through the registered pointer, and the final 1 is the
    // callback's total over registration and command together.
    EXPECT_EQ(r.out, "0 -1 215 0 -1 0.25 1") << r.err;
}

TEST(DbsResources, ListingInTheDriverLog) {
    zt::TempDir dir;
    dir.write("lib/defaults/db_resource", "dbslog: 01000\nrds_full: 7\n");
    std::string log = dir.file("drv.log");
    zt::ChildResult r = load_in_child(dir, nullptr, [&] {
        // Set directly after loading and before the log starts, so the output goes to this path
        // while the entry still counts as a default: the listing shows D beside the new name. The
        // table only borrows log's buffer, which outlives its use here.
        dbs_res.dbslog_name = const_cast<char*>(log.c_str());
        dbs_log_start();
        dbs_dump_resources();
        dbs_log_close();
    }, {"USR_DBS_RES"});
    std::string text = zt::TempDir::read(log);
    EXPECT_NE(text.find("\nResources:\t(E = env, P = putenv, D = default )"), std::string::npos) << text;
    // E also appears on entries left at their default, so it is the absent D that shows the file
    // supplied this 7.
    EXPECT_NE(text.find("\n    rds_full                  E     7"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    dbslog                    E     01000 (oct)"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    max_sql_input_binds       E D   512"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    hint_idx_weight_factor    E D   <       1.00000000>"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    cs_owner                    D   0 (oct)"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    dbslog_name               E D   \"" + log + "\""), std::string::npos) << text;
}

}  // namespace
