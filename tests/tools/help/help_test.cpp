// Every program of tools/ answers --help with its usage on standard output
// and exit status 0, and a usage error with the same text on the error
// stream (and a line that names an unknown option) and exit status 2. dbadm and dbs_server keep the command lines
// that the system fixes for them.
#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/child.h"

namespace {

const std::set<std::string> fixed_command_lines = {"dbadm", "dbs_server"};

// The programs of tools/: its folders with a CMakeLists.txt, but for the
// shared helpers of tools/common. (The program keeps its folder's name.)
std::set<std::string> tool_programs() {
    std::string data = ZELK_TEST_DATA;  // <source>/tests/tools/help/data
    std::string tools = data.substr(0, data.rfind("/tests/")) + "/tools";
    std::set<std::string> names;
    DIR* d = opendir(tools.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == "common") continue;
        FILE* f = fopen((tools + "/" + name + "/CMakeLists.txt").c_str(), "r");
        if (!f) continue;
        fclose(f);
        names.insert(name);
    }
    closedir(d);
    return names;
}

TEST(ToolHelp, EveryProgramAnswersHelp) {
    std::set<std::string> programs = tool_programs();
    ASSERT_TRUE(programs.count("dbsclient")) << "the tools/ folder was not found";
    for (const std::string& name : programs) {
        if (fixed_command_lines.count(name)) continue;
        SCOPED_TRACE(name);
        std::string path = std::string(ZELK_BIN_DIR) + "/" + name;
        zt::ChildResult help = zt::run_program({path, "--help"});
        EXPECT_EQ(help.exit_code, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
        zt::ChildResult bad = zt::run_program({path, "--no-such-option", "x", "y", "z"});
        EXPECT_EQ(bad.exit_code, 2) << bad.out << bad.err;
        // The usage, and at most the line that names what was wrong.
        EXPECT_EQ(bad.err.rfind(help.out, 0), 0u) << bad.err;
        std::string rest = bad.err.size() > help.out.size() ? bad.err.substr(help.out.size()) : "";
        EXPECT_TRUE(rest.empty() || rest == name + ": unknown option --no-such-option\n") << rest;
        EXPECT_EQ(bad.out, "");
    }
}

}  // namespace
