// al_init's names and process set, split_command_line, the current date and
// al_fatal. al_init acts once per process: each case runs in a child.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/os/fatal.h"
#include "platform/time/getdate.h"
#include "platform/os/hal_user.h"
#include "platform/os/init.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// al_init(text) in a child; its output is "name|path|set|pid".
std::string init_in_child(const char* text) {
    auto r = zt::run_in_child([&] {
        al_init(text);
        // Differs from the first text in name, path and set, so any effect of it would show in the
        // output.
        al_init("/other/second+<x@y:1>");  // only the first call acts
        // The path may be null, and printf must not be given null for %s.
        const char* path = al_start_path();
        printf("%s|%s|%s|%d", al_progname(), path ? path : "(none)", al_process_set(),
               static_cast<int>(getpid()));
    }, {"CORE=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Counts fields from 0: for "ab|p|s|9" and n = 1, start is 3 and the length is 4 - 3 = 1. The last
// field has no '|' after it, and substr then takes all that is left. n must stay below the number
// of fields, because a failed find gives npos, and npos + 1 starts again at 0.
std::string field(const std::string& out, int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = out.find('|', start) + 1;
    return out.substr(start, out.find('|', start) - start);
}

TEST(AlInit, ProgramNameAndStartPath) {
    // The name runs from the last slash or backslash to the first '.' or '+', so "dbadm.bin.x"
    // gives "dbadm". The path is the text before the '+', and it is dropped when it is too short
    // or holds an '@' or a ':' beyond the drive letter's place. The name is still set in those
    // cases.
    struct Case {
        const char* text;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\prog\\tool.exe+x", "tool", "C:\\prog\\tool.exe"},
        {"/opt/zelk/bin/dbadm.bin.x", "dbadm", "/opt/zelk/bin/dbadm.bin.x"},
        {"ab", "ab", "(none)"},                      // too short for a path
        {"/x/prog@host+y", "prog@host", "(none)"},   // an at sign
        {"/a/b:c", "b:c", "(none)"},                 // a ':' after the second character
        {"+rest", "", "(none)"},
    };
    for (const Case& c : cases) {
        std::string out = init_in_child(c.text);
        EXPECT_EQ(field(out, 0), c.name) << c.text;
        EXPECT_EQ(field(out, 1), c.path) << c.text;
    }
}

TEST(AlInit, ProcessSet) {
    EXPECT_EQ(field(init_in_child("prog+<alice@pc7:42>"), 2), "alice@pc7:42");
    // A ':' alone is enough for the bracketed text to be taken as it stands, and what follows the
    // '>' is ignored.
    EXPECT_EQ(field(init_in_child("prog+<pc7:42>+z"), 2), "pc7:42");
    // No '@' or ':' inside the brackets: formed from user, host and pid.
    std::string out = init_in_child("prog+<plain>");
    std::string set = field(out, 2);
    std::string user = hal_user_name(nullptr);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(set.rfind(user + "@", 0), 0u) << set;
    EXPECT_NE(set.find(":" + field(out, 3)), std::string::npos) << set;
    // Takes the pid's length plus one for the colon from the end: with pid 4321, the last five
    // characters must be ":4321".
    EXPECT_EQ(set.substr(set.size() - field(out, 3).size() - 1), ":" + field(out, 3));
    EXPECT_GT(set.size(), user.size() + 3);
    EXPECT_LE(set.size(), static_cast<size_t>(AL_PROCESS_SET_MAX));
}

TEST(AlInit, SetStartPath) {
    auto r = zt::run_in_child([] {
        // Needs a process in which no start path has been set yet.
        EXPECT_EQ(al_start_path(), nullptr);
        EXPECT_EQ(al_set_start_path("/opt/x/bin/tool"), 0);
        EXPECT_STREQ(al_start_path(), "/opt/x/bin/tool");
        std::string too_long(AL_NAME_MAX + 1, 'a');
        EXPECT_EQ(al_set_start_path(too_long.c_str()), -1);
        EXPECT_EQ(errno, ENAMETOOLONG);
        // The refused path is neither cut nor stored; the earlier one stays.
        EXPECT_STREQ(al_start_path(), "/opt/x/bin/tool");
        EXPECT_EQ(disable_uac_virtualization(), 1);
    });
    // Checks made inside the child count here through its exit code.
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(SplitCommandLine, QuotesAndLimits) {
    char buffer[8 * AL_CMD_WORD_SIZE];
    // One more than the 8 slots passed below, leaving room for the null that ends the list.
    char* words[9];
    // A value the function cannot answer, so the check on count shows that it was written.
    int count = -5;
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the zero stored below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // Word 0 is the program itself, not taken from the text. A path too long for one word is
    // replaced by the part after its last slash.
    std::string program = strlen(self) < AL_CMD_WORD_SIZE ? self : strrchr(self, '/') + 1;

    // Two blanks make no empty word, a quote of the other kind inside quotes is plain text, and
    // quotes in the middle of a word join its pieces: g, "h i" and j give "gh ij". The program
    // brings the four words to five.
    ASSERT_EQ(split_command_line("a  'b c' \"d e'f\" g\"h i\"j", &count, buffer, words, 8), 5);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(words[0], program);
    EXPECT_STREQ(words[1], "a");
    EXPECT_STREQ(words[2], "b c");
    EXPECT_STREQ(words[3], "d e'f");
    EXPECT_STREQ(words[4], "gh ij");
    EXPECT_EQ(words[5], nullptr);

    EXPECT_EQ(split_command_line(nullptr, &count, buffer, words, 8), 1);
    EXPECT_EQ(words[0], program);
    EXPECT_EQ(words[1], nullptr);

    std::string word59(59, 'w');
    EXPECT_EQ(split_command_line(word59.c_str(), &count, buffer, words, 8), 2);
    EXPECT_EQ(words[1], word59);
    // Refused, not cut: a 60-character word, or more words than slots.
    EXPECT_EQ(split_command_line((word59 + "w").c_str(), &count, buffer, words, 8), -1);
    EXPECT_EQ(errno, E2BIG);
    // The program takes a slot too: eight words need 9 and are refused, while seven fill exactly
    // 8.
    EXPECT_EQ(split_command_line("1 2 3 4 5 6 7 8", &count, buffer, words, 8), -1);
    EXPECT_EQ(split_command_line("1 2 3 4 5 6 7", &count, buffer, words, 8), 8);
}

TEST(GetDate, MonthFromOneAndSharedRecord) {
    // The startup mode set further down changes the whole process, so this stays in a child.
    auto r = zt::run_in_child([] {
        time_t before = time(nullptr);
        tz_tm* utc = al_getdate_utc();
        struct tm want;
        gmtime_r(&before, &want);
        // Months count from 1 here and from 0 in struct tm; the year has the same base in both.
        EXPECT_EQ(utc->tm_mon, want.tm_mon + 1);
        EXPECT_EQ(utc->tm_year, want.tm_year);
        EXPECT_EQ(utc->tm_mday, want.tm_mday);
        tz_tm* local = al_getdate();
        // The second call has overwritten what utc points to, so the UTC fields had to be checked
        // before it.
        EXPECT_EQ(local, utc);  // one static record
        EXPECT_GE(local->tm_mon, 1);
        EXPECT_LE(local->tm_mon, 12);
        EXPECT_NEAR(al_time_of_day(), static_cast<double>(before), 2);

        al_set_startup_mode_a();
        EXPECT_TRUE(al_startup_mode_a());
        tz_tm* runtime = al_getdate_utc();
        EXPECT_NE(runtime, al_getdate());  // the run-time's record
        EXPECT_EQ(runtime->tm_mon, want.tm_mon + 1);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

int fatal_seen_errno = 0;
int fatal_seen_last = 0;
std::string fatal_message;

int fatal_callback(const char* file, int line, const char* message) {
    // Saved before the string work below, which could change errno.
    fatal_seen_errno = errno;
    fatal_seen_last = al_last_error;
    fatal_message = std::string(file) + ":" + std::to_string(line) + ":" + message;
    return 42;
}

TEST(AlFatal, LogsCallsBackAndKeepsErrors) {
    zt::TempDir logs;
    auto r = zt::run_in_child([&] {
        zt::log_to_file(logs.path(), "fatal");
        // Has to come before the callback is set: without one, al_fatal logs and answers 0. With
        // one, it hands on the callback's own result, here 42.
        EXPECT_EQ(al_fatal("src.c", 7, "no %s", "callback"), 0);
        al_set_fatal_callback(fatal_callback);
        std::string big(3000, 'b');
        errno = EACCES;
        // An odd value that no call here would set by itself, so finding it afterwards shows that
        // al_fatal kept it.
        al_last_error = 1234;
        EXPECT_EQ(al_fatal("src.c", 9, "big %s", big.c_str()), 42);
        EXPECT_EQ(fatal_seen_errno, EACCES);
        EXPECT_EQ(fatal_seen_last, 1234);
        EXPECT_EQ(al_last_error, 1234);
        // The message is cut to 1023 characters: "big " takes 4, which leaves 1019 of the 3000
        // b's, in the log as well.
        EXPECT_EQ(fatal_message.size(), strlen("src.c:9:") + 1023);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(zt::log_blocks(logs.file("fatal.log")),
              (std::vector<zt::LogBlock>{{"Error", "Fatal", "no callback"},
                                         {"Error", "Fatal", "big " + std::string(1019, 'b')}}));
}

}  // namespace
