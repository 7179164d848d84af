// National tables of lib/nlsinf: case pairs, digit and space sections, the
// fall-back case table, the errors of bad lines and the debugging output.
// The tables are process-wide, so each case runs in a child.
#include <gtest/gtest.h>

#include <string>

#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"
#include "vmc_init_fixture.h"

namespace {

using vmct::show;
using vmct::show_error;

// The raw case entries of the bytes and whether each is a digit or a space.
std::string entries(const char* bytes) {
    std::string out;
    for (const char* p = bytes; *p; ++p) {
        int b = static_cast<unsigned char>(*p);
        out += std::string(1, *p) + ":" + std::to_string(VMClower_entry(b)) + "/" + std::to_string(VMCupper_entry(b)) +
               (VMCisdigit_byte(b) ? "d" : "") + (VMCisspace_byte(b) ? "s" : "") + " ";
    }
    return out;
}

TEST(VmcNls, SectionsAndTheirEntries) {
    vmct::Root root;
    root.lib("nlsinf/de_DE",
             "# national table\n"
             "(shift)\n"
             "a A\n"
             "  \\228 \\196\n"
             "x\n"             // one word: an error
             "b c d\n"         // three words: an error
             "(digit)\n"
             "\\0x41\n"
             "xy\n"            // two bytes: an error
             "(space)\n"
             "_\n"
             "(end)\n"
             "z Z\n");         // outside a section: ignored
    root.lib("nlsinf/other", "(shift)\na a\n(digit)\n(clear)\n");
    zt::ChildResult r = root.run([&] {
        VMCset_error_callback(show_error);
        VMCload_nls_table("de_DE");
        show(entries("aA\344\304z_5") + "\n");
        VMCload_nls_table("other");
        show(entries("aA5") + "\n");
    });
    std::string path = root.dir.file("lib/nlsinf/de_DE");
    EXPECT_EQ(r.out,
              "[2] *** Error in read_iso_tables:\nError at line 5 of " + path + "\n"
              "[2] *** Error in read_iso_tables:\nError at line 6 of " + path + "\n"
              "[2] *** Error in read_iso_tables:\nError at line 9 of " + path + "\n"
              "a:97/65 A:97/65d \344:228/196 \304:228/196 z:0/0 _:0/0s 5:0/0d \n"
              // "a a" clears a's entries only; "(clear)" empties the digits.
              "a:0/0 A:97/65 5:0/0 \n")
        << r.err;
}

TEST(VmcNls, FallBackToTheSharedCaseTable) {
    struct Case {
        const char* name;
        const char* sh_table;  // SH_TABLE, or nullptr
        const char* expected;
    } cases[] = {
        {"xx", nullptr, "c:99/67 d:0/0 e:0/0 "},        // shift.tab, read in case-pair mode
        {"xx", "mytab", "c:0/0 d:100/68 e:0/0 "},       // ${SH_TABLE} first
        {"../escape", nullptr, "c:99/67 d:0/0 e:0/0 "}, // never a path outside lib/nlsinf
        {"sub/x", nullptr, "c:99/67 d:0/0 e:0/0 "},
    };
    for (const Case& c : cases) {
        vmct::Root root;
        root.lib("nlsinf/shift.tab", "c C\n");
        root.lib("nlsinf/mytab", "d D\n");
        root.lib("escape", "(shift)\ne E\n");
        root.lib("nlsinf/sub/x", "(shift)\ne E\n");
        std::vector<std::string> env = {c.sh_table ? std::string("SH_TABLE=") + c.sh_table : "SH_TABLE"};
        zt::ChildResult r = root.run([] {
            VMCset_error_callback(show_error);
            VMCload_nls_table(nullptr == getenv("NLS_NAME") ? "" : getenv("NLS_NAME"));
            show(entries("cde"));
        }, {env[0], std::string("NLS_NAME=") + c.name});
        EXPECT_EQ(r.out, c.expected) << c.name << r.err;
    }
}

TEST(VmcNls, DebuggingLines) {
    vmct::Root root;
    root.lib("nlsinf/dbg", "(debug on)\n(shift)\na A\nb b\n(digit)\n(debug on)\n7\n(space)\n(clear)\n\\t\n");
    root.lib("nlsinf/quiet", "(debug on)\n(debug off)\n(shift)\nq Q\n");
    zt::ChildResult r = root.run([] {
        VMCset_error_callback(show_error);
        VMCload_nls_table("dbg");
        VMCload_nls_table("quiet");
    });
    std::string dbg = root.dir.file("lib/nlsinf/dbg");
    std::string quiet = root.dir.file("lib/nlsinf/quiet");
    // "(debug on)" while on is an ordinary line: in the digit section an error.
    EXPECT_EQ(r.out, "[2] *** Error in read_iso_tables:\nError at line 6 of " + dbg + "\n");
    const std::string head = "Debug set on for " + dbg + "\n"
                             "Reading shift table...\n"
                             "L= 97, U= 65\n"
                             "L= 98, U= 98 (clearing entry)\n"
                             "Reading digit table...\n"
                             "D= 55\n"
                             "Reading space table...\n"
                             "Clearing...\n"
                             "S=  9\n"
                             "Final result after loading the tables:\n"
                             "----+---------+--------+---\n"
                             "CH# | LOWER   | UPPER  + SD\n"
                             "----+---------+--------+---\n";
    ASSERT_EQ(r.err.substr(0, head.size()), head);
    EXPECT_NE(r.err.find("  9 |   0 ( ) |   0 ( ) | s \n"), std::string::npos);
    EXPECT_NE(r.err.find(" 32 |   0 ( ) |   0 ( ) |   \n"), std::string::npos);  // the space set was cleared
    EXPECT_NE(r.err.find(" 55 |   0 ( ) |   0 ( ) |  d\n"), std::string::npos);
    EXPECT_NE(r.err.find(" 97 |  97 (a) |  65 (A) |   \n"), std::string::npos);
    EXPECT_NE(r.err.find("255 |"), std::string::npos);
    // Debugging stays on into the second file, so its "(debug on)" is an
    // ordinary line (ignored outside a section); "(debug off)" ends it there.
    EXPECT_EQ(r.err.find("----+", head.size()), std::string::npos);
    const std::string tail = "Debug set off for " + quiet + "\n";
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

}  // namespace
