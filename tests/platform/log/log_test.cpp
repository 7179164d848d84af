// Logging in file mode, run in a child process over a temporary installation
// root: the message block as written to <root>/log/<program>.log, the line
// headers, the streams, the hook program, suppression, the effective flags
// and the missing product user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/last_error.h"
#include "platform/log/log.h"
#include "platform/msg/zdb_errno.h"
#include "platform/os/init.h"
#include "platform/res/res_main.h"
#include "platform/time/tz.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// One line of the log file: its header fields and the text after it.
struct LogLine {
    std::string offset;  // "+01:00"
    char level = 0;      // 'E', 'W', 'I'
    std::string user;
    std::string text;
};

// The groups are the UTC offset, the level letter, the user and the text, as in
// [12:00:00(UTC+01:00)]:E:tester: text, with the day in front. The user ends at the first colon,
// so the text may itself contain colons.
const std::regex header_re(
    R"(^\d{4}-\d\d-\d\d\[\d\d:\d\d:\d\d\(UTC([+-]\d\d:\d\d)\)\]:([EWI]):([^:]*): (.*)$)");

// An installation root with a log directory and the file-mode environment.
class LogRoot : public ::testing::Test {
protected:
    zt::TempDir root;

    // The directory must exist before the child starts: without it logging drops the file output
    // from its mask.
    void SetUp() override { mkdir(root.file("log").c_str(), 0770); }

    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        std::vector<std::string> e = {"QHV=" + root.path(), "USE_LOGFILE=1", "QHV_USER=tester", "QHV_LOG",
                                      "ZELK_SMOKETEST", "ENABLE_ALL_LOGS", "QHV_Trigger_Crash", "QHV_LANG",
                                      "ZELK_DISPLAY_ALLOC_SYMBOLS"};
        // The entries of a test stand behind these, so USE_LOGFILE=0 or another QHV_USER takes the
        // place of the default.
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }

    // The file name comes from the program name given in start, so the two must change together.
    std::string log_file() const { return root.file("log/logtest.log"); }

    // Every line of the log file; a line without a header fails the test.
    std::vector<LogLine> lines() const {
        std::vector<LogLine> out;
        std::istringstream in(zt::TempDir::read(log_file()));
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_match(line, m, header_re)) {
                // A fatal gtest assertion is possible only in a function returning void, so the
                // failure is recorded and the line skipped.
                ADD_FAILURE() << "line without header: [" << line << "]";
                continue;
            }
            out.push_back({m[1], m[2].str()[0], m[3], m[4]});
        }
        return out;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const LogLine& l : lines()) out.push_back(l.text);
        return out;
    }
};

// The start of every child: the main resources and the program's name.
void start(int flags = LOG_TO_FILE | LOG_TO_STDERR) {
    register_resource_table(main_resource_table);
    // This call also determines the product user and ends the process if there is none; nothing
    // after it runs in that case.
    log_set_progname(false, "logtest", flags, 0);
    // Both error values are printed in every message block. They are cleared after the set-up,
    // which may have changed them, so that the tests can expect 0 and Success.
    errno = 0;
    al_set_error(0);
}

// The process id ends at the first blank; the tests split there to build the Pid and Pset line
// they expect.
void print_process(void) { printf("%d %s", static_cast<int>(getpid()), al_process_set()); }

TEST_F(LogRoot, MessageWritesOneBlockAndOneErrorStreamLine) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            start();
            log_mesg("src/a.c", 42, "kw", 0, "hello %s", "world");
            print_process();
        },
        env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "logtest: hello world\n");
    std::string pid = r.out.substr(0, r.out.find(' '));
    std::string pset = r.out.substr(r.out.find(' ') + 1);
    // A block opens with a line that has a header and no text, then come the six lines of
    // circumstances and the message, and the END line closes it. The error stream gets just the
    // program name and the message.
    std::vector<std::string> expected = {
        "",
        "******* S T A R T of Error message *******",
        "Log message called from src/a.c: #42 keyword: kw",
        "Pid " + pid + " Pset " + pset,
        "user_type S language 2 user_name tester tty s",
        "Errno 0 zdb_errno 0",
        "Windows error 0 (Success)",
        "Log_mesg: hello world",
        "******* E N D of Error message *******",
    };
    EXPECT_EQ(texts(), expected);
    for (const LogLine& l : lines()) {
        EXPECT_EQ(l.level, 'E');
        EXPECT_EQ(l.user, "tester");
    }
    struct stat st;
    ASSERT_EQ(stat(log_file().c_str(), &st), 0);
    // The last three mode bits are the rights of other users and must all be off.
    EXPECT_EQ(st.st_mode & 0007, 0u) << "never world-accessible";
}

TEST_F(LogRoot, LevelsNewlinesAndLengthLimit) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            start(LOG_TO_FILE);
            log_mesg("w.c", 1, "k", LOG_WARNING, "warn");
            // With both level bits given the warning wins, in the block's words as well as in the
            // level letter.
            log_mesg("w.c", 2, "k", LOG_WARNING | LOG_INFO, "both");
            // One newline at the end of a message is dropped, so it adds no line. Of two newlines
            // one remains and gives an empty line.
            log_mesg("i.c", 3, "k", LOG_INFO, "one newline\n");
            log_mesg("e.c", 4, "k", 0, "two newlines\n\n");
            log_mesg("e.c", 5, "k", 0, "first\nsecond");
            // The text is cut to 16383 characters; the prefix "Log_mesg: " is not counted in that
            // length.
            log_mesg("e.c", 6, "k", 0, "%s", std::string(20000, 'x').c_str());
        },
        env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Per block: the START word, the level letter of its lines, the
    // message lines between the "Windows error" line and the END line.
    struct Block {
        std::string word;
        char level;
        std::vector<std::string> message;
        std::string end;
    };
    std::vector<Block> blocks;
    // Set after the "Windows error" line, the last one before the message, and cleared at the END
    // line. What lies between is the message, however many lines it has.
    bool in_message = false;
    for (const LogLine& l : lines()) {
        if (l.text.rfind("******* S T A R T of ", 0) == 0) {
            // The START prefix is 21 characters long and the END prefix 17, so both cuts leave the
            // same words, such as "Warning message *******", and can be checked against one value.
            blocks.push_back({l.text.substr(21), l.level, {}, ""});
            continue;
        }
        // The empty line that opens the first block comes before any START line and belongs to no
        // entry yet.
        if (blocks.empty()) continue;
        // A header-only line opens the next block under that block's letter.
        if (!l.text.empty()) {
            EXPECT_EQ(l.level, blocks.back().level) << l.text;
        }
        if (l.text.rfind("******* E N D of ", 0) == 0) {
            blocks.back().end = l.text.substr(17);
            in_message = false;
        } else if (l.text.rfind("Windows error", 0) == 0) {
            in_message = true;
        } else if (in_message) {
            blocks.back().message.push_back(l.text);
        }
    }
    // One block for each log_mesg call, in the order of the calls; the loop below relies on the
    // number being equal to that of want.
    ASSERT_EQ(blocks.size(), 6u);
    struct Want {
        const char* word;
        char level;
        std::vector<std::string> message;
    };
    const Want want[] = {
        {"Warning message *******", 'W', {"Log_mesg: warn"}},
        {"Warning message *******", 'W', {"Log_mesg: both"}},
        {"Information message *******", 'I', {"Log_mesg: one newline"}},
        {"Error message *******", 'E', {"Log_mesg: two newlines", ""}},
        {"Error message *******", 'E', {"Log_mesg: first", "second"}},
        {"Error message *******", 'E', {"Log_mesg: " + std::string(16383, 'x')}},
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].word, want[i].word) << i;
        EXPECT_EQ(blocks[i].end, want[i].word) << i;
        EXPECT_EQ(blocks[i].level, want[i].level) << i;
        EXPECT_EQ(blocks[i].message, want[i].message) << i;
    }
}

TEST_F(LogRoot, HeaderShowsTheUtcOffsetOfTheMoment) {
    // POSIX rules: hours west of UTC in the rule, east positive in the header.
    const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "NST3:30", "IST-5:30", "UTC0"};
    for (const char* zone : zones) {
        zt::ChildResult r = zt::run_in_child(
            [zone] {
                start(LOG_TO_FILE);
                // Sets the zone used by the logger. TZ is changed only after the message is
                // written, so the header cannot owe its offset to the system's zone handling that
                // it is compared with.
                tz_set_zone_name(zone);
                log_mesg("z.c", 1, "k", 0, "zone");
                // The system's view of the same rule and moment.
                setenv("TZ", zone, 1);
                tzset();
                time_t now = time(nullptr);
                struct tm tm;
                localtime_r(&now, &tm);
                long off = tm.tm_gmtoff;
                // The sign is taken off before the division, because the remainder of a negative
                // number is negative in C++. For NST3:30 the offset is -12600: 12600 / 3600 gives
                // 3, and the remaining 1800 seconds give 30 minutes, so the text is -03:30.
                long mag = off < 0 ? -off : off;
                printf("%c%02ld:%02ld", off < 0 ? '-' : '+', mag / 3600, mag % 3600 / 60);
            },
            env());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<LogLine> got = lines();
        ASSERT_FALSE(got.empty()) << zone;
        EXPECT_EQ(got.back().offset, r.out) << zone;
        // The next zone starts with a new file, so its lines are not mixed with those of this one.
        unlink(log_file().c_str());
    }
}

TEST_F(LogRoot, HookGetsElevenArgumentsWithoutAShell) {
    std::string out = root.file("hook.out");
    // The script writes each argument on a line of its own, so the expected text shows their
    // number, order and content.
    root.write("hook.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOOK_OUT\"\n");
    chmod(root.file("hook.sh").c_str(), 0700);
    std::string hook = root.file("hook.sh");
    // Quotes, a variable, a command in backquotes, a pipe and a wildcard would all be changed or
    // carried out by a shell. The hook must receive them exactly as they stand.
    const char* text = "it's \"quoted\" $HOME; `id` | rm -rf x & *";
    zt::ChildResult r = zt::run_in_child(
        [&] {
            start(LOG_TO_FILE);
            main_res.log_errorhook = strdup(hook.c_str());
            // Flags 2 under a mask of 1 reach no output, but the hook runs.
            log_set_output_mask(LOG_TO_FILE);
            zdb_errno = 123;
            // errno is set directly before the message, since start clears it and other calls
            // could change it. The hook gets it as the ninth argument and zdb_errno as the tenth.
            errno = ENOENT;
            log_mesg("src/h.c", 7, "hookkw", LOG_TO_STDERR, "%s", text);
            print_process();
        },
        env({"HOOK_OUT=" + out}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(zt::TempDir::read(log_file()), "");
    std::string pid = r.out.substr(0, r.out.find(' '));
    std::string pset = r.out.substr(r.out.find(' ') + 1);
    std::string want = "logtest\nsrc/h.c\n7\nhookkw\ntester\n0\n" + pid + "\n" + pset + "\n" +
                       std::to_string(ENOENT) + "\n123\n" + text + "\n";
    EXPECT_EQ(zt::TempDir::read(out), want);
}

TEST(LogFlags, EffectiveFlags) {
    struct Row {
        int flags, mask, want;
    };
    // Output bits count only where the mask has them too, and the higher bits of the call are
    // kept. For 0x86 under 0x43 the common output bit is 0x2, 0x4 is dropped and 0x80 stays, which
    // gives 0x82. For 0x48 under 0x7 no output is left; the mask does not step in, because the
    // call did name an output, so only 0x40 remains.
    const Row rows[] = {
        {0, 0x7, 0x7},        // no output bits: the whole mask
        {0x2, 0x1, 0x0},      // a bit the mask lacks is never used
        {0x2, 0x3, 0x2},
        {0x20, 0x3, 0x23},    // errno text with the whole mask
        {0x1C0, 0x5, 0x1C5},  // callback, warning, information kept
        {0x86, 0x43, 0x82},
        {0x10, 0x11, 0x10},
        {0x48, 0x7, 0x40},
    };
    for (const Row& r : rows) EXPECT_EQ(log_effective_flags(r.flags, r.mask), r.want) << r.flags << "/" << r.mask;
    // Only 0x1 and 0x2 pass through log_output_bits; 0x4 is filtered out.
    EXPECT_EQ(log_output_bits(0x7), 0x3);
    EXPECT_EQ(log_output_bits(0x4), 0x0);
}

TEST_F(LogRoot, ErrnoTextStreamsAndErrnoKept) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            start(LOG_TO_FILE | LOG_TO_STDERR | LOG_TO_STDOUT);
            errno = ENOENT;
            // LOG_ERRNO_TEXT names no output, so the message goes to all three outputs of the
            // mask, with the number and text of errno added at its end.
            log_mesg("e.c", 1, "k", LOG_ERRNO_TEXT, "gone");
            // Logging must leave errno as it was, so a caller can still act on the error it has
            // just reported.
            printf("[errno %d]\n", errno);
            log_mesg("e.c", 2, "k", LOG_TO_STDOUT, "out only");
        },
        env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The wording of the error belongs to the system library, so it is asked for here and not
    // written out.
    std::string enoent = strerror(ENOENT);
    EXPECT_EQ(r.err, "logtest: gone - error 2 (" + enoent + ")\n");
    EXPECT_EQ(r.out, "logtest: gone - error 2 (" + enoent + ")\n[errno 2]\nlogtest: out only\n");
    std::vector<std::string> t = texts();
    EXPECT_NE(std::find(t.begin(), t.end(), "Errno 2 (" + enoent + ") zdb_errno 0"), t.end());
    // The second message named only the output stream, so the file still holds a single block.
    EXPECT_EQ(std::count(t.begin(), t.end(), "******* S T A R T of Error message *******"), 1);
}

TEST_F(LogRoot, BlockInSteps) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            start();
            // The start writes the head of the block, each add appends text without a line break
            // of its own, and the end writes the closing line. The two parts therefore share a
            // line until the first newline.
            log_mesg_start("s.c", 9, "steps", LOG_INFO);
            log_mesg_add("part %d,", 1);
            log_mesg_add(" part %d\nnext\n", 2);
            log_mesg_end();
        },
        env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Unlike log_mesg, this way puts no program name before the text on the error stream, and no
    // "Log_mesg: " before it in the file.
    EXPECT_EQ(r.err, "part 1, part 2\nnext\n");
    std::vector<LogLine> l = lines();
    // Seven head lines, two message lines, an empty line and the END line. The empty one comes
    // from the final newline, which is kept here while log_mesg would drop it.
    ASSERT_EQ(l.size(), 11u);
    EXPECT_EQ(l[1].text, "******* S T A R T of Information message *******");
    EXPECT_EQ(l[7].text, "part 1, part 2");
    EXPECT_EQ(l[8].text, "next");
    EXPECT_EQ(l[9].text, "");
    EXPECT_EQ(l[10].text, "******* E N D of Information message *******");
    for (const LogLine& x : l) EXPECT_EQ(x.level, 'I');
}

TEST_F(LogRoot, SuppressionAndSmokeTest) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            start();
            log_suppress_begin();
            // Suppression is counted: after two begins the first end leaves one level open, so the
            // message written in steps is hidden as well. The third message appears once both
            // levels are closed.
            log_suppress_begin();
            log_mesg("s.c", 1, "k", 0, "hidden 1");
            log_suppress_end();
            log_mesg_start("s.c", 2, "k", 0);
            log_mesg_add("hidden 2");
            log_mesg_end();
            log_suppress_end();
            log_mesg("s.c", 3, "k", 0, "shown 3");
            // In the disabled state a begin has no effect, so the fourth message is written
            // although a suppression has been opened.
            log_set_suppress_state(LOG_SUPPRESS_DISABLED);
            log_suppress_begin();
            log_mesg("s.c", 4, "k", 0, "shown 4");
            log_suppress_end();
        },
        env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "logtest: shown 3\nlogtest: shown 4\n");
    std::string file = zt::TempDir::read(log_file());
    EXPECT_EQ(file.find("hidden"), std::string::npos);
    EXPECT_NE(file.find("Log_mesg: shown 4"), std::string::npos);

    // The file of the first child must go, or the check for an empty file after the second one
    // would find its messages.
    unlink(log_file().c_str());
    r = zt::run_in_child(
        [] {
            start(LOG_TO_FILE | LOG_TO_STDOUT);
            log_mesg("s.c", 5, "k", 0, "smoke");
            log_mesg("s.c", 6, "k", LOG_TO_FILE, "file bit");
        },
        env({"ZELK_SMOKETEST=1"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // In a smoke test a message without output bits goes to the error stream, even though start
    // asked for the file and the output stream. One that names only the file appears nowhere.
    EXPECT_EQ(r.err, "logtest: smoke\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(zt::TempDir::read(log_file()), "");
}

TEST_F(LogRoot, MissingProductUserEndsTheProcess) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            // The 13-character name is not accepted as product user, so log_set_progname ends the
            // process with 1 inside start. The reason is logged first, through the normal outputs,
            // which is why it is expected in the file and on the error stream.
            start();
            puts("not reached");
        },
        env({"QHV_USER=averylongname", "USER", "QHV_USER_AS_FOUND_BY_SSO"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("logtest: Could not find Zelk user name; exiting.\n"), std::string::npos) << r.err;
    std::string file = zt::TempDir::read(log_file());
    EXPECT_NE(file.find("keyword: log_set_progname"), std::string::npos);
    EXPECT_NE(file.find("Log_mesg: Could not find Zelk user name; exiting."), std::string::npos);
}

TEST_F(LogRoot, LogDirectoryAndAFileThatCannotBeOpened) {
    mkdir(root.file("other").c_str(), 0770);
    zt::ChildResult r = zt::run_in_child(
        [] {
            start(LOG_TO_FILE);
            log_mesg("d.c", 1, "k", 0, "elsewhere");
            printf("%s|%s", log_get_dir(), log_get_logfile_name());
        },
        env({"QHV_LOG=" + root.file("other")}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // QHV_LOG takes the place of the log directory under the root, while the file name is still
    // made from the program name.
    EXPECT_EQ(r.out, root.file("other") + "|" + root.file("other/logtest.log"));
    EXPECT_NE(zt::TempDir::read(root.file("other/logtest.log")).find("Log_mesg: elsewhere"), std::string::npos);

    // Without a log directory bit 0x1 leaves the mask; the streams still work.
    r = zt::run_in_child(
        [] {
            start();
            log_mesg("d.c", 2, "k", 0, "no file");
            printf("%d", log_get_output_mask());
        },
        env({"QHV_LOG=" + root.file("missing")}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // start asked for the file and the error stream, together 3; without the file bit 2 is left.
    EXPECT_EQ(r.out, "2");
    EXPECT_EQ(r.err, "logtest: no file\n");
}

TEST_F(LogRoot, EventModeWritesNoFile) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            start();
            log_mesg("v.c", 1, "k", 0, "to the channel");
        },
        env({"USE_LOGFILE=0"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "logtest: to the channel\n");
    // Not even an empty file may appear when USE_LOGFILE is 0, while the error stream works as
    // before.
    EXPECT_NE(access(log_file().c_str(), F_OK), 0);
}

TEST_F(LogRoot, CallbacksAndHooks) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            start(LOG_TO_FILE);
            // The callback gets the bare message, without program name, prefix or newline, so the
            // output shows cb[one].
            log_set_callback([](const char* text) { printf("cb[%s]", text); });
            log_set_hooks([] { printf("pre,"); }, [] { printf(",post\n"); });
            log_set_extra_info_callback([](char* buffer, int size) { snprintf(buffer, size, "extra here\n"); });
            log_mesg("c.c", 1, "k", 0, "one");
            // Null takes the callback away. The two hooks still run around the second message,
            // which gives "pre,,post" with nothing between them.
            log_set_callback(nullptr);
            log_mesg("c.c", 2, "k", 0, "two");
        },
        env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "pre,cb[one],post\npre,,post\n");
    std::vector<std::string> t = texts();
    EXPECT_EQ(std::count(t.begin(), t.end(), "extra here"), 2);
    ASSERT_GT(t.size(), 6u);
    // The extra text goes into the head of the block, after the user_type line at index 4 and
    // before the errno line. Its own newline ends that line and adds no empty one.
    EXPECT_EQ(t[5], "extra here");
}

TEST_F(LogRoot, RedirectedErrorStreamComesBack) {
    std::string file = root.file("err.txt");
    zt::ChildResult r = zt::run_in_child(
        [&] {
            start(LOG_TO_STDERR);
            if (log_redirect_stderr(file.c_str(), nullptr) != 0) puts("redirect failed");
            log_mesg("r.c", 1, "k", 0, "into the file");
            // A null file name brings back the error stream that was in use before the
            // redirection, so the second message reaches the parent again.
            log_redirect_stderr(nullptr, nullptr);
            log_mesg("r.c", 2, "k", 0, "back");
            // On failure the error number is the result itself; for a path in a directory that
            // does not exist this is ENOENT.
            printf("%d", log_redirect_stderr(root.file("no/such/dir").c_str(), "a"));
        },
        env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(zt::TempDir::read(file), "logtest: into the file\n");
    EXPECT_EQ(r.err, "logtest: back\n");
    EXPECT_EQ(r.out, std::to_string(ENOENT));
}

TEST_F(LogRoot, CrashBlockGoesToTheLogFile) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            start(LOG_TO_FILE);
            log_mesg("c.c", 1, "k", 0, "before");
            // The handler for the signal must still write its own block, with the keyword "Stack
            // trace", to the log file already in use.
            raise(SIGSEGV);
        },
        env({"CORE"}));
    EXPECT_NE(r.exit_code, 0);
    std::string file = zt::TempDir::read(log_file());
    size_t before = file.find("Log_mesg: before");
    size_t crash = file.find("keyword: Stack trace");
    EXPECT_NE(before, std::string::npos);
    EXPECT_NE(crash, std::string::npos) << file;
    // The crash block is added behind the earlier message, so what was logged before the crash is
    // kept.
    EXPECT_LT(before, crash);
}

TEST(LogMisc, AllocSymbolsAndLockFailure) {
    zt::ChildResult r = zt::run_in_child([] { log_print_alloc_symbols(); }, {"ZELK_DISPLAY_ALLOC_SYMBOLS=1"});
    // One line for each index from 0 to 59. The last entry is a null pointer, which the GNU
    // library prints as (nil).
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 60);
    EXPECT_EQ(r.err.rfind("list_of_alloc_symbols[0] = 0x", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("list_of_alloc_symbols[59] = (nil)\n"), std::string::npos);

    // Descriptor 999 is not open in the child, so the lock fails with errno 9, bad file
    // descriptor. The failure is told on the error stream and by the result -1, and the process
    // goes on.
    r = zt::run_in_child([] { printf("%d", lock_handling(true, 999, true)); });
    EXPECT_EQ(r.out, "-1");
    EXPECT_EQ(r.err.rfind("\a\rlock problem; lock type 2 errno 9: lock_handling: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("WARNING: log file may be in disarray\n"), std::string::npos);
}

}  // namespace
