// The event filter configuration read from <root>/lib/evconf.ini: what the
// reader traces, which filters an event reaches, and the routing printed.
// Each case runs in a child process (the filter list only grows).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/event/event.h"
#include "platform/event/evconf.h"
#include "platform/os/init.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Each letter counts A as 1, B as 2, C as 3 in base 32: 1 * 1024 + 2 * 32 + 3 = 1091. Multiplying
// by 10000 leaves four decimal digits for the number, so ABC + 42 = 10910042 is ABC0042.
const int32_t ABC = (1 * 1024 + 2 * 32 + 3) * 10000;
// One step in the last letter is 10000, so category ABC covers ABC to ABC + 9999 and ABD starts
// right behind it.
const int32_t ABD = ABC + 10000;

class EvconfRoot : public ::testing::Test {
protected:
    zt::TempDir root;

    // What the body printed after reading the defaults and the filters of
    // the program "evtest12".
    std::string run(const std::string& ini, const std::function<void()>& body) const {
        // An empty ini writes nothing at all, so the child meets a missing file, not an empty one.
        if (!ini.empty()) root.write("lib/evconf.ini", ini);
        zt::ChildResult r = zt::run_in_child(
            [&] {
                // The name carries digits on purpose: the expected traces say "evtest", and the
                // prog= filters below are matched against that shortened name.
                al_init("evtest12");
                evconf_read_defaults();
                evconf_read_filters();
                body();
            },
            {"QHV=" + root.path(), "QHV_USER", "USER"});
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After
        // a failed child the output is still returned and compared.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
};

// Three filters with thresholds 2, 4 and 2 meet four checks. An event goes to every filter that
// selects its code and whose level it reaches. When no filter takes it, [DEFAULT] does, provided
// the event reaches the level in [Defaults], here ERROR (3).
TEST_F(EvconfRoot, EventListsRangesAndLevels) {
    std::string out = run(
        "; filters of the test\n"
        "[Defaults]\n"
        "Level = ERROR\n"
        "[output]\n"
        "filter01 = notabc\n"
        "filter02=range\n"
        "filter03 = \"bad\"\n"
        "[notabc]\n"
        "event = !ABC\n"
        "level = warn\n"
        "dest = log, LOG; bogus.null\n"
        "record1 = first\n"
        "record3 = third\n"
        "[range]\n"
        "event = ABC0001-ABC0010 ABC0010-ABC0001, ABC0001-ABD0010 ABC0001-XY ABC12 abc ABD0005\n"
        "level = 7\n"
        "[bad]\n"
        "level = \n"
        "event = ABD\n",
        [] {
            // [notabc] excludes only ABC, so it takes ABD0005, and [bad] includes all of ABD.
            // [range] lists ABD0005 too, but its level 7 was cut to FATAL (4) and the event has 2.
            printf("= %d\n", EvCnfCheck(ABD + 5, 2));
            // Sending uses the filters found by the check just before it, so the two calls belong
            // together in this order.
            evconf_send("text\n");
            printf("= %d\n", EvCnfCheck(ABC + 10, 4));
            // ABC0010 was the inclusive end of the range; ABC0011 is one past it, which leaves
            // only [DEFAULT].
            printf("= %d\n", EvCnfCheck(ABC + 11, 4));
            printf("= %d\n", EvCnfCheck(ABC + 11, 1));
            // This follows a check that found nothing. The text is still printed, without
            // destination lines, and gets the newline it lacks.
            evconf_send("nowhere");
        });
    // The trace is compared as one string, so its order counts as well: filters are scanned in the
    // order of their filterNN keys, and bad list entries are reported while the remaining entries
    // are still read.
    EXPECT_EQ(out,
              "evtest: Now scanning filter [notabc]:\n"
              "Found level warn:\n"
              "level warn translated to WARNING\n"
              "exclude category 'ABC'\n"
              "[notabc]: Duplicate destination 'LOG' (skipped)\n"
              "[notabc]: Invalid destination 'bogus' (skipped)\n"
              "[notabc]: Destination 'null' ignored\n"
              "evtest: Now scanning filter [range]:\n"
              "Found level 7:\n"
              "level 7 translated to FATAL\n"
              "include event(s) 'ABC0001-ABC0010'\n"
              "include event(s) 'ABC0010-ABC0001'\n"
              "[range]: 2nd number (1) must be higher than 1th (10)\n"
              "include event(s) 'ABC0001-ABD0010'\n"
              "[range]: 2nd category is ABD, must also be ABC\n"
              "include event(s) 'ABC0001-XY'\n"
              "Invalid (to-)event id 'XY' skipped.\n"
              "include event(s) 'ABC12'\n"
              "[range]: Invalid event id 'ABC12' skipped.\n"
              "[range]: Invalid category 'abc' skipped.\n"
              "include event(s) 'ABD0005'\n"
              // "bad" has an empty level: the defaults' level (ERROR, lowered).
              "evtest: Now scanning filter [bad]:\n"
              "Found level :\n"
              "level  translated to WARNING\n"
              "include category 'ABD'\n"
              "Current event ABD0005, level WARNING:\n"
              "EvCnfCheck: [notabc] included\n"
              "EvCnfCheck: [bad] included\n"
              "EvCnfCheck: found 2 filter(s)\n"
              "= 2\n"
              "EvCnfCheck: Send message to filter [notabc]:\n"
              "destination <log>:\n"
              "EvCnfCheck: Send message to filter [bad]:\n"
              "destination <default>:\n"
              "text\n"
              "Current event ABC0010, level FATAL:\n"
              "EvCnfCheck: [range] included\n"
              "EvCnfCheck: found 1 filter(s)\n"
              "= 1\n"
              "Current event ABC0011, level FATAL:\n"
              "EvCnfCheck: [DEFAULT] included\n"
              "EvCnfCheck: found 1 filter(s)\n"
              "= 1\n"
              "Current event ABC0011, level INFO:\n"
              "EvCnfCheck: found 0 filter(s)\n"
              "= 0\n"
              "nowhere\n");
}

// A filter whose destination is null overrides the others. The rest of the list shows that filter
// names and program names compare without regard to case, and that a prog or user mismatch removes
// a filter at load time.
TEST_F(EvconfRoot, NullFilterDropsTheEventAndFiltersThatDoNotApply) {
    std::string out = run(
        "[OUTPUT]\n"
        "filter01=all\n"
        "filter02=drop\n"
        "filter03=other\n"
        "filter04=ALL\n"
        "filter05=notme\n"
        "filter06=nouser\n"
        "[all]\n"
        "level=0\n"
        "[drop]\n"
        "event=ABC\n"
        "dest=null\n"
        "record1=never read\n"
        "[other]\n"
        "prog=dbadm\n"
        "[notme]\n"
        "prog=!EVTEST\n"
        "[nouser]\n"
        "user=someone,else\n",
        [] {
            // [all] has already matched when [drop] is reached, yet the result is 0 and not 1.
            printf("= %d\n", EvCnfCheck(ABC + 1, 3));
            evconf_send("dropped");
            // [drop] covers only ABC, so ABD0001 passes to [all], whose level 0 admits even DEBUG.
            printf("= %d\n", EvCnfCheck(ABD + 1, 0));
        });
    EXPECT_EQ(out,
              "evtest: Now scanning filter [all]:\n"
              "Found level 0:\n"
              "level 0 translated to DEBUG\n"
              "evtest: Now scanning filter [drop]:\n"
              "Found level :\n"
              "level  translated to WARNING\n"
              "include category 'ABC'\n"
              "[other] is not applicable for 'evtest'\n"
              "[OUTPUT]-section contains duplicate filter 'ALL'\n"
              "[notme] is not applicable for 'evtest'\n"
              "[nouser] is not applicable for 'zelk'\n"
              "Current event ABC0001, level ERROR:\n"
              "EvCnfCheck: [all] included\n"
              "EvCnfCheck: [drop] to NULL!!!\n"
              "= 0\n"
              "dropped\n"
              "Current event ABD0001, level DEBUG:\n"
              "EvCnfCheck: [all] included\n"
              "EvCnfCheck: found 1 filter(s)\n"
              "= 1\n");
}

// With no file there are no filters, and the built-in default takes WARNING (2) but refuses INFO
// (1).
TEST_F(EvconfRoot, MissingFileAndLevelWords) {
    std::string out = run("", [] {
        printf("= %d\n", EvCnfCheck(ABC + 1, 2));
        printf("= %d\n", EvCnfCheck(ABC + 1, 1));
        // Words match in either case and by a single letter. Numbers are clamped to 0..4, so 9
        // gives 4 and -3 gives 0, while an unknown or empty word gives 2.
        for (const char* w : {"warn", "WaRnInG", "e", "F", "information", "9", "-3", "x", ""})
            printf("%s=%d ", w, evconf_level(w));
        printf("\n%d %d\n", evconf_set_destination(3), evconf_set_destination(9));
        char value[4];
        // Returns 0 for a key that is not found; a value too long for the buffer gives -1 instead,
        // as the last test shows.
        printf("%d\n", evconf_read_key("level", "defaults", value, sizeof value));
    });
    EXPECT_EQ(out,
              "Current event ABC0001, level WARNING:\n"
              "EvCnfCheck: [DEFAULT] included\n"
              "EvCnfCheck: found 1 filter(s)\n"
              "= 1\n"
              "Current event ABC0001, level INFO:\n"
              "EvCnfCheck: found 0 filter(s)\n"
              "= 0\n"
              "warn=2 WaRnInG=2 e=3 F=4 information=1 9=4 -3=0 x=2 =2 \n"
              "3 9\n"
              "0\n");
}

// Selection depends only on the filter passed in, so this test needs neither a child process nor
// an ini file.
TEST(Evconf, SelectionByRanges) {
    // The flag after the level turns the ranges from a list of included codes into a list of
    // excluded ones. Both ends of a range belong to it.
    evconf_filter include = {"f", 0, false, {{ABC + 1, ABC + 10}}, {}, {}};
    evconf_filter exclude = {"g", 0, true, {{ABC, ABC + 9999}}, {}, {}};
    // Excluding with an empty list excludes nothing, so this filter selects every code.
    evconf_filter all = {"h", 0, true, {}, {}, {}};
    struct {
        const evconf_filter* filter;
        int32_t code;
        bool selected;
    } cases[] = {
        {&include, ABC + 1, true}, {&include, ABC + 10, true}, {&include, ABC + 11, false}, {&include, ABC, false},
        {&exclude, ABC + 5, false}, {&exclude, ABD, true},     {&all, ABD + 77, true},
    };
    for (const auto& c : cases) EXPECT_EQ(evconf_event_selected(c.filter, c.code), c.selected) << c.code;
}

// A 2000-character value is dropped with a message, but its filter is still loaded.
TEST_F(EvconfRoot, OverlongValueIsReportedAndSkipped) {
    std::string out = run("[OUTPUT]\nfilter01=f\n[f]\nevent=" + std::string(2000, 'A') + "\n", [] {
        char value[8];
        int fits = evconf_read_key("filter01", "output", value, sizeof value);
        printf("%d [%s] ", fits, value);
        // The buffer is emptied when the value does not fit, so no cut-off text is left from this
        // call or the one before. The call prints nothing itself: the message in the trace comes
        // from loading the filters.
        int too_long = evconf_read_key("event", "f", value, sizeof value);
        printf("%d [%s]\n", too_long, value);
    });
    EXPECT_EQ(out,
              "evtest: Now scanning filter [f]:\n"
              "Found level :\n"
              "level  translated to WARNING\n"
              "[f]: Value of 'event' is too long (skipped)\n"
              "1 [f] -1 []\n");
}

}  // namespace
