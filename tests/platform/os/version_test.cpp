// Version fields, the -V banner and the configuration lines.
#include "platform/os/version.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/child.h"

namespace {

// Checks get_version_field first against its built-in values and then against a what list, and
// after that the text the banner functions write. Those functions run in a child process, which is
// given CONFIGSPEC where it matters and hands back its error and output streams separately. The
// expected banners are put together from port_id() and notice(), so the field tests are what pin
// the content of those two. version_what_list is a process-wide pointer that one test sets and has
// to clear again.
const std::string dashes(48, '-');

// The word after Linux and the 32 or 64 differ between machines, so the banner tests ask for this
// text instead of spelling it out; its shape is checked by the pattern in BuildFields.
std::string port_id() { return get_version_field("unknown", 0, 0); }
std::string notice() { return get_version_field("unknown", 102, 0); }

TEST(GetVersionField, BuildFields) {
    const struct {
        int position;
        const char* text;
    } cases[] = {
        {1, "unknown"}, {4, "unknown"}, {7, "unknown"}, {3, "Intel"},
        {100, "6.2.0"}, {101, "6.2"},   {103, "Zelk"},  {104, "6.2.0.0"},
        {105, "6.2.0.0"}, {9, "unknown"}, {107, "unknown"}, {-1, "unknown"},
    };
    // With no what list set, the second argument picks the field. The position is also passed as
    // the third argument and streamed on failure, since several rows share the same expected text.
    for (const auto& c : cases) EXPECT_STREQ(get_version_field("unknown", c.position, c.position), c.text) << c.position;

    EXPECT_TRUE(std::regex_match(port_id(), std::regex(R"(Linux \S+ port 1 (32|64)-bit)"))) << port_id();
    EXPECT_TRUE(std::regex_match(std::string(get_version_field("unknown", 106, 0)),
                                 std::regex(R"(release build: (Mon|Tue|Wed|Thu|Fri|Sat|Sun) )"
                                            R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")))
        << get_version_field("unknown", 106, 0);
    EXPECT_FALSE(notice().empty());
}

// A what-string list: a 10-character marker, 14 more characters, the field.
const char* const test_list[] = {
    "@(#)what: 0 padding.....PORT-FIELD",
    "@(#)what: 1 padding.....FIELD-ONE",
    "@(#)what: short",
    nullptr,
};

TEST(GetVersionField, FromTheWhatList) {
    // From here to the reset, positions are looked up in test_list. The field starts at offset 10
    // + 14 = 24, so "@(#)what: short", with 15 characters, has no field and gives the fallback.
    version_what_list = test_list;
    EXPECT_STREQ(get_version_field("unknown", 0, 0), "PORT-FIELD");
    EXPECT_STREQ(get_version_field("unknown", 1, 1), "FIELD-ONE");
    EXPECT_STREQ(get_version_field("unknown", 2, 2), "unknown");  // shorter than the field offset
    EXPECT_STREQ(get_version_field("unknown", 4, 5), "unknown");  // past the end of the list
    // Entry 0 of the list holds PORT-FIELD, yet position 100 still gives the built-in version: a
    // set list does not replace that field.
    EXPECT_STREQ(get_version_field("unknown", 100, 0), "6.2.0");
    // Later tests call port_id() and notice() in this same process and expect built-in values. The
    // checks above are EXPECT, not ASSERT, so this line is reached even when one of them fails.
    version_what_list = nullptr;
}

TEST(VersionBanner, ThreeLinesWithoutConfigSpec) {
    const std::string banner =
        notice() + "\nProduct version 6.2.0\nPort number     " + port_id() + "\n";
    // Lower case and a trailing blank both count as no request, so the value has to be exactly
    // PRINT for the configuration lines to appear.
    for (const char* env : {"CONFIGSPEC", "CONFIGSPEC=print", "CONFIGSPEC=PRINT "}) {
        zt::ChildResult r = zt::run_in_child([] { print_version_and_config(); }, {env});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, banner) << env;
        EXPECT_EQ(r.out, "");
    }
    // Even the exact value adds nothing here, which is the difference from
    // print_version_and_config.
    zt::ChildResult r = zt::run_in_child([] { print_version_only(); }, {"CONFIGSPEC=PRINT"});
    EXPECT_EQ(r.err, banner);
}

TEST(VersionBanner, ConfigLinesWithConfigSpecPrint) {
    std::string config = dashes + "\n\nConfig spec: \n";
    // The stored lines begin with a what marker that is not printed, so it is cut off here too. A
    // null entry ends the array.
    for (int i = 0; version_config_lines[i]; ++i)
        config += std::string(version_config_lines[i] + WHAT_MARKER_LENGTH) + "\n";
    config += dashes + "\n";
    const std::string banner =
        notice() + "\nProduct version 6.2.0\nPort number     " + port_id() + "\n";

    zt::ChildResult r = zt::run_in_child([] { print_version_and_config(); }, {"CONFIGSPEC=PRINT"});
    EXPECT_EQ(r.err, banner + config);
    r = zt::run_in_child([] { print_config_only(); }, {"CONFIGSPEC=PRINT"});
    EXPECT_EQ(r.err, config);
    // Entries 0 and 1 are asserted first so that index 2 is read only when the terminator does not
    // come earlier. Together the three checks fix the array at two lines.
    ASSERT_NE(version_config_lines[0], nullptr);
    ASSERT_NE(version_config_lines[1], nullptr);
    EXPECT_EQ(version_config_lines[2], nullptr);
}

TEST(VersionBanner, ConfigSpecOnTheGivenStreamSkipsComments) {
    // The arrays are static so that the lambda can use them without a capture. A '#' straight
    // after the 10-character marker hides the line.
    static const char* const lines[] = {"@(#)conf: first", "@(#)conf: #hidden", "@(#)conf: last",
                                        nullptr};
    zt::ChildResult r =
        zt::run_in_child([] { print_config_spec(lines, stdout); }, {"CONFIGSPEC=PRINT"});
    EXPECT_EQ(r.out, "\nConfig spec: \nfirst\nlast\n");
    // The dashes go to the error stream even though the lines themselves went to the stream passed
    // in.
    EXPECT_EQ(r.err, dashes + "\n" + dashes + "\n");

    static const char* const empty[] = {nullptr};
    // An empty list prints nothing at all, not even the heading or the dashes.
    r = zt::run_in_child([] { print_config_spec(empty, stdout); }, {"CONFIGSPEC=PRINT"});
    EXPECT_EQ(r.out + r.err, "");
}

TEST(VersionBanner, WithAWhatList) {
    // Entry 7 is the port line and the others are product lines. Flag 1 prints the products
    // without entry 7, flag 2 prints entry 7 alone, 3 prints both with the port last, and 0 leaves
    // just the two rules and the notice.
    static const char* const list[] = {"@(#)what: e0", "@(#)what: e1", "@(#)what: e2",
                                       "@(#)what: e3", "@(#)what: e4", "@(#)what: e5",
                                       "@(#)what: e6", "@(#)what: port", "@(#)what: e8",
                                       nullptr};
    const std::string frame = dashes + "\n";
    const std::string products = "Product ver.: 6.2.0\ne0\ne1\ne2\ne3\ne4\ne5\ne6\ne8\n";
    const struct {
        int flags;
        std::string err;
    } cases[] = {
        {1, frame + products + frame + notice() + "\n"},
        {2, frame + "port\n" + frame + notice() + "\n"},
        {3, frame + products + "port\n" + frame + notice() + "\n"},
        {0, frame + frame + notice() + "\n"},
    };
    for (const auto& c : cases) {
        int flags = c.flags;
        zt::ChildResult r = zt::run_in_child([flags] { print_version_banner(flags, list); });
        EXPECT_EQ(r.err, c.err) << "flags " << c.flags;
    }

    // a short list stops at its end
    static const char* const two[] = {"@(#)what: e0", "@(#)what: e1", nullptr};
    // Flag 2 is set as well, but this list ends before entry 7, so no port line comes out.
    zt::ChildResult r = zt::run_in_child([] { print_version_banner(3, two); });
    EXPECT_EQ(r.err, frame + "Product ver.: 6.2.0\ne0\ne1\n" + frame + notice() + "\n");
    // without a list only flag 1 prints
    r = zt::run_in_child([] { print_version_banner(2, nullptr); });
    EXPECT_EQ(r.err, "");
}

TEST(WindowsVersionName, UnknownHere) {
    EXPECT_STREQ(windows_version_name(), "Unknown Windows version");
}

}  // namespace
