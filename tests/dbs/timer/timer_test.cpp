// Time samples, the statistics record with its periodic report, and the
// profiling log. Statistics and profiling state is per process: those cases
// run in children.
#include <gtest/gtest.h>

#include <string>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/timer/dbs_timer.h"
#include "platform/os/hal_clock.h"
#include "platform/os/init.h"
#include "support/child.h"
#include "support/fakedriver/dbs_records.h"
#include "support/fakedriver/dbs_test_support.h"
#include "support/fakedriver/fake_driver.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Samples are handed out like a stack: begin gives the next index, and ends come in reverse order.
// When the stack is full, begin gives DBS_SAMPLE_NONE, which end and elapsed accept, so callers
// need no check of their own.
TEST(DbsSamples, TenNestedAndAnOverflowThatKeepsTheDepth) {
    int index[DBS_SAMPLES + 1];
    for (int i = 0; i < DBS_SAMPLES; ++i) {
        dbs_sample_begin(&index[i]);
        EXPECT_EQ(index[i], i);
    }
    dbs_sample_begin(&index[DBS_SAMPLES]);  // the eleventh is not recorded
    EXPECT_EQ(index[DBS_SAMPLES], DBS_SAMPLE_NONE);
    EXPECT_EQ(dbs_sample_depth(), DBS_SAMPLES);
    // Ending the sample that was not recorded must not lower the depth, or the outer samples would
    // be closed one level too early.
    dbs_sample_end(index[DBS_SAMPLES]);
    EXPECT_EQ(dbs_sample_depth(), DBS_SAMPLES);
    for (int i = DBS_SAMPLES - 1; i >= 0; --i) {
        dbs_sample_end(index[i]);
        // Ending index i leaves the depth at i, the number of samples still open around it.
        EXPECT_EQ(dbs_sample_depth(), i);
        // The elapsed time is read after the end: a sample's result stays in its slot when it is
        // closed.
        EXPECT_GE(dbs_sample_elapsed(index[i]), 0);
    }
    EXPECT_EQ(dbs_sample_elapsed(DBS_SAMPLE_NONE), 0);
}

// Starts do not nest: after two starts a single stop leaves nothing running. Stopping a timer that
// does not run returns 0 as well.
TEST(DbsTimer, StopsOnlyWhatRuns) {
    EXPECT_EQ(dbs_timer_running(), 0);
    EXPECT_EQ(dbs_timer_stop(), 0);
    dbs_timer_start(5);
    dbs_timer_start(6);  // already running: kept
    EXPECT_EQ(dbs_timer_running(), 1);
    EXPECT_EQ(dbs_timer_stop(), 0);
    EXPECT_EQ(dbs_timer_running(), 0);
}

// In a child: the driver names its two resources; they are registered and
// the driver resources loaded from an empty installation.
void named_resources(const zt::TempDir& dir) {
    // The child gets the empty directory as its installation and no resource setting of the user,
    // so nothing but the commands in the tests sets the values.
    setenv("QHV", dir.path().c_str(), 1);
    unsetenv("USR_DBS_RES");
    al_init("dbs_server");
    // The names must be in place before the registration, which makes the resources from them. The
    // tests then set DRV_STAT for the value and DRV_STAT_NAME for the file, and the same pair for
    // DRV_PROF.
    dbs_desc.caps.statistics_resource = "drv_stat";
    dbs_desc.caps.profile_resource = "drv_prof";
    // The tests compare the child's whole output, so a message printed here makes them fail.
    if (dbs_register_timer_resources() != 0) printf("register failed ");
    dbs_load_resources(nullptr);
}

// Moves the start of the interval back instead of waiting. Reports are made inside the counted
// calls, so time alone writes nothing: a call after the interval has passed does.
TEST(DbsStatistics, ReportsAfterTheIntervalAndCountsOn) {
    zt::TempDir dir;
    std::string stats = dir.file("stats.log");
    zt::ChildResult r = zt::run_in_child([&] {
        named_resources(dir);
        zt::DbsWorld w;
        zt::FakeDriver fake;
        dbs_resource_command(("DRV_STAT_NAME=" + stats).c_str());
        // The file name alone does not switch statistics on; the record appears with the interval.
        if (dbs_statistics) printf("on too early ");
        dbs_resource_command("DRV_STAT=60");
        if (!dbs_statistics || dbs_statistics->interval != 60) printf("not on ");
        dbs_errno = 0;
        dbms_exec_row(&w.cursor, 0x36200 | 22, w.row);  // starts the interval
        // 61 seconds is just over the interval of 60, so the next call reports.
        dbs_statistics->start -= 61;                     // as if a minute had passed
        dbms_exec_row(&w.cursor, 0x36200 | 22, w.row);   // reports
        // A report sets the start back to 0 but does not clear the counts.
        if (dbs_statistics->start != 0) printf("interval not restarted ");
        dbms_exec_table(&w.cursor, T_CRTBL, 0);
        dbs_transaction_action(&w.session, D_COMMIT);
        // Moves the interval back once more, so that the third row call reports with the table and
        // commit counts included.
        dbs_statistics->start -= 61;
        dbms_exec_row(&w.cursor, 0x36200 | 22, w.row);   // reports again, counts grown
        // A negative value writes a final report whatever the time and then drops the record, so
        // dbs_statistics is null afterwards.
        dbs_resource_command("DRV_STAT=-1");             // off, with a last report
        printf("%s", dbs_statistics ? "still on" : "off");
    });
    EXPECT_EQ(r.out, "off") << r.err;
    std::string text = zt::TempDir::read(stats);
    // Two reports come from row calls after the interval and one from switching off.
    EXPECT_EQ(count_of(text, "]: Statistics [interval = 60]\n"), 3) << text;
    // No statement calls were made, so the cursor counts stay 0.
    EXPECT_NE(text.find("\nDB-Cursor    Open     Close     Parse      Bind    Define   Execute     Fetch     Break"
                        "\nCount           0         0         0         0         0         0         0         0"),
              std::string::npos) << text;
    // The first report already has 2: the call that triggers a report is counted before the report
    // is written.
    EXPECT_NE(text.find("\n\n           DubIns    DubDel    DubUpd     db.eq    db.eq*"
                        "\nCount           2         0         0         0         0"),
              std::string::npos) << text;
    // The third row call brings the total to 3. Counts that were cleared by a report would show 1
    // here.
    EXPECT_NE(text.find("\n\n           DubIns    DubDel    DubUpd     db.eq    db.eq*"
                        "\nCount           3         0         0         0         0"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\n\nZshell      CrIdx     DrIdx     CrTbl     ClTbl     DrTbl     LkTbl     NrRow"
                        "\nCount           0         0         1         0         0         0         0"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\n\n            Logon    Logoff    Commit  Rollback  ReadOnly"
                        "\nCount           0         0         1         0         0"
                        "\nTime(s)    0.0000    0.0000"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\n\n           BlobRd   BlobApp    BlobSz   BlobClr\nCount           0"), std::string::npos);
}

// The bad path goes unnoticed when statistics are switched on, since the file is opened for the
// report. The record must exist until then, as the test changes its start.
TEST(DbsStatistics, UnwritableFileTurnsStatisticsOffWith850) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        named_resources(dir);
        zt::log_to_file(dir.path(), "dbs_server");
        zt::DbsWorld w;
        zt::FakeDriver fake;
        dbs_resource_command(("DRV_STAT_NAME=" + dir.file("no/such/dir/stats.log")).c_str());
        dbs_resource_command("DRV_STAT=10");
        dbms_exec_row(&w.cursor, 13, w.row);
        // 11 seconds against an interval of 10 makes the next call try to write.
        dbs_statistics->start -= 11;
        dbms_exec_row(&w.cursor, 13, w.row);
        printf("%d %s", dbs_errno, dbs_statistics ? "on" : "off");
    });
    EXPECT_EQ(r.out, "850 off") << r.err;
    std::vector<std::string> blocks = zt::block_texts(dir.file("dbs_server.log"));
    // One failure gives one block in the log, as statistics are off after it.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NE(blocks[0].find("\nError 2 opening '" + dir.file("no/such/dir/stats.log") +
                             "'. No such file or directory"),
              std::string::npos)
        << blocks[0];
}

// A value of 0 makes any finished sample slow enough to be logged, so the test needs no delay.
TEST(DbsProfile, SlowStatementsAndTurningOff) {
    zt::TempDir dir;
    std::string prof = dir.file("prof.log");
    zt::ChildResult r = zt::run_in_child([&] {
        named_resources(dir);
        dbs_resource_command(("DRV_PROF_NAME=" + prof).c_str());
        dbs_resource_command("DRV_PROF=0");
        dbs_session s = {};
        memcpy(s.name, "tester", 7);
        dbs_stmt_head st = {};
        st.session = &s;
        st.sql_text = "SELECT nr FROM artikel000";
        int idx;
        dbs_sample_begin(&idx);
        // The sample is ended before the checks, and the same finished sample serves for both of
        // them.
        dbs_sample_end(idx);
        dbs_profile_check(idx, &st, "Fetch");  // not running: nothing
        dbs_profile_start();
        dbs_profile_check(idx, &st, "Fetch");
        dbs_profile_stop();
        // Switching off writes a closing line to the profiling log, even though profiling was
        // stopped just before.
        dbs_resource_command("DRV_PROF=-1");
        printf("%d", dbs_profile_running());
    });
    EXPECT_EQ(r.out, "0") << r.err;
    std::string text = zt::TempDir::read(prof);
    EXPECT_NE(text.find("]: Profiling value = 0.0000 sec"), std::string::npos) << text;
    // Exactly one block: the check made before dbs_profile_start left no trace.
    EXPECT_EQ(count_of(text, "\n------ Profiling value exceeded -----\n<zelk><tester>:"), 1) << text;
    EXPECT_NE(text.find("\nTime (Fetch) : "), std::string::npos) << text;
    EXPECT_NE(text.find(" seconds\nSELECT nr FROM artikel000\n-------------------------------------"),
              std::string::npos) << text;
    EXPECT_NE(text.find("]: Profiling turned off"), std::string::npos) << text;
}

// Here the file is tried as soon as the value is set, with no statement run.
TEST(DbsProfile, UnopenableLogKeeps850AndSaysWhy) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        named_resources(dir);
        zt::log_to_file(dir.path(), "dbs_server");
        dbs_resource_command(("DRV_PROF_NAME=" + dir.file("missing/prof.log")).c_str());
        dbs_errno = 0;
        int result = dbs_resource_command("DRV_PROF=1.5");
        // The command returns 0 even though the log could not be opened. The failure shows in
        // dbs_errno, which was cleared before the call.
        printf("%d %d %d", result, dbs_errno, dbs_profile_running());
    });
    EXPECT_EQ(r.out, "0 850 0") << r.err;
    std::vector<std::string> blocks = zt::block_texts(dir.file("dbs_server.log"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NE(blocks[0].find("'. No such file or directory"), std::string::npos) << blocks[0];
}

// The value is in seconds and the threshold in milliseconds: "2" gives 2000 and "0.5" gives 500.
// Each case has its own child with its own environment.
TEST(DbsLockClock, ThresholdFromTheEnvironment) {
    struct Case {
        const char* value;
        const char* want;
    } cases[] = {{nullptr, "0 0"}, {"2", "2000 0"}, {"0.5", "500 1"}};
    for (const Case& c : cases) {
        // With no value the entry is the bare name, which stands for the unset variable.
        std::vector<std::string> env = {c.value ? std::string("DBSLOG_LOCK_PROF=") + c.value : "DBSLOG_LOCK_PROF"};
        zt::ChildResult r = zt::run_in_child([] {
            int32_t sec, nsec;
            dbs_lock_prof_time(&sec, &nsec);
            // With a point the clock has milliseconds; without it whole seconds.
            bool ms = false;
            // A clock with milliseconds can read exactly 0 by chance, so it is read up to 50
            // times, 1 ms apart. A clock of whole seconds gives 0 each time and ends the loop with
            // ms still false.
            for (int i = 0; i < 50 && !ms; ++i) {
                dbs_lock_prof_time(&sec, &nsec);
                ms = nsec != 0;
                usleep(1000);
            }
            printf("%g %d", dbs_lock_prof_threshold(), ms ? 1 : 0);
        }, env);
        EXPECT_EQ(r.out, c.want) << (c.value ? c.value : "unset");
    }
}

}  // namespace
