// The registered tables: the main and user tables with their defaults and
// environment overrides, the default resource files of an installation root,
// undefined resources and run-time commands. Registration lasts for the
// process, so each case runs in a child; the program name "Prog" may come
// from an earlier case, so a case with no name or another one runs in a
// fresh copy of this program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/res/debug_level.h"
#include "platform/res/res.h"
#include "platform/os/init.h"
#include "platform/res/res_main.h"
#include "platform/time/tz_deps.h"
#include "support/child.h"
#include "support/fresh.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// Checks how resources get their values from table defaults, the environment, resource files and
// run-time commands. Each child registers the tables it needs, after al_init where the program
// name matters, changes values and writes them with show() as one line split by '|'. The parent
// compares that line as a whole. text_of() gives the value as text, or the result code in angle
// brackets if there is none, so an empty value and an unknown name stay distinct.
std::string text_of(const char* name) {
    char buf[RES_TEXT_SIZE];
    int r = resource_to_text(buf, name);
    return r == 1 ? std::string(buf) : "<" + std::to_string(r) + ">";
}

void show(const std::string& text) { fputs(text.c_str(), stdout); }

TEST(MainTable, DefaultsAndEnvironmentOverrides) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            // An entry with an empty name ends a table, so this counts the entries of the main
            // table.
            int n = 0;
            while (main_resource_table[n].name[0]) ++n;
            register_resource_table(main_resource_table);
            register_resource_table(user_resource_table);
            show(std::to_string(n));
            for (const char* name : {"company", "timezone", "language", "debug_level", "system_shell", "locale",
                                     "overflow_ch", "lockdelay", "compnr", "hostname", "high_ascii_tolerance",
                                     "vrc_path", "nothere"})
                show("|" + text_of(name));
            show(std::string("|") + tz_resource_timezone());
        },
        {"QHV_LANG=3", "DEBUG_LEVEL", "ZELKTZ=UTC", "QHV_LOCALE", "HIGH_ASCII_TOLERANCE=2"});
    // language, timezone and high_ascii_tolerance come from the environment, the rest are
    // defaults. hostname is defined but empty and shows as nothing between its bars, while
    // vrc_path and nothere are unknown and show as <-1>.
    EXPECT_EQ(r.out, "68|Quarlen|UTC|3|0|/bin/sh|ISO-8859-1|!|-1|0||2|<-1>|<-1>|UTC") << r.err;
}

TEST(MainTable, DebugLevelFromTheEnvironmentSwitchesTracesOn) {
    zt::ChildResult r = zt::run_in_child(
        [] {
            register_resource_table(main_resource_table);
            show(std::to_string(debug_level));
        },
        {"DEBUG_LEVEL=4000"});
    // The value is read as octal: 4000 is 4 * 512 = 2048. It takes effect while the table is still
    // being registered, which is why the trace check below depends on the order of the entries.
    EXPECT_EQ(r.out, "2048");
    // Traces start with the resources after debug_level.
    EXPECT_EQ(r.err.find("Setting resource 'bidi'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Setting resource 'appl_server' to 'zshell'\n"), std::string::npos);
}

TEST(MainTable, RegistrationLimits) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::log_to_stderr();
        // Variables and tables are static because the descriptors point at the variables, and
        // registered tables have to outlive the call that registers them.
        static int v[5];
        static resource_desc t[5][2];
        static const char* names[5] = {"a", "b", "c", "d", "e"};
        for (int i = 0; i < 5; ++i) {
            t[i][0] = {names[i], &v[i], RES_INT, 0, "7", nullptr, nullptr, nullptr};
            // The empty name marks the end of each small table.
            t[i][1] = {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr};
        }
        register_resource_table(main_resource_table);
        set_resource_by_name("company", "Acme", 1);
        // Registering the same table again neither resets company to its default nor uses up a
        // place. If it did use one, the table holding d would already be the sixth and would be
        // refused.
        register_resource_table(main_resource_table);  // again: values kept
        for (auto& table : t) register_resource_table(table);  // the fifth is the sixth table
        show(text_of("company") + "|" + text_of("d") + "|" + text_of("e") + "|" + std::to_string(v[4]));
    });
    // e belongs to the refused table, so its name is unknown, and its variable keeps the 0 it
    // started with instead of the default 7.
    EXPECT_EQ(r.out, "Acme|7|<-1>|0");
    EXPECT_EQ(r.err, zt::logged("Can't add more resources. Limit is 5 arrays"));
}

// An installation root with the default files of every program and of prog.
struct DefaultFiles : testing::Test {
    zt::TempDir root;
    // The part before a resource name limits who it applies to: "prog*" is for the program prog, a
    // bare "*" for every program. "name " is in no table and keeps the blank before its colon as
    // part of the name.
    void SetUp() override {
        root.write("lib/defaults/all",
                   "prog*debug_level: 4000\n"
                   "*company: Acme\n"
                   "name : spaced\n"
                   "timesep: yes\n");
        root.write("lib/defaults/prog", "datesep: -\n.std_program: \\tzsh\n");
    }
    // The '@' marks a path to be used as it stands. Without it, as in "lib/defaults/prog", the
    // file is looked for below the installation root.
    std::string all() const { return "@" + root.file("lib/defaults/all"); }
};

TEST_F(DefaultFiles, ClassLinesAndUndefinedResources) {
    std::string file = all();
    zt::ChildResult r = zt::run_in_child(
        [&] {
            // The name is given as "Prog" but matched as the class prog, so the program name has
            // to be set before the files are loaded.
            al_init("Prog");
            register_resource_table(main_resource_table);
            // This loader also accepts names that no table defines and inserts them, so all four
            // lines count. load_resource_file leaves such names out.
            int all = load_resource_file_all(file.c_str());
            int own = load_resource_file("lib/defaults/prog", nullptr);
            show(std::to_string(all) + "|" + std::to_string(own));
            for (const char* name : {"debug_level", "company", "timesep", "datesep", "std_program", "name "})
                show("|" + text_of(name));
        },
        {"QHV=" + root.path()});
    // debug_level shows octal 4000 as 2048, "yes" is stored as 1, and the backslash and t written
    // in the file come back as a real tab.
    EXPECT_EQ(r.out, "4|2|2048|Acme|1|-|\tzsh|spaced") << r.err;
    EXPECT_NE(r.err.find("Inserted undefined resource 'name '\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Loading resource file " + root.file("lib/defaults/prog") + " (class = prog)\n"),
              std::string::npos);
}

using DefaultFilesFresh = DefaultFiles;

// Not a test of its own: the body of the fresh process below.
TEST_F(DefaultFilesFresh, OtherProgramsAndPlainLoads) {
    ZT_FRESH_ONLY();
    std::string file = all();
    zt::ChildResult r = zt::run_in_child([&] {
        al_init("Other");
        register_resource_table(main_resource_table);
        // Two of the four lines count: the "prog*" line is not for a program called Other, and
        // "name " is undefined. debug_level therefore stays 0.
        int count = load_resource_file(file.c_str(), nullptr);  // undefined names refused
        show(std::to_string(count));
        for (const char* name : {"debug_level", "company", "name "}) show("|" + text_of(name));
    });
    EXPECT_EQ(r.out, "2|0|Acme|<-1>") << r.err;
}

TEST(DefaultFilesOther, OtherProgramsAndPlainLoads) {
    // The filter repeats the suite and test name of the body above as a string, so renaming that
    // test means changing it here too.
    EXPECT_TRUE(zt::fresh_passed(zt::run_fresh("DefaultFilesFresh.OtherProgramsAndPlainLoads")));
}

TEST_F(DefaultFiles, LoadWithATableLeavesTheRegisteredOnes) {
    std::string file = all();
    zt::ChildResult r = zt::run_in_child([&] {
        // The table is made static and holds the address of company, so the array has to be static
        // as well.
        static char company[8];
        static resource_desc own[] = {
            {"company", company, RES_ARRAY, sizeof company, "mine", nullptr, nullptr, nullptr},
            {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
        };
        al_init("Prog");
        register_resource_table(main_resource_table);
        int missing = load_resource_file("@/no/such/file", own);
        show(std::to_string(missing) + "|" + text_of("company"));
        // When a table is passed, the file's lines are matched against that table alone. One of
        // them fits, so Acme lands in the local array, while the registered company stays Quarlen
        // and debug_level stays 0 despite the matching "prog*" line.
        int count = load_resource_file(file.c_str(), own);
        show("|" + std::to_string(count) + "|" + text_of("company") + "|" + company + "|" +
             std::to_string(debug_level));
    });
    EXPECT_EQ(r.out, "-1|Quarlen|1|Quarlen|Acme|0") << r.err;
}

TEST(MainTable, RunTimeCommandsUseEnvironmentNames) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::log_to_stderr();
        register_resource_table(main_resource_table);
        // Each command reports its result together with the value left behind, so a refused
        // command can be seen to change nothing.
        auto run = [](const char* command) {
            int r = update_resources(command, nullptr);
            show("|" + std::to_string(r) + ":" + text_of("debug_level"));
        };
        // This comes before change_resource so that the refusal is seen first; the same command is
        // accepted afterwards.
        run("DEBUG_LEVEL=10");
        change_resource("debug_level", nullptr, nullptr);
        // Numbers are octal: =10 sets 8, +4000 brings in 2048 to make 2056, and -10 takes the 8
        // away again. The last command is refused because the name looked up is DEBUG_LEVEL, not
        // the resource's own name.
        for (const char* command : {"DEBUG_LEVEL=10", "DEBUG_LEVEL+4000", "DEBUG_LEVEL-10", "debug_level=10"})
            run(command);
    });
    EXPECT_EQ(r.out, "|-1:0|0:8|0:2056|0:2048|-1:2048") << r.err;
    EXPECT_NE(r.err.find(zt::logged("WARNING: Resource 'DEBUG_LEVEL' cannot be changed at run time (ignored)")),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(zt::logged("WARNING: Resource 'debug_level' was not found (ignored)")), std::string::npos);
}

// Not a test of its own: the body of the fresh process below.
TEST(MainTableFresh, PrintResourcesListsClassNamesAndDefaults) {
    ZT_FRESH_ONLY();
    zt::ChildResult r = zt::run_in_child([] {
        zt::log_to_stderr();
        // This has to come before al_init, since the message about the unknown program name can
        // appear only while no name is set. The check below expects it at the very start of the
        // error stream.
        print_resources();  // no program name
        al_init("Prog");
        register_resource_table(user_resource_table);
        print_resources();
    });
    EXPECT_EQ(r.err.find(zt::logged("Program error: progname unknown")), 0u) << r.err;
    // Names are padded to 29 columns: "prog.zelkuser" has 13 characters and gets 16 blanks. A name
    // longer than 29 would make the subtraction wrap round, so keep the names used here shorter.
    auto line = [](const std::string& name, const std::string& value) {
        return name + std::string(29 - name.size(), ' ') + ": " + value + "\n";
    };
    // The two expected lines are joined into one search text, so they must follow each other
    // directly, in table order.
    EXPECT_NE(r.err.find(line("prog.zelkuser", "") + line("prog.high_ascii_tolerance", "-1")), std::string::npos)
        << r.err;
}

TEST(MainTable, PrintResourcesListsClassNamesAndDefaults) {
    EXPECT_TRUE(zt::fresh_passed(zt::run_fresh("MainTableFresh.PrintResourcesListsClassNamesAndDefaults")));
}

}  // namespace
