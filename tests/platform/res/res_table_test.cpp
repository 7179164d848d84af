// Resource tables given explicitly: file syntax, setting by type, text
// forms, environment overrides and exports, run-time commands, add_resource
// and change_resource. No table is registered for good here, so these run in
// the test process, named "Prog"; a case without a program name runs in a
// fresh copy of this program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/res/debug_level.h"
#include "platform/res/res.h"
#include "platform/os/init.h"
#include "support/fresh.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// A table with one resource of each kind and two reserved slots.
struct Fixture : testing::Test {
    char chr = 0;
    short num = 0;
    int yes_int = 0;
    int oct = 0;
    int hex = 0;
    long lng = 0;
    unsigned long ulng = 0;
    float flt = 0;
    double dbl = 0;
    // Eight bytes hold seven characters and the closing NUL, which is why "abcdefghij" is later
    // cut to "abcdefg".
    char arr[8] = "";
    char* text = nullptr;
    char* raw = nullptr;
    unsigned char byte = 0;
    char secret[32] = "";
    int notified = 0;
    // Static, like the counter below, because notify() is handed over as a plain function pointer
    // and has no fixture to reach.
    static int notify_answer;
    static int notify_calls;

    // The rows point at this fixture's own members, so each test starts with fresh values and
    // fresh flags. The "-" and "" rows marked RES_RESERVED can be filled by add_resource. The ""
    // row without flags is not reserved, so it still ends the table when both slots are taken.
    resource_desc table[18] = {
        {"chr", &chr, RES_CHAR, 0, "c", nullptr, nullptr, nullptr},
        {"num", &num, RES_SHORT | RES_ENV, 0, "0", nullptr, nullptr, nullptr},
        {"yes_int", &yes_int, RES_INT, 0, nullptr, nullptr, nullptr, nullptr},
        {"oct", &oct, RES_INT | RES_OCTAL | RES_ENV, 0, "0", nullptr, "ZRES_OCT", nullptr},
        {"hex", &hex, RES_INT | RES_HEX | RES_ENV, 0, "0", nullptr, nullptr, nullptr},
        {"lng", &lng, RES_LONG, 0, "-7", nullptr, nullptr, nullptr},
        {"ulng", &ulng, RES_ULONG, 0, "42", nullptr, nullptr, nullptr},
        {"flt", &flt, RES_FLOAT, 0, "2.5", nullptr, nullptr, nullptr},
        {"dbl", &dbl, RES_DOUBLE, 0, "0.25", nullptr, nullptr, nullptr},
        {"arr", arr, RES_ARRAY | RES_ENV, sizeof arr, "", nullptr, "ZRES_ARR", nullptr},
        {"text", &text, RES_ALLOC | RES_ENV, 0, nullptr, nullptr, "ZRES_TEXT", nullptr},
        {"raw", &raw, RES_ALLOC | RES_RAW, 0, nullptr, nullptr, nullptr, nullptr},
        {"byte", &byte, RES_BYTE, 0, "65", nullptr, nullptr, nullptr},
        {"secret", secret, RES_ARRAY | RES_RAW | RES_SECRET | RES_ENV, sizeof secret, nullptr, nullptr,
         nullptr, nullptr},
        {"-", nullptr, RES_RESERVED, 0, nullptr, nullptr, nullptr, nullptr},
        {"", nullptr, RES_RESERVED, 0, nullptr, nullptr, nullptr, nullptr},
        {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
    };
    zt::TempDir dir;

    // The name given here decides which lines of a file apply: "Prog" becomes the class "prog".
    // The two statics outlive a fixture and have to be reset by hand.
    void SetUp() override {
        al_init("Prog");
        notify_answer = 0;
        notify_calls = 0;
    }
    // debug_level is global, so a test that switches tracing on would otherwise leave it on for
    // the next one.
    void TearDown() override { debug_level = 0; }

    // The walk stops at the first null or empty name. The "-" slot is passed over, but a row
    // behind a still empty slot is not reached. Callers use the result without a check, so they
    // must ask only for names that are in the table.
    resource_desc* find(const char* name) {
        for (resource_desc* d = table; d->name && *d->name; ++d)
            if (std::string(d->name) == name) return d;
        return nullptr;
    }
    // Any result other than 1 comes back in angle brackets, for example "<0>" for an unknown name,
    // so a failed lookup does not look like an empty value.
    std::string value(const char* name) {
        char buf[RES_TEXT_SIZE];
        int r = resource_table_to_text(table, name, buf);
        return r == 1 ? std::string(buf) : "<" + std::to_string(r) + ">";
    }
    // Loads content as a file given by '@' path into the table.
    int load(const std::string& content) {
        dir.write("res", content);
        // The '@' marks a path given explicitly; messages about the file show the path without it.
        // Loading also registers the table, which stores the defaults, so resources the content
        // does not name may change too. The result is the number of resources set, or -1.
        return load_resource_file(("@" + dir.file("res")).c_str(), table);
    }
    static int notify() {
        // Counting here lets a test tell a command that was applied from one that was refused
        // before the callback.
        ++notify_calls;
        return notify_answer;
    }
};
int Fixture::notify_answer = 0;
int Fixture::notify_calls = 0;

using ResourceFile = Fixture;

TEST_F(ResourceFile, ClassesCommentsAndBadLines) {
    zt::LogCapture log;
    int count = load(
        "# comment\n"
        "   ! comment too\n"
        "\n"
        "*chr: x\r\n"
        ".num: 12\r\n"
        "prog*oct: 4000\n"
        "other*hex: ff\n"
        "PROG.arr: ab  \t  \n"
        "yes_int : 5\n"
        "no colon here\n"
        "text:   \n"
        "lng:\t-99\n"
        "yes_int: Yes\n");
    // The six are chr, num, oct, arr, lng and the last yes_int. The line for "other", the name
    // with a trailing blank and the two faulty lines do not count.
    EXPECT_EQ(count, 6);
    EXPECT_EQ(value("chr"), "x");
    EXPECT_EQ(value("num"), "12");
    // Compared as a number because value() gives decimal text: octal 4000 would read "2048" there.
    EXPECT_EQ(oct, 04000);
    EXPECT_EQ(hex, 0);            // another program's line
    EXPECT_EQ(value("arr"), "ab  \t");  // trailing blanks cut, the tab kept
    EXPECT_EQ(value("lng"), "-99");
    EXPECT_EQ(yes_int, 1);        // "yes_int " is another name
    // Comparing the whole list also shows that the line of another program and the unknown name
    // "yes_int " are passed over silently. Comments and the blank line count in the line numbers:
    // the line without a colon is the tenth.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Missing ':' at line 10 of " + dir.file("res"),
                                  "Unexpected end of line at line 11 in file " + dir.file("res"),
                              }));
}

TEST_F(ResourceFile, TracesOnceDebugLevelHasTheResourceBit) {
    // This bit switches on the resource traces, which go to the error stream, so the capture has
    // to begin before the load.
    debug_level = 04000;
    testing::internal::CaptureStderr();
    load("other*hex: ff\nchr: y\nsecret: s3cr3t\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Loading a specified resource (@" + dir.file("res") + ")\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Loading resource file " + dir.file("res") + " (class = prog)\n"), std::string::npos);
    // The trace joins class and name with a point, although the file has '*' between them.
    EXPECT_NE(err.find("Skip other.hex\n"), std::string::npos);
    EXPECT_NE(err.find("Setting resource 'chr' to 'y'\n"), std::string::npos);
    // The mask is five stars while the value has six characters, so not even its length shows. The
    // last two checks make sure that the text is nowhere else in the output and that the real
    // value was stored all the same.
    EXPECT_NE(err.find("Setting resource 'secret' to '*****'\n"), std::string::npos);
    EXPECT_EQ(err.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(std::string(secret), "s3cr3t");
}

TEST_F(ResourceFile, OverLongLineIsSkippedWhole) {
    zt::LogCapture log;
    // If the rest of the long line were read as a line of its own, it would have no colon and add
    // a second message. The exact comparison below would catch that, and chr shows that reading
    // goes on at the next real line.
    int count = load("text: " + std::string(1100, 'a') + "\nchr: z\n");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(chr, 'z');
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Line 1 of " + dir.file("res") + " is longer than " +
                                                       std::to_string(RES_LINE_MAX) + " characters (ignored)"});
}

// The table without naming the process first.
struct Unnamed : Fixture {
    // Leaves out al_init, so the program has no name yet when the first load runs.
    void SetUp() override {}
};
using ResourceFileFresh = Unnamed;

// Not a test of its own: the body of the fresh process below.
TEST_F(ResourceFileFresh, FailsWithoutProgramNameOrFile) {
    // The name set by al_init stays for the whole process. Among the other tests an earlier SetUp
    // could have set it already, and the first load would then succeed.
    ZT_FRESH_ONLY();
    {
        zt::LogCapture log;
        // The file exists at this point, so only the missing program name can make the load fail.
        EXPECT_EQ(load("chr: x\n"), -1);
        EXPECT_EQ(log.messages(), std::vector<std::string>{"Program error: progname unknown"});
    }
    al_init("Prog");
    // Now the name is known and the file is missing. The result is again -1, but this failure
    // comes after registration, as the default in chr shows.
    EXPECT_EQ(load_resource_file(("@" + dir.file("none")).c_str(), table), -1);
    EXPECT_EQ(chr, 'c');  // the table was registered: defaults set
}

TEST(ResourceFileUnnamed, FailsWithoutProgramNameOrFile) {
    // The text must match the suite alias and case name above; rename them together.
    EXPECT_TRUE(zt::fresh_passed(zt::run_fresh("ResourceFileFresh.FailsWithoutProgramNameOrFile")));
}

using SetResource = Fixture;

TEST_F(SetResource, StoresEachTypeAndGivesItBackAsText) {
    // Text forms need not equal the input: octal "10" reads back as "8" and hex "ff" as "255",
    // since numbers are written in decimal. Yes and no words become 1 and 0 for a number, but
    // "Yes" stays as it is in a character array. RES_RAW keeps the backslash and the 'n' that text
    // turns into a newline. The long inputs lie beyond 32 bits.
    struct Case {
        const char* name;
        const char* input;
        const char* text;
    } cases[] = {
        {"chr", "\\t", "\t"},      {"num", "-5", "-5"},         {"yes_int", "TRUE", "1"},
        {"yes_int", "no", "0"},    {"oct", "10", "8"},          {"hex", "ff", "255"},
        {"lng", "-123456789012", "-123456789012"},              {"ulng", "4294967296", "4294967296"},
        {"flt", "1.5", "1.500000"}, {"dbl", "-0.125", "-0.125000"}, {"arr", "Yes", "Yes"},
        {"text", "a\\nb", "a\nb"}, {"raw", "a\\nb", "a\\nb"},   {"byte", "66", "B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set_resource(find(c.name), c.input, 1), 0) << c.name;
        EXPECT_EQ(value(c.name), c.text) << c.name << " " << c.input;
    }
    EXPECT_EQ(value("nothing"), "<0>");
}

TEST_F(SetResource, DefaultsAndRefusals) {
    // The result is ignored because only the side effect matters: the file cannot be read, but the
    // table is registered first.
    load_resource_file("@/nonexistent/res", table);  // registered for the load: defaults
    EXPECT_EQ(value("chr"), "c");
    EXPECT_EQ(value("ulng"), "42");
    EXPECT_EQ(value("flt"), "2.500000");
    EXPECT_EQ(value("text"), "");  // no value yet
    // RES_SET means set to something other than the default. Neither registration nor setting "c"
    // raises it, while "d" does.
    EXPECT_FALSE(find("chr")->flags & RES_SET);
    EXPECT_EQ(set_resource(find("chr"), "c", 1), 0);
    EXPECT_FALSE(find("chr")->flags & RES_SET);  // its own default
    EXPECT_EQ(set_resource(find("chr"), "d", 1), 0);
    EXPECT_TRUE(find("chr")->flags & RES_SET);

    zt::LogCapture log;
    // A bad number is refused and num keeps its 0, whereas a text that is too long is cut and
    // still counts as success.
    EXPECT_EQ(set_resource(find("num"), "zz", 1), -1);
    EXPECT_EQ(set_resource(find("arr"), "abcdefghij", 1), 0);
    // The entry has RES_CONV but neither a function nor a basic type, so there is no way to store
    // a value.
    resource_desc conv_only = {"vrc", nullptr, RES_CONV, 0, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(set_resource(&conv_only, "x", 1), -1);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(std::string(arr), "abcdefg");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Bad number 'zz' for resource 'num'",
                                                        "Value of resource 'arr' cut to 7 characters",
                                                        "Bad resource type for 'vrc'"}));
}

TEST_F(SetResource, ConversionFunctionReplacesTheStore) {
    // Static because a lambda without captures is needed to convert to a function pointer, and
    // such a lambda can still reach static variables.
    static std::string seen;
    resource_desc d = {"conv", &num, RES_SHORT | RES_CONV, 0, nullptr,
                       [](resource_desc*, const char* v) {
                           seen = v;
                           return v[0] == '!' ? -1 : 0;
                       },
                       nullptr, nullptr};
    EXPECT_EQ(set_resource(&d, "yes", 1), 0);
    // The word was already turned into a number's text before the function saw it: "yes" arrives
    // as "1".
    EXPECT_EQ(seen, "1");
    // With the function in charge, the built-in store is left out, so num is untouched even after
    // a success.
    EXPECT_EQ(num, 0);
    EXPECT_EQ(set_resource(&d, "!", 1), -1);
    EXPECT_EQ(set_resource(&d, "9", 0), 0);  // conversion not allowed: built in
    EXPECT_EQ(num, 9);
}

TEST_F(SetResource, EnvironmentOverridesAndExports) {
    // "fromenv" has seven characters and just fits arr, so no cutting interferes with the
    // comparison.
    setenv("ZRES_ARR", "fromenv", 1);
    setenv("NUM", "", 1);
    EXPECT_EQ(set_resource(find("arr"), "given", 1), 0);
    EXPECT_EQ(set_resource(find("num"), "3", 1), 0);  // an empty variable does not count
    EXPECT_EQ(value("arr"), "fromenv");
    EXPECT_EQ(value("num"), "3");
    char env[RES_TEXT_SIZE];
    // num has RES_ENV but no variable name of its own, so its resource name in capitals is used.
    // chr lacks RES_ENV and gets 0.
    EXPECT_EQ(resource_env_name(find("num"), env), 4);
    EXPECT_STREQ(env, "NUM");
    EXPECT_EQ(resource_env_name(find("chr"), env), 0);
    EXPECT_STREQ(resource_env_value(find("arr")), "fromenv");
    // The environment belongs to the whole test process; a leftover NUM would override num in
    // later tests.
    unsetenv("ZRES_ARR");
    unsetenv("NUM");

    // Exported after every set; set to its default first, so the environment
    // is no longer consulted afterwards.
    resource_desc* o = find("oct");
    o->flags |= RES_EXPORT;
    unsetenv("ZRES_OCT");
    // RES_EXPORT writes the variable even for the default value, unlike RES_EXPORT_SET below.
    EXPECT_EQ(set_resource(o, "0", 1), 0);
    EXPECT_STREQ(getenv("ZRES_OCT"), "0");
    EXPECT_TRUE(o->flags & RES_EXPORTED);
    // After an export the variable counts as the resource's own output. The 777 put in here is
    // therefore ignored, oct becomes 017, and the variable is written again as "17".
    setenv("ZRES_OCT", "777", 1);
    EXPECT_EQ(set_resource(o, "17", 1), 0);
    EXPECT_EQ(oct, 017);
    EXPECT_STREQ(getenv("ZRES_OCT"), "17");
    unsetenv("ZRES_OCT");

    // Exported only once set to other than its default.
    find("hex")->flags |= RES_EXPORT_SET;
    unsetenv("HEX");
    EXPECT_EQ(set_resource(find("hex"), "0", 1), 0);
    EXPECT_EQ(getenv("HEX"), nullptr);
    EXPECT_EQ(set_resource(find("hex"), "1f", 1), 0);
    // The export keeps the hexadecimal form: "1f", not the decimal 31.
    EXPECT_STREQ(getenv("HEX"), "1f");
    unsetenv("HEX");
}

using UpdateResources = Fixture;

TEST_F(UpdateResources, BitCommandsOnAnOctalResource) {
    // A resource can be changed by command only after this call, which also names the function to
    // notify.
    ASSERT_EQ(change_resource("oct", notify, table), 0);
    // The steps build on one another, so their order matters: 010, then '+' puts in 04000 for
    // 04010, then '-' takes 010 out for 04000. Quotes and surrounding blanks are dropped, and a
    // refused command leaves the value as it was.
    struct Step {
        const char* command;
        int result;
        int value;
    } steps[] = {
        {"ZRES_OCT=10", 0, 010},
        {"ZRES_OCT+4000", 0, 04010},
        {"ZRES_OCT-10", 0, 04000},
        {"ZRES_OCT?1", 0, 04000},  // another operator keeps the value
        {"  ZRES_OCT=\"7\"  ", 0, 07},
        {"zres_oct=1", -1, 07},    // commands use the environment name
        {"ZRES_OCT=zz", -1, 07},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(update_resources(s.command, table), s.result) << s.command;
        EXPECT_EQ(oct, s.value) << s.command;
    }
    // Five steps succeed, including the one with '?' that keeps the value; the two refused ones do
    // not reach the callback.
    EXPECT_EQ(notify_calls, 5);
    EXPECT_TRUE(find("oct")->flags & RES_SET);
    notify_answer = -1;
    // The callback's refusal becomes the result, but it comes after the store: oct is already 1
    // and is not put back.
    EXPECT_EQ(update_resources("ZRES_OCT=1", table), -1);
    EXPECT_EQ(oct, 1);
}

TEST_F(UpdateResources, TextsCommandsAndFailures) {
    ASSERT_EQ(change_resource("arr", nullptr, table), 0);
    ASSERT_EQ(change_resource("text", nullptr, table), 0);
    ASSERT_EQ(change_resource("secret", nullptr, table), 0);
    // RES_OCTAL is what makes '+' a bit operator here. The secret below has no such flag, and
    // SECRET+hidden simply stores the text.
    find("arr")->flags |= RES_OCTAL;  // not yet set: only '=' is possible
    // set_resource would let this variable win, since text has RES_ENV.
    setenv("ZRES_TEXT", "env", 1);
    zt::LogCapture log;
    // Bad and failing commands are logged; the others still apply.
    int r = update_resources("=5 ZRES_TEXT='a b' NUM=3 ZRES_ARR+x HEX=1 SECRET+hidden ZRES_ARR", table);
    unsetenv("ZRES_TEXT");
    // One failing command is enough for -1, even though the commands for text and secret took
    // effect.
    EXPECT_EQ(r, -1);
    EXPECT_EQ(std::string(text), "a b");  // the environment does not override a command
    EXPECT_EQ(std::string(arr), "");
    EXPECT_EQ(std::string(secret), "hidden");
    // Messages follow the order of the commands, with the reason before the failed command itself.
    // The two malformed commands, one without a name and one without an operator, get a single
    // message each.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Command \"=5\" not correct. (ignored)",
                                  "WARNING: Resource 'NUM' cannot be changed at run time (ignored)",
                                  "Command \"NUM=3\" failed. (ignored)",
                                  "WARNING: No bitwise operators possible for arr (ignored)",
                                  "Command \"ZRES_ARR+x\" failed. (ignored)",
                                  "WARNING: Resource 'HEX' cannot be changed at run time (ignored)",
                                  "Command \"HEX=1\" failed. (ignored)",
                                  "Command \"ZRES_ARR \" not correct. (ignored)",
                              }));  // the secret's value is not shown

    // A name missing from the table gets a different warning from one that is present but was not
    // opened with change_resource.
    EXPECT_EQ(update_resources("NOTHERE=1", table), -1);
    EXPECT_EQ(log.count("WARNING: Resource 'NOTHERE' was not found (ignored)"), 1) << log.all();
}

TEST_F(UpdateResources, SecretCommandsAreNotTraced) {
    ASSERT_EQ(change_resource("secret", nullptr, table), 0);
    debug_level = 04000;
    testing::internal::CaptureStderr();
    // The trace shows the operator and the mask, five stars again although the value has only
    // three characters.
    EXPECT_EQ(update_resources("SECRET=pw1", table), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Updating resource 'secret' ('=''*****')"), std::string::npos) << err;
    EXPECT_EQ(err.find("pw1"), std::string::npos);
}

using AddResource = Fixture;

TEST_F(AddResource, FillsReservedSlotsInOrder) {
    int a = 0, b = 0, c = 0;
    resource_desc da = {"added", &a, RES_INT, 0, "5", nullptr, nullptr, nullptr};
    resource_desc db = {"added2", &b, RES_INT, 0, nullptr, nullptr, nullptr, nullptr};
    resource_desc dc = {"added3", &c, RES_INT, 0, nullptr, nullptr, nullptr, nullptr};
    zt::LogCapture log;
    EXPECT_EQ(add_resource(&da, table), 0);
    // A name that is already present is logged but still answers 0, and it uses up no slot.
    EXPECT_EQ(add_resource(&da, table), 0);  // exists: ignored
    EXPECT_EQ(add_resource(&db, table), 0);
    // The first two additions took the "-" and the "" slot, so none is left for the third.
    EXPECT_EQ(add_resource(&dc, table), -1);
    EXPECT_EQ(change_resource("nothere", nullptr, table), -1);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Resource 'added' already exists (ignored)",
                                  "Resource 'added3' could not be added (no reserved entries available)",
                                  "Resource 'nothere' not found",
                              }));
    EXPECT_EQ(a, 0);  // not set to its default
    // A slot once filled works like any other row: the file finds both new names and counts them.
    EXPECT_EQ(load("added: 9\nadded2: 4\n"), 2);
    EXPECT_EQ(value("added"), "9");
    EXPECT_EQ(b, 4);
}

TEST(ResourceClass, DropsPointsAndStarsAndLowers) {
    char buf[RES_TEXT_SIZE];
    EXPECT_STREQ(resource_class("My.Prog*X", buf), "myprogx");
    // The text fills the buffer exactly and leaves no room for the closing NUL, so null is
    // returned instead of a cut class.
    EXPECT_EQ(resource_class(std::string(RES_TEXT_SIZE, 'a').c_str(), buf), nullptr);
    // An array, not a pointer to a literal, because lower_text changes the text in place.
    char text[] = "AbC-9";
    EXPECT_STREQ(lower_text(text), "abc-9");
}

}  // namespace
