// The event channel as its callers use it: event texts built from message
// text files with parameters and variables, refused formats, the record and
// slot limits, reporting through the message library into the file sink,
// and logging in event mode. Each case runs in a child process over a
// temporary installation root (the channel's state is process-wide).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/event/event.h"
#include "platform/host/event_sink.h"
#include "platform/log/log.h"
#include "platform/res/res_main.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// ABC0042 and its neighbours; category ABC is 1 * 1024 + 2 * 32 + 3.
const int32_t ABC = 10240000 + 320000 * 2 + 10000 * 3;

// A line is an id and a quoted text. In the text $1 is a parameter, $2(%05d) a parameter with its
// own format, $3(-) one that is used up without being shown, $0 the event id, ${name} a variable
// and $$ a dollar sign.
const char* const message_file =
    "# event texts of category ABC\n"
    "ABC0042 \"File $1 has $2 records\"\n"
    "ABC0043 \"Count $2(%05d) of $1,$3(-) silent, $9 missing, $0 id\"\n"
    "ABC0044 \"Bad [$1(%s)] [$2(%d%d)] [$3(%n)] [$4(%ld)] [$5(%-6s)] [$6(%.1f)]\"\n"
    "ABC0045 \"Vars [${nosuchvar}] [${filter}] [${EVTEST_VAR}] [${EVTEST_VAR:%.3s}] $$ $x [$1(]\"\n"
    "ABC0046 \"Nested <$1> <$2(%-8s)>\"\n"
    "ABC0047 \"Two lines\\n\"\n";

class EventRoot : public ::testing::Test {
protected:
    zt::TempDir root;

    // Runs in the parent before the test body, so the text file is in place when the child first
    // looks up a message.
    void SetUp() override { root.write("lib/textinf/EV_ABC02", message_file); }

    std::string sink() const { return root.file("events"); }

    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        // The sink is redirected to a file under the root, which the parent can read after the
        // child has ended. The user name is fixed because the log test looks for "tester" in the
        // events.
        std::vector<std::string> e = {"QHV=" + root.path(), "ZELK_EVENT_SINK=file:" + sink(), "USE_LOGFILE",
                                      "QHV_LANG", "AL_TEXT_LANG", "QHV_USER=tester", "ZELK_SMOKETEST"};
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }

    // What the body printed; the child must end normally.
    std::string run(const std::function<void()>& body, std::vector<std::string> more = {}) const {
        zt::ChildResult r = zt::run_in_child(body, env(more));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }

    // The sink's lines, their text unescaped.
    std::vector<std::string> events() const {
        // The sink keeps one event per line by escaping line breaks. Splitting must therefore come
        // first and unescaping second, or a text with a newline would count as two events.
        std::vector<std::string> out;
        std::istringstream in(zt::TempDir::read(sink()));
        std::string line;
        while (std::getline(in, line)) {
            std::string text;
            for (size_t i = 0; i < line.size(); ++i) {
                // A backslash that ends the line has nothing to escape and is kept as it is.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    // Stepping past the escaped character keeps it from being read again: an
                    // escaped backslash followed by the letter n stays a backslash and an n.
                    char c = line[++i];
                    text += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
                } else {
                    text += line[i];
                }
            }
            out.push_back(text);
        }
        return out;
    }
};

// Called inside the child at the top of a body, with init before start, so the parent's channel
// stays untouched.
void start(void) {
    event_init("evtest");
    event_start();
}

// Building the text also releases the event and its parameters, so an event must not be used after
// it was printed. The slot count in RecordAndSlotLimits relies on this.
void print_text(ev_event* ev) { printf("%s\n", event_text(ev)); }

TEST(EventCodes, IdCategoryNumberAndLevel) {
    char id[EV_ID_SIZE], cat[EV_CATEGORY_SIZE], num[EV_NUMBER_SIZE], level[EV_LEVEL_TEXT_SIZE];
    EXPECT_STREQ(event_id_text(ABC + 42, id), "ABC0042");
    // A zero letter prints as '@', the character before 'A'.
    EXPECT_STREQ(event_id_text(0, id), "@@@0000");
    // The integer division drops the number: 10910042 / 10000 = 1091, which is ABC.
    EXPECT_STREQ(event_category_text((ABC + 42) / 10000, cat), "ABC");
    EXPECT_STREQ(event_number_text(42, num), "0042");
    // No format gives the word, %c its first letter and %d the number. A format with %n or a
    // second conversion is refused, and the plain number is shown with a mark.
    struct {
        const char* format;
        int level;
        const char* text;
    } cases[] = {
        {nullptr, 2, "WARNING"}, {"%c", 3, "E"},      {"%d", 4, "4"},        {"%-8s", 1, "INFO    "},
        {"%s", 0, "DEBUG"},      {"%n%d", 2, "2 [bad format '%n%d']"},      {nullptr, 9, "UNKNOWN"},
    };
    for (const auto& c : cases) EXPECT_STREQ(event_level_text(c.format, level, c.level), c.text) << c.format;
}

TEST_F(EventRoot, MessageTextsWithParameters) {
    std::string out = run([] {
        start();
        // The null pointer ends the variable argument list and must be the last argument.
        print_text(event_new_with(ABC + 42, event_param(EV_PT_STRING, "a.txt"), event_param(EV_PT_INT, 10),
                                  nullptr));
        // The text uses only $1 and $2, so the third parameter is appended after a blank instead
        // of being lost.
        print_text(event_new_with(ABC + 42, event_param(EV_PT_STRING, "a.txt"), event_param(EV_PT_INT, 10),
                                  event_param(EV_PT_INT, 5), nullptr));
        // The 3 is not appended here, because $3(-) counts as a use. $9 has no parameter and shows
        // as "$9?".
        print_text(event_new_with(ABC + 43, event_param(EV_PT_STRING, "x"), event_param(EV_PT_INT, 42),
                                  event_param(EV_PT_INT, 3), nullptr));
        // No text for the code: the id and the parameters.
        print_text(event_new_with(ABC + 99, event_param(EV_PT_UINT, 7u), nullptr));
        // Code 0 has no message text: the parameters, a blank between.
        print_text(event_new_with(0, event_param(EV_PT_LONG, -5L), event_param(EV_PT_ULONG, 6UL),
                                  event_param(EV_PT_DOUBLE, 1.5), event_param(EV_PT_STRING, nullptr),
                                  event_param(EV_PT_DATA, "xy", 2), event_param(EV_PT_DATA, nullptr, 0),
                                  event_param(EV_PT_FREE), event_param(77), nullptr));
        // A text ending in a newline takes the next parameter without a blank.
        print_text(event_new_with(ABC + 47, event_param(EV_PT_STRING, "tail"), nullptr));
    });
    EXPECT_EQ(out,
              "File a.txt has 10 records\n"
              "File a.txt has 10 records 5\n"
              "Count 00042 of x, silent, $9? missing, ABC0043 id\n"
              "ABC0099: Message not found. 7\n"
              "-5 6 1.500000 (NULLSTR) Data not implemented (NULLDATA) Unsupported paramType EV_PT_FREE "
              "Unknown param type 77\n"
              "Two lines\ntail\n");
}

// A format from a text file is used only when its conversion fits the
// parameter's type; otherwise the default format and a mark.
TEST_F(EventRoot, FormatsThatDoNotFitTheTypeAreRefused) {
    std::string out = run([] {
        start();
        // %s does not fit an int, %d%d would read an argument that was never passed, and %n would
        // write through one. The last three fit: %ld a long, %-6s a string, %.1f a double.
        print_text(event_new_with(ABC + 44, event_param(EV_PT_INT, 7), event_param(EV_PT_INT, 8),
                                  event_param(EV_PT_STRING, "s"), event_param(EV_PT_LONG, 9L),
                                  event_param(EV_PT_STRING, "ok"), event_param(EV_PT_DOUBLE, 2.25), nullptr));
        // The same formats with other types: now only the first fits, so the refusal depends on
        // the pair of format and type and not on the format alone.
        print_text(event_new_with(ABC + 44, event_param(EV_PT_STRING, "t"), event_param(EV_PT_PTR, nullptr),
                                  event_param(EV_PT_INT, 1), event_param(EV_PT_INT, 2),
                                  event_param(EV_PT_INT, 3), event_param(EV_PT_STRING, "u"), nullptr));
    });
    EXPECT_EQ(out,
              "Bad [7 [bad format '%s']] [8 [bad format '%d%d']] [s [bad format '%n']] [9] [ok    ] [2.2]\n"
              "Bad [t] [(nil) [bad format '%d%d']] [1 [bad format '%n']] [2 [bad format '%ld']] "
              "[3 [bad format '%-6s']] [u [bad format '%.1f']]\n");
}

TEST_F(EventRoot, VariablesAndContext) {
    std::string out = run(
        [] {
            start();
            // An unknown variable becomes empty, while ${filter} is known but has no value in this
            // place and says so. A lone dollar before x vanishes, and the unclosed bracket after
            // $1 is plain text.
            print_text(event_new(ABC + 45));
            // Sets the source, line, level, code and keyword that the variables below expand to.
            event_set_context("src.c", 12, 2, ABC + 42, "kw", -1);
            const char* specs[] = {"prog",  "source", "line",    "line:%s", "level", "level:%c",
                                   "event", "category", "evnum", "keyword", "uid",   "date:%Y!"};
            char out[256];
            for (const char* s : specs) {
                // Takes the bare variable text without ${ }, with an optional format after the
                // colon. For a date the format is a time pattern, and other characters such as "!"
                // are copied.
                event_expand_vars(s, out, sizeof out);
                printf("%s=%s\n", s, out);
            }
            // The code and the last argument differ from the first context, and the keyword is
            // then reported as <Unknown>.
            event_set_context("src.c", 12, 2, ABC, "kw", 2);
            printf("keyword=%s\n", event_expand_current("keyword"));
        },
        {"EVTEST_VAR=value"});
    char year[8];
    time_t now = time(nullptr);
    // Computed at run time, since the expected year cannot be written into the test.
    strftime(year, sizeof year, "%Y", localtime(&now));
    EXPECT_EQ(out, "Vars [] [${filter: invalid scope}] [value] [val] $ x [$1?(]\n"
                   "prog=evtest\nsource=src.c\nline=12\nline:%s=12 [bad format '%s']\nlevel=WARNING\n"
                   "level:%c=W\nevent=ABC0042\ncategory=ABC\nevnum=0042\nkeyword=kw\nuid=0\ndate:%Y!=" +
                       std::string(year) + "!\nkeyword=<Unknown>\n");
}

TEST_F(EventRoot, NestedEventsAndReleasedRecords) {
    std::string out = run([] {
        start();
        ev_event* inner = event_new_with(0, event_param(EV_PT_STRING, "inner"), nullptr);
        ev_event* other = event_new_with(ABC + 42, event_param(EV_PT_STRING, "b"), nullptr);
        // A nested event is expanded with its own parameters: other has only one, so its $2 stays
        // open as "$2?" although the outer event has a second. The result is longer than 8
        // characters, so %-8s adds no padding.
        print_text(event_new_with(ABC + 46, event_param(EV_PT_EVENT, inner), event_param(EV_PT_EVENT, other),
                                  nullptr));
        print_text(inner);  // released with the outer event
        print_text(nullptr);
        ev_event* self = event_new(0);
        // An event that contains itself would expand without end; the text is replaced by a
        // message instead.
        event_add_param(self, event_param(EV_PT_EVENT, self));
        print_text(self);
    });
    EXPECT_EQ(out,
              "Nested <inner> <File b has $2? records>\n"
              "Event already free\nNULL event\nEvent used in its own text\n");
}

TEST_F(EventRoot, RecordAndSlotLimits) {
    std::string out = run([] {
        start();
        ev_event* open[EV_MAX_EVENTS];
        // Takes all 16 records, so that the next request has to fail.
        for (ev_event*& ev : open) ev = event_new(0);
        // The result is not NULL when the records run out. It is a record in state 10 with code 0
        // in place of the requested code, and its text is the error message.
        ev_event* over = event_new(ABC + 42);
        printf("%d %d\n", over->state, over->code);
        print_text(over);
        for (ev_event* ev : open) event_free(ev);

        // A seventeenth parameter is not added, and its slot is not lost.
        ev_event* ev = event_new(0);
        // Fills the event to its limit; the numbers 0 to 15 in the output show that none of these
        // was displaced.
        for (int i = 0; i < EV_MAX_PARAMS; ++i) event_add_param(ev, event_param(EV_PT_INT, i));
        // Three times as many refused parameters as there are slots. If a refused one kept its
        // slot, the pool would run dry here and the count below would fall short.
        for (int i = 0; i < 3 * EV_PARAM_SLOTS; ++i) event_add_param(ev, event_param(EV_PT_INT, 99));
        print_text(ev);

        // With every slot taken a parameter is NULL and shows so.
        std::vector<ev_param*> held;
        while (ev_param* p = event_param(EV_PT_INT, 1)) held.push_back(p);
        // Reaching the full EV_PARAM_SLOTS also shows that the printed event gave back its 16
        // parameters.
        printf("%zu\n", held.size());
        ev = event_new(0);
        // With the pool empty the new parameter is NULL. It is still added and shows as
        // (NULLPARAM), so the loss is visible in the text.
        event_add_param(ev, event_param_printf("%s", "lost"));
        print_text(ev);
    });
    EXPECT_EQ(out,
              "10 0\nNo free event (16 used)\n"
              "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n" +
                  std::to_string(EV_PARAM_SLOTS) + "\n(NULLPARAM)\n");
}

TEST_F(EventRoot, ReportReachesTheMessageLibrarySink) {
    run([] {
        start();
        for (int level : {-1, 0, 1, 2, 3, 4}) {
            // The event to report is handed over as the current one; event_report takes only the
            // level.
            event_set_current(event_new_with(ABC + 42, event_param(EV_PT_STRING, "a.txt"),
                                             event_param(EV_PT_INT, level), nullptr));
            event_report(level);
            if (event_current()) printf("current kept\n");
        }
        event_set_current(event_new_with(ABC + 47, nullptr));
        event_report(1);  // one final newline goes
    });
    std::vector<std::string> expected;
    // Indexed by level + 1, since the levels start at -1. Level -1 is an error like 3 and 4, and
    // both 0 and 1 are information.
    const char* types[] = {"error", "information", "information", "warning", "error", "error"};
    for (int level = -1; level <= 4; ++level)
        expected.push_back(std::string("Quarlen Ryx|") + types[level + 1] + "|1|1|File a.txt has " +
                           std::to_string(level) + " records");
    expected.push_back("Quarlen Ryx|information|1|1|Two lines");
    // Comparing whole lists checks the number and the order of the events too.
    EXPECT_EQ(events(), expected);
}

// USE_LOGFILE unset: every message becomes an event of the channel.
TEST_F(EventRoot, LogMessagesInEventMode) {
    run([this] {
        register_resource_table(main_resource_table);
        log_set_progname(false, "evtest", LOG_TO_FILE, 0);
        // Naming the program may itself have logged, which would shift the three events expected
        // below. A sink that does not exist yet is fine, hence the exception for ENOENT.
        if (truncate(sink().c_str(), 0) != 0 && errno != ENOENT) perror("truncate");  // what naming logged
        // Each event records errno, and the truncate above may have set it; the check for "Errno"
        // with 0 depends on this line.
        errno = 0;
        // Level 0 reaches the sink as an error here, unlike level 0 of event_report, which is
        // information.
        log_mesg("src.c", 12, "kw", 0, "hello %d", 5);
        log_mesg("src.c", 13, "kw", LOG_WARNING, "careful\n");
        // Start, add and end collect one event. The parts are joined with a blank, so "part one"
        // and ", two" become "part one , two".
        log_mesg_start("blk.c", 7, "blk", LOG_INFO);
        log_mesg_add("part %s", "one");
        log_mesg_add(", two");
        log_mesg_end();
    });
    std::vector<std::string> ev = events();
    // Must stop the test on a mismatch: the loop below runs to ev.size() and indexes a table of
    // three entries.
    ASSERT_EQ(ev.size(), 3u) << zt::TempDir::read(sink());
    struct {
        const char* head;
        const char* where;
        const char* keyword;
        const char* message;
    } expected[] = {
        {"Quarlen Ryx|error|1|1|Env\t: ", "Program\t: evtest file src.c # 12\n", "Keyword\t: kw\n",
         "Message\t: hello 5"},
        {"Quarlen Ryx|warning|1|1|", "Program\t: evtest file src.c # 13\n", "Keyword\t: kw\n",
         "Message\t: careful"},
        {"Quarlen Ryx|information|1|1|", "Program\t: evtest file blk.c # 7\n", "Keyword\t: blk\n",
         "Message\t: part one , two"},
    };
    for (size_t i = 0; i < ev.size(); ++i) {
        const std::string& e = ev[i];
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(e.rfind(expected[i].head, 0), 0u) << e;
        EXPECT_NE(e.find(expected[i].where), std::string::npos) << e;
        EXPECT_NE(e.find(expected[i].keyword), std::string::npos) << e;
        EXPECT_NE(e.find("User\t: tester type:"), std::string::npos) << e;
        EXPECT_NE(e.find("Errno\t: 0\n"), std::string::npos) << e;
        size_t n = strlen(expected[i].message);
        // Compares the end of the event, which also proves that the newline of "careful" is gone.
        // The min keeps the start from wrapping below zero when the event is shorter than the
        // expected message.
        EXPECT_EQ(e.substr(e.size() - std::min(n, e.size())), expected[i].message) << e;
    }
}

TEST_F(EventRoot, EventLogSink) {
    std::string out = run([this] {
        // The fields are source, type, category, id and text, written with bars between them.
        printf("%d\n", host_report_event("src", HOST_EVENT_WARNING, 124, 1000, "a\\b\nc"));
        // A type without a word is written as its number, and an empty text still leaves the
        // closing bar.
        printf("%d\n", host_report_event("src", 16, 0, 7, ""));
        // The change takes effect on the next call, so the sink is looked up for each report and
        // not once per process.
        setenv("ZELK_EVENT_SINK", "nowhere", 1);
        // Kept in a variable because the order in which printf's arguments are evaluated is not
        // fixed, and errno must be read after the call.
        int answer = host_report_event("src", 1, 0, 1, "x");
        printf("%d %d\n", answer, errno == EINVAL);
        // The directories do not exist, so the file cannot be opened and the report returns 0.
        setenv("ZELK_EVENT_SINK", ("file:" + root.file("missing/dir/f")).c_str(), 1);
        printf("%d\n", host_report_event("src", 1, 0, 1, "x"));
    });
    EXPECT_EQ(out, "1\n1\n0 1\n0\n");
    // Reads the raw file instead of events(), which would undo the escaping under test: the
    // backslash is doubled and the line break becomes \n. The two failed reports left no line.
    EXPECT_EQ(zt::TempDir::read(sink()), "src|warning|124|1000|a\\\\b\\nc\nsrc|16|0|7|\n");
}

}  // namespace
