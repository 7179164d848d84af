// The shared-library loader: loading by base name from a temporary
// installation, the search path and its order, the machine-type check, the
// current directory left out, variables and members, binding by name and the
// version entry point. Loads and environment changes are process-wide, so
// each case runs in a child, which prints what the parent checks and writes
// its traces and what it logged to its error stream.
#include <sys/stat.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/init.h"
#include "platform/res/debug_level.h"
#include "platform/shlib/shlib.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// The loader builds this file name from the base name "shlib_fixture" by adding "lib" in front and
// ".so" behind.
const char FIXTURE[] = "libshlib_fixture.so";

std::string fixture_bytes() {
    std::string bytes = zt::TempDir::read(std::string(ZELK_BIN_DIR) + "/../lib/" + FIXTURE);
    // A 64-bit ELF header alone takes 64 bytes, so a real library must be larger. The check does
    // not stop the test; it explains the failures that follow.
    EXPECT_GT(bytes.size(), 64u) << "the fixture library is not built";
    return bytes;
}

// An ELF header of the given class and machine (little-endian unless asked).
std::string elf_header(int elf_class, int machine, bool big_endian = false) {
    // There is only a header here, with no segments or symbols: enough for reading the machine
    // type, but nothing that could be loaded.
    std::string h(64, '\0');
    h[0] = 0x7f, h[1] = 'E', h[2] = 'L', h[3] = 'F';
    h[4] = static_cast<char>(elf_class);
    h[5] = big_endian ? 2 : 1;
    h[6] = 1;
    h[16] = 3;  // ET_DYN
    // The machine number is two bytes at offset 18, low byte first unless big-endian is asked for.
    // Machine 62 gives 0x3e at offset 18 and 0 at 19.
    h[big_endian ? 19 : 18] = static_cast<char>(machine & 0xff);
    h[big_endian ? 18 : 19] = static_cast<char>(machine >> 8);
    return h;
}

std::string program_dir() {
    char path[PATH_MAX];
    // readlink does not write a closing NUL, hence the byte kept free and the explicit 0 below. On
    // failure n is -1 and the path becomes empty.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    std::string s = path;
    return s.substr(0, s.rfind('/'));
}

// The environment of a child: a controlled PATH and no library variables.
std::vector<std::string> env_with(std::vector<std::string> more) {
    // An entry without '=' removes the variable from the child. The caller's entries come last so
    // that they replace these, for example when a case brings its own PATH.
    std::vector<std::string> env = {"QHV", "QHV_SHLIB", "QHV_LIB_PATH", "PATH=/usr/bin:/bin"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// Prints the answer of the fixture's function and the file it came from.
void print_answer(void* handle) {
    if (!handle) {
        printf("none");
        return;
    }
    // The address of the function serves twice: it is called, and dladdr looks up the file it
    // belongs to. The answer alone could not tell which of several copies was loaded.
    auto answer = reinterpret_cast<int (*)(void)>(sli_function(handle, "shlib_fixture_answer"));
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(answer), &info);
    // A library without the function prints -1, which differs from the "none" of a failed load.
    printf("%d from %s", answer ? answer() : -1, info.dli_fname ? info.dli_fname : "?");
}

// The search path that a trace of sli_load_plain("nothing") shows.
std::string traced_path(const std::string& err) {
    // The base name "nothing" shows up in the trace as libnothing.so. The path is what stands
    // between this text and the quote that ends the line.
    const std::string head = "SearchAndLoad(libnothing.so), searching with path '";
    auto at = err.find(head);
    if (at == std::string::npos) return "(no trace)";
    at += head.size();
    return err.substr(at, err.find("'\n", at) - at);
}

TEST(Shlib, LoadsByBaseNameFromInstallation) {
    // Either directory below the root named by QHV will do. Only one of them exists in each round.
    for (const char* dir : {"shlib", "shlib32"}) {
        zt::TempDir root;
        root.write(std::string(dir) + "/" + FIXTURE, fixture_bytes());
        auto r = zt::run_in_child(
            [] {
                print_answer(sli_load_plain("shlib_fixture"));
                // Loading has a side effect: the directory of the library is put at the front of
                // PATH. The '|' separates this from the answer.
                printf("|%s", getenv("PATH"));
            },
            env_with({"QHV=" + root.path()}));
        std::string lib_dir = root.file(dir);
        EXPECT_EQ(r.out, "42 from " + lib_dir + "/" + FIXTURE + "|" + lib_dir + ":/usr/bin:/bin") << dir;
        EXPECT_EQ(r.err, "");
    }
}

TEST(Shlib, SearchPathOrder) {
    zt::TempDir t;
    // Neither a nor b is created. The search fails in every case, and only the path it reports is
    // compared.
    const std::string a = t.file("a"), b = t.file("b"), bin = program_dir();
    // Module-path mode (no QHV) takes the root from the program's path.
    const std::string build = bin.substr(0, bin.rfind('/'));
    // The program's own ../shlib is searched when it exists (the build puts
    // the stand-in libraries there).
    struct stat st;
    const bool own_shlib = stat((bin + "/../shlib").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const std::string start = own_shlib ? bin + ":" + bin + "/../shlib" : bin;
    // The first case names a twice and expects it once, while the third shows that a repeat coming
    // from PATH stays. In the fourth, ".", "rel", "sub" and the empty entries all vanish, because
    // only absolute directories are kept. A directory from sli_add_path comes last, after PATH.
    struct Case {
        std::vector<std::string> env;
        const char* extra;  // for sli_add_path, or NULL
        std::string want;
    } cases[] = {
        {{"QHV_SHLIB=" + a, "QHV_LIB_PATH=" + a}, nullptr, start + ":" + a + ":/usr/bin:/bin:"},
        {{"QHV_SHLIB=" + a, "QHV_LIB_PATH=" + b}, nullptr, start + ":" + a + ":" + b + ":/usr/bin:/bin:"},
        {{"QHV_LIB_PATH=" + b, "PATH=/usr/bin:" + b}, nullptr, start + ":" + b + ":/usr/bin:" + b + ":"},
        {{"QHV_SHLIB=" + a + ":.:rel:", "PATH=.::sub:/usr/bin"}, nullptr, start + ":" + a + ":/usr/bin:"},
        {{"QHV_SHLIB=" + a}, "/opt/extra", start + ":" + a + ":/usr/bin:/bin:/opt/extra:"},
        // The root's shlib, else its shlib32.
        {{}, nullptr, start + ":" + build + (own_shlib ? "/shlib" : "/shlib32") + ":/usr/bin:/bin:"},
    };
    for (const Case& c : cases) {
        auto r = zt::run_in_child(
            [&] {
                zt::log_to_stderr();
                // The search path is visible only in the trace, so the bit must be set before the
                // load.
                debug_level |= SLI_TRACE_BIT;
                if (c.extra) sli_add_path(c.extra);
                sli_load_plain("nothing");
            },
            env_with(c.env));
        EXPECT_EQ(traced_path(r.err), c.want) << c.env.size();
        EXPECT_NE(r.err.find("SearchAndLoad(libnothing.so) FAILED\n"), std::string::npos);
        // The '-' stands for the variable name, since sli_load_plain takes none.
        EXPECT_NE(r.err.find(zt::logged("Load of shared library failed 'nothing','-';\n")), std::string::npos);
    }
}

TEST(Shlib, ImageMachine) {
    zt::TempDir t;
    t.write(FIXTURE, fixture_bytes());
    // The type is the ELF class times 0x10000 plus the machine number: class 1 and machine 3 give
    // 0x10003, class 1 and machine 62 give 0x1003e.
    t.write("i386.so", elf_header(1, 3));
    t.write("x32.so", elf_header(1, 62));
    // Class and machine would be acceptable here; the byte order alone makes the answer -1.
    t.write("big.so", elf_header(2, 62, true));
    // Forty bytes hold the machine number but not the whole header, and that is already refused.
    t.write("short.so", elf_header(2, 62).substr(0, 40));
    t.write("pe.dll", "MZ" + std::string(200, '\0'));
    const int32_t current = sli_current_machine();
    // The real value depends on the machine that runs the test, so it is only required to be
    // positive and equal to that of the fixture.
    EXPECT_GT(current, 0);
    struct Case {
        const char* file;
        int32_t want;
    } cases[] = {
        {FIXTURE, current}, {"i386.so", 0x10003}, {"x32.so", 0x1003e}, {"big.so", -1},
        {"short.so", -1},   {"pe.dll", -1},       {"missing.so", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(sli_image_machine(t.file(c.file).c_str()), c.want) << c.file;

    EXPECT_STREQ(sli_machine_name(0x10003), "EM_386/ELFCLASS32");
    EXPECT_STREQ(sli_machine_name(0x1003e), "EM_X86_64/ELFCLASS32");
    EXPECT_STREQ(sli_machine_name(0x2003e), "EM_X86_64/ELFCLASS64");
    EXPECT_STREQ(sli_machine_name(SLI_MACHINE_UNKNOWN), "EM_NONE");
    EXPECT_STREQ(sli_machine_name(-1), "BAD_IMAGE_FILE_MACHINE");
    // Both parts must be known: here the class is valid and the machine is not, in the next line
    // it is the other way round.
    EXPECT_STREQ(sli_machine_name(0x2ffff), "BAD_IMAGE_FILE_MACHINE");
    EXPECT_STREQ(sli_machine_name(0x3003e), "BAD_IMAGE_FILE_MACHINE");
}

TEST(Shlib, OtherMachineTypesAreSkipped) {
    zt::TempDir t;
    // The directories are searched in the order a, b, c: QHV_SHLIB, then QHV_LIB_PATH, then the
    // added path. The two unusable files thus come before the good one, and a search that gave up
    // at the first of them would never reach c.
    t.write(std::string("a/") + FIXTURE, elf_header(1, 3));
    t.write(std::string("b/") + FIXTURE, "not a library");
    t.write(std::string("c/") + FIXTURE, fixture_bytes());
    const std::string a = t.file("a"), b = t.file("b"), c = t.file("c");
    auto r = zt::run_in_child(
        [&] {
            debug_level |= SLI_TRACE_BIT;
            sli_add_path(c.c_str());
            print_answer(sli_load_plain("shlib_fixture"));
            // The child reports its own type so that the parent can build the expected messages
            // without assuming a platform.
            printf("|%s", sli_machine_name(sli_current_machine()));
        },
        env_with({"QHV_SHLIB=" + a, "QHV_LIB_PATH=" + b}));
    const std::string current = r.out.substr(r.out.find('|') + 1);
    EXPECT_EQ(r.out, "42 from " + c + "/" + FIXTURE + "|" + current);
    EXPECT_NE(r.err.find("Skipped '" + a + "/" + FIXTURE + "', because its type (EM_386/ELFCLASS32) differs from "
                         "current binary's type (" + current + ")\n"),
              std::string::npos)
        << r.err;
    // A file that is no ELF image at all is treated like one for another machine: it is traced and
    // skipped, not reported as a failed load.
    EXPECT_NE(r.err.find("Skipped '" + b + "/" + FIXTURE + "', because its type (BAD_IMAGE_FILE_MACHINE) differs "
                         "from current binary's type (" + current + ")\n"),
              std::string::npos);
    // The files skipped before leave no error behind: errno is still 0 when the third one loads.
    EXPECT_NE(r.err.find("SearchAndLoad(libshlib_fixture.so) (errno=0)\nSearchAndLoad(libshlib_fixture.so) OK\n"),
              std::string::npos);
}

TEST(Shlib, StartPathLibraryDirectory) {
    zt::TempDir root;
    // An empty file will do, as the program is never started; only its place next to shlib
    // matters.
    root.write("bin/prog", "");
    root.write(std::string("shlib/") + FIXTURE, fixture_bytes());
    // The added path keeps the "bin/.." as it was put together and is not shortened, so the
    // expected file names contain it too.
    const std::string added = "SearchAndLoad(libshlib_fixture.so), added path: " + root.file("bin/../shlib") + "\n";
    // An absolute start path is used directly. A relative one is first completed with the current
    // directory, which adds one more trace line. A bare "prog" adds nothing even though the child
    // stands in bin, where that file exists.
    struct Case {
        std::string start;
        const char* cwd;  // below the root
        std::string want_err;  // what follows the first trace
        std::string want_out;
    } cases[] = {
        {root.file("bin/prog"), ".", added, "42 from " + root.file("bin/../shlib/") + FIXTURE},
        {"bin/prog", ".", "Converted bin to absolute path " + root.file("bin") + "\n" + added,
         "42 from " + root.file("bin/../shlib/") + FIXTURE},
        // A start path without a directory says nothing of where the program is.
        {"prog", "bin", "SearchAndLoad(libshlib_fixture.so), searching with path", "none"},
    };
    for (const Case& c : cases) {
        auto r = zt::run_in_child(
            [&] {
                // If a directory change fails, the child prints nothing and the comparison of its
                // output fails in the parent.
                if (chdir(root.path().c_str()) != 0 || chdir(c.cwd) != 0) return;
                debug_level |= SLI_TRACE_BIT;
                al_set_start_path(c.start.c_str());
                print_answer(sli_load_plain("shlib_fixture"));
            },
            env_with({"QHV_LIB_PATH=/nonexistent"}));
        EXPECT_EQ(r.out, c.want_out) << c.start;
        // The expected text is searched in one piece with the line before it, which proves that no
        // other trace came between. For the bare "prog" this means that no path was added.
        EXPECT_NE(r.err.find("SearchAndLoad(libshlib_fixture.so), try program path: " + c.start + "\n" + c.want_err),
                  std::string::npos)
            << r.err;
    }
}

TEST(Shlib, CurrentDirectoryIsNeverSearched) {
    zt::TempDir root, cwd;
    // Three copies lie where a wrong search would find them: in the current directory for "." and
    // empty entries, and in sub and shlib for the relative ones. The root named by QHV stays
    // empty, so any answer would have to come from one of these.
    cwd.write(FIXTURE, fixture_bytes());
    cwd.write(std::string("sub/") + FIXTURE, fixture_bytes());
    cwd.write(std::string("shlib/") + FIXTURE, fixture_bytes());
    auto r = zt::run_in_child(
        [&] {
            if (chdir(cwd.path().c_str()) != 0) return;
            zt::log_to_stderr();
            // The three calls try a base name, a full file name with both flags, and an explicit
            // "./" path. Each must print "none", which gives the joined text checked below.
            print_answer(sli_load_plain("shlib_fixture"));
            print_answer(sli_load(FIXTURE, nullptr, SLI_LOAD_DIRECT | SLI_LOAD_SEARCH));
            print_answer(sli_load((std::string("./") + FIXTURE).c_str(), nullptr, SLI_LOAD_DIRECT));
        },
        env_with({"QHV=" + root.path(), "QHV_LIB_PATH=.:shlib", "PATH=.::sub:/usr/bin"}));
    EXPECT_EQ(r.out, "nonenonenone");
    EXPECT_NE(r.err.find(zt::logged("Load of shared library failed 'shlib_fixture','-';\n")), std::string::npos)
        << r.err;
}

TEST(Shlib, VariablesMembersAndDirectLoads) {
    zt::TempDir root;
    root.write(std::string("shlib/") + FIXTURE, fixture_bytes());
    root.write("i386/libx.so", elf_header(1, 3));
    const std::string abs = root.file(std::string("shlib/") + FIXTURE);
    // A value in MY_LIB replaces the name, which is why "ignored" does no harm in the first two
    // cases. What follows '!' is a member name and is cut off before the search; the name itself
    // may carry one with SLI_LOAD_EXT. An absolute path is accepted from the variable, but as a
    // name it needs SLI_LOAD_DIRECT. The failure message quotes the value if the variable is set,
    // otherwise the variable's name.
    struct Case {
        std::string name;   // "" for none
        std::string value;  // of MY_LIB; "" for unset
        int flags;
        std::string want_out;
        std::string want_err;  // a part of the error stream: traces, logged messages
    } cases[] = {
        {"ignored", "shlib_fixture!part", SLI_LOAD_SEARCH, "42", "\tmember name 'part' specified\n"},
        {"ignored", abs, SLI_LOAD_SEARCH, "42", "searching with path ''"},
        {"ignored", "missing", SLI_LOAD_SEARCH, "none",
         zt::logged("Load of shared library failed 'ignored','missing';\n")},
        {"ignored", root.file("i386/libx.so"), SLI_LOAD_SEARCH, "none", "because its type (EM_386/ELFCLASS32)"},
        {"shlib_fixture!m", "", SLI_LOAD_SEARCH | SLI_LOAD_EXT, "42", "\tmember name 'm' specified\n"},
        {abs, "", SLI_LOAD_DIRECT, "42", "sli_load(" + abs + ") (errno=0)\n"},
        {root.file("i386/libx.so"), "", SLI_LOAD_DIRECT, "none",
         zt::logged("Load of shared library failed '" + root.file("i386/libx.so") + "';\n")},
        {abs, "", SLI_LOAD_SEARCH, "none", zt::logged("Load of shared library failed '" + abs + "','MY_LIB';\n")},
        {"", "", SLI_LOAD_SEARCH, "none", zt::logged("Load of shared library failed 'NULL','MY_LIB';\n")},
    };
    for (const Case& c : cases) {
        auto r = zt::run_in_child(
            [&] {
                zt::log_to_stderr();
                debug_level |= SLI_TRACE_BIT;
                void* h = sli_load(c.name.empty() ? nullptr : c.name.c_str(), "MY_LIB", c.flags);
                // A "?" would mean that something was loaded but is not the fixture.
                printf("%s", h ? (sli_symbol(h, "shlib_fixture_answer") ? "42" : "?") : "none");
            },
            env_with({"QHV=" + root.path(), c.value.empty() ? "MY_LIB" : "MY_LIB=" + c.value}));
        EXPECT_EQ(r.out, c.want_out) << c.name << " " << c.value;
        EXPECT_NE(r.err.find(c.want_err), std::string::npos) << c.name << " " << c.value << "\n" << r.err;
    }
}

TEST(Shlib, SymbolsAndVersionEntry) {
    zt::TempDir root;
    // All five files have the same content, so any difference in the version answers below comes
    // from the file names.
    for (const char* file : {FIXTURE, "libshlib_fixture6.2.so", "libfix.v.so", "icuuc40.dll", "lib6.1.dll"})
        root.write(std::string("shlib/") + file, fixture_bytes());
    const std::string dir = root.file("shlib");
    auto r = zt::run_in_child(
        [&] {
            zt::log_to_stderr();
            void* h = sli_load_plain("shlib_fixture");
            sli_load_plain("shlib_fixture6.2");
            sli_load_plain("fix.v");
            sli_load((dir + "/icuuc40.dll").c_str(), nullptr, SLI_LOAD_DIRECT);
            sli_load((dir + "/lib6.1.dll").c_str(), nullptr, SLI_LOAD_DIRECT);
            printf("%d", sli_symbol(h, "shlib_fixture_answer") != nullptr);
            printf("%d", sli_symbol(h, "nope") != nullptr);
            // These last two calls pass a null name and a null handle. Both must fail with a
            // message instead of crashing, even though the symbol asked for in the second exists
            // in the fixture.
            printf("%d", sli_function(h, nullptr) != nullptr);
            printf("%d|", sli_symbol(nullptr, "shlib_fixture_answer") != nullptr);
            // The path with a directory and the plain name lead to the same entry, 7. The copies
            // icuuc40.dll and lib6.1.dll answer 40 and 61. The last three give 0: a library never
            // loaded, a relative path although its base name is loaded, and a name of over a
            // thousand characters.
            const std::string names[] = {FIXTURE, dir + "/" + FIXTURE, "libshlib_fixture6.2.so", "libfix.v.so",
                                         "icuuc40.dll", "lib6.1.dll", "libother.so", "rel/" + std::string(FIXTURE),
                                         std::string(1030, 'x') + ".so"};
            for (const std::string& name : names) {
                auto version = reinterpret_cast<int (*)(void)>(sli_check_version(name.c_str()));
                printf("%d ", version ? version() : 0);
            }
            // Unloading null is accepted. The real handle goes last because the version functions
            // called above live in the loaded libraries.
            sli_unload(nullptr);
            sli_unload(h);
        },
        env_with({"QHV=" + root.path()}));
    EXPECT_EQ(r.out, "1000|7 7 7 1 40 61 0 0 0 ");
    // The error stream must match exactly, so the three failed lookups are the only things logged;
    // neither the versions not found nor the null unload leave a message.
    EXPECT_EQ(r.err, zt::logged("Load of symbol failed 'nope';\n") +
                         zt::logged("Load of function symbol failed 'NULL';\n") +
                         zt::logged("Load of symbol failed 'shlib_fixture_answer';\n"));
}

TEST(Shlib, PrependPath) {
    // With an empty or unset PATH no colon may follow the new directory, since an empty entry in
    // PATH means the current directory. The environment is given directly here because env_with
    // would bring its own PATH.
    struct Case {
        const char* old;  // NULL: unset
        const char* want;
    } cases[] = {{"/usr/bin", "/opt/z:/usr/bin"}, {"", "/opt/z"}, {nullptr, "/opt/z"}};
    for (const Case& c : cases) {
        auto r = zt::run_in_child(
            [] {
                sli_prepend_path("/opt/z");
                printf("%s", getenv("PATH"));
            },
            {c.old ? std::string("PATH=") + c.old : "PATH"});
        EXPECT_EQ(r.out, c.want);
    }
}

}  // namespace
