// Diagnostics: the memory log's place and layout, m_help by flags, the line
// hooks, memory errors (which end the process) and the fatal paths.
#include "platform/mem/mem_diag.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mem_test_util.h"
#include "platform/os/fatal.h"
#include "platform/res/debug_level.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Checks the diagnostics from outside: the scenario runs in a child process, and the parent then
// examines its exit code, its output and its memory log. A child is needed because memory errors
// end the process and because the log's place depends on the environment; MemInfo alone runs in
// the test process. Children started through in_child() print the log's path as their first line,
// log_of() uses that line to read the file, and whatever the body prints comes after it. Bodies
// that are expected to die finish with _exit(0), so exit code 1 shows that the allocator stopped
// them.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Splits at newlines and drops them. Empty lines are kept, which the check of the dump's end
// relies on, and text after the last newline is left out.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// Runs body in a child that prints the memory log's path first; returns the
// child's result and the log's content.
std::string log_of(const zt::ChildResult& r) {
    // The path is the first line only; a body may print more after it.
    std::string path = r.out.substr(0, r.out.find('\n'));
    return zt::TempDir::read(path);
}

// al_fatal's messages, one a line on the error stream.
int fatal_to_stderr(const char*, int, const char* message) {
    fprintf(stderr, "%s\n", message);
    return 0;
}

// The callback sends fatal messages to the error stream, where the parent can read them. In the
// environment list, an entry with "=" sets a variable and a bare name removes it, so QHV cannot
// influence the log's place here.
zt::ChildResult in_child(const std::string& log_dir, const std::function<void()>& body) {
    return zt::run_in_child(
        [&] {
            al_set_fatal_callback(fatal_to_stderr);
            printf("%s\n", mal_memlog_path());
            // Flushed before the body runs, because a body may leave through _exit(), which does
            // not write out stdio buffers.
            fflush(stdout);
            body();
        },
        {"QHV_LOG=" + log_dir, "QHV"});
}

}  // namespace

TEST(MemDiag, LogPath) {
    zt::TempDir dir;
    zt::ChildResult r = in_child(dir.path(), [] {});
    std::string expect = dir.path() + "/UNKNOWN.";
    // rfind() with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind(expect, 0), 0u) << r.out;
    EXPECT_TRUE(has(r.out, ".mlog\n")) << r.out;

    // A log directory that does not exist: the current directory.
    zt::ChildResult cwd = zt::run_in_child(
        [&] {
            if (chdir(dir.path().c_str()) != 0) _exit(2);
            printf("%s\n", mal_memlog_path());
        },
        {"QHV_LOG=" + dir.file("missing")});
    EXPECT_EQ(cwd.out.rfind(dir.path() + "/UNKNOWN.", 0), 0u) << cwd.out;

    // No QHV_LOG: $QHV/log.
    mkdir(dir.file("log").c_str(), 0770);
    // The log subdirectory has to exist by now, since a missing log directory makes the path fall
    // back to the current directory.
    zt::ChildResult qhv =
        zt::run_in_child([&] { printf("%s\n", mal_memlog_path()); }, {"QHV_LOG", "QHV=" + dir.path()});
    EXPECT_EQ(qhv.out.rfind(dir.path() + "/log/UNKNOWN.", 0), 0u) << qhv.out;
}

TEST(MemDiag, HelpWithFlags0ShowsOnlyHeadingsAndDetails) {
    zt::TempDir dir;
    zt::ChildResult r = in_child(dir.path(), [] {
        mt::Id a(0, "diag id");
        a.tracked(100);
        m_help(0, "caller.c", 17, "event %d", 5);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string log = log_of(r);
    std::vector<std::string> lines = lines_of(log);
    // An ASSERT, because the checks below index lines from both ends.
    ASSERT_GT(lines.size(), 6u) << log;
    EXPECT_EQ(lines[0].rfind("UNKNOWN ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), ':');
    EXPECT_EQ(lines[1].rfind("*** m_help called from 'UNKNOWN' with flags 0000, sbrk mem ", 0), 0u)
        << lines[1];
    EXPECT_TRUE(has(lines[1], " (curr VM ") && has(lines[1], " first VM ")) << lines[1];
    EXPECT_EQ(lines[2], "*** m_help start: caller.c                      :17    Event: event 5");
    EXPECT_EQ(lines[3], "Native mallinfo ");
    EXPECT_EQ(lines[4].rfind("  private use:         ", 0), 0u);
    EXPECT_EQ(lines[5].rfind("Details of group:   0 [base (without free)", 0), 0u) << lines[5];
    EXPECT_TRUE(has(log, "Details of group:   0 [base (with free)"));
    EXPECT_TRUE(has(log, "] Blocksize:    32768 : curr:"));
    EXPECT_TRUE(has(log, "  Color Details for id 0 (base (with free))\n"));
    EXPECT_TRUE(has(log,
                    "                      : allocated memory             [n-free/w-free] : "
                    "peak usage         [realloc]\n"));
    // The test id: one tracked block of 128 bytes in category 0.
    EXPECT_TRUE(has(log, "[diag id                                    ]")) << log;
    // The 100-byte request is rounded to 104, and the 24-byte header makes it 128; the row shows
    // both. The counts are no untracked block and one tracked.
    EXPECT_TRUE(has(log,
                    "   general              |     0K (      128/      104) [     0/     1] |     0K "
                    "(      128) [     0]\n"))
        << log;
    EXPECT_EQ(lines[lines.size() - 3],
              "*** m_help end:   caller.c                      :17    Event event 5");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines[lines.size() - 1], "");
    // These headings belong to the parts that the flag bits switch on, so flags 0 must show none
    // of them.
    for (const char* absent : {"total ", "used_list", "free_list", "Block info", "Used memory", "Free memory",
                               "Gap analysis", "Global free blocks"})
        EXPECT_FALSE(has(log, absent)) << absent;

    struct stat st;
    ASSERT_EQ(stat(r.out.substr(0, r.out.find('\n')).c_str(), &st), 0);
    // Mask 0117 covers execute for the owner and the group and every permission for others.
    EXPECT_EQ(st.st_mode & 0117, 0u) << "no world access, not executable";
}

TEST(MemDiag, HelpShowsFreeBlocksOnlyWithFlag2AndKeepsPreviousFigures) {
    zt::TempDir dir;
    zt::ChildResult r = in_child(dir.path(), [] {
        mt::Id a(0, "freeing");
        void* p = a.tracked(300);
        // Keeps p from being the last carved block, so that freeing it leaves an entry on the free
        // list for the dump to show.
        a.tracked(8);
        mal_free(p);
        // The first dump asks for everything except bit 2 and the second for bit 2 alone, so the
        // free list may appear only in the second.
        m_help(1 | 4 | 8, "f", 1, "first");
        m_help(2, "f", 2, "second");
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string log = log_of(r);
    size_t second = log.find("*** m_help start: f                             :2");
    ASSERT_NE(second, std::string::npos) << log;
    std::string one = log.substr(0, second), two = log.substr(second);
    EXPECT_FALSE(has(one, "Free memory for group"));
    EXPECT_TRUE(has(two, " Free memory for group"));
    EXPECT_TRUE(has(two, "free_list (") && has(two, "free_base ("));
    EXPECT_TRUE(has(one, "  used_list (") && has(one, " Used memory for group") && has(one, "\nused ("));
    EXPECT_TRUE(has(one, "\ntotal ") && has(one, " Block info for group") &&
                has(one, "Gap analysis: Sorted"));
    EXPECT_TRUE(has(one, "   >>>GAP Total: "));
    // The freed block is 300 rounded up to 304, plus a 24-byte header: 328.
    EXPECT_TRUE(has(two, "free (") && has(two, ":     328:       0K) adrs (")) << two;

    // "curr: X tot: Y free: Z" of the first dump reappear as "prev:" in the second.
    auto figures = [](const std::string& dump, const char* marker) {
        // The search starts at the test id's own entry, because the groups before it print figures
        // with the same markers.
        size_t at = dump.find("[freeing");
        size_t f = dump.find(marker, at);
        // 39 characters: three numbers nine wide with two six-character labels between them.
        return dump.substr(f + strlen(marker), 9 + 6 + 9 + 6 + 9);
    };
    EXPECT_EQ(figures(one, " : curr:"), figures(two, " prev:"));
}

TEST(MemDiag, LineHooksGetEveryLine) {
    zt::TempDir dir;
    zt::ChildResult r = in_child(dir.path(), [] {
        // Static, because only a lambda without captures converts to a plain function pointer, and
        // such a lambda can still reach a static variable.
        static std::vector<std::string> got;
        mal_help_hook_fn hook = [](const char* line) { got.push_back(line); };
        EXPECT_EQ(mal_set_help_hook(hook), nullptr);
        EXPECT_EQ(mal_set_help_hook2(hook), nullptr);  // the same hook is called once
        m_help(0, "h", 3, "hooked");
        size_t n = got.size();
        mal_set_help_hook2(nullptr);
        // The second dump runs with one hook only. If the first had called the doubled hook twice
        // per line, its count would be twice this one.
        m_help(0, "h", 3, "hooked");
        printf("%zu %zu %s", n, got.size() - n, got.back().c_str());
    });
    // Skips the path line that in_child() prints.
    std::string out = r.out.substr(r.out.find('\n') + 1);
    unsigned first = 0, second = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%u %u", &first, &second), 2) << out;
    EXPECT_GT(first, 8u);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(has(out, "\n")) << "the last line is the empty one";
}

// Bad blocks given to mal_free or mal_realloc end the process with exit
// code 1 after writing the error and a dump to the memory log.
TEST(MemDiag, BadBlocksEndTheProcess) {
    // Each case hands over a bad pointer or breaks a link. The pointers into foreign memory lie 32
    // bytes in, so the 24 bytes where a header would be are still inside that memory and can be
    // read.
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {
        {"misaligned", [] { mal_free(static_cast<char*>(mal_alloc(16, MAL_DEFAULT | MAL_TRACKED)) + 4); }},
        {"foreign heap", [] { mal_free(static_cast<char*>(malloc(64)) + 32); }},
        {"foreign stack",
         [] {
             uint64_t fake[8] = {};
             mal_free(&fake[4]);
         }},
        {"double free",
         [] {
             void* p = mal_alloc(40, MAL_DEFAULT | MAL_TRACKED);
             // This second block keeps p from going back to the carve area, so the second free
             // meets a block that is on the free list.
             mal_alloc(8, MAL_DEFAULT | MAL_TRACKED);
             mal_free(p);
             mal_free(p);
         }},
        {"realloc of freed",
         [] {
             void* p = mal_alloc(40, MAL_DEFAULT | MAL_TRACKED);
             // As in the double free, p has to stay on the free list for the realloc to find it
             // there.
             mal_alloc(8, MAL_DEFAULT | MAL_TRACKED);
             mal_free(p);
             mal_realloc(p, 100);
         }},
        {"broken neighbour",
         [] {
             void* p = mal_alloc(40, MAL_DEFAULT | MAL_TRACKED);
             void* q = mal_alloc(40, MAL_DEFAULT | MAL_TRACKED);
             // q is the newer block, so its next led to p. The header of p itself is intact, and
             // the damage shows only when the link from its neighbour is checked.
             mt::header(q)->next = nullptr;
             mal_free(p);
         }},
    };
    for (const Case& c : cases) {
        zt::TempDir dir;
        zt::ChildResult r = in_child(dir.path(), [&] {
            c.run();
            // Reached only if the bad block went unnoticed; the exit code is then 0 and the check
            // below fails.
            _exit(0);
        });
        EXPECT_EQ(r.exit_code, 1) << c.name << r.err;
        EXPECT_TRUE(has(r.err, "Memory error - more information is in file \"" + dir.path() + "/UNKNOWN."))
            << c.name << r.err;
        std::string log = log_of(r);
        EXPECT_TRUE(has(log, " ERROR:bad memory 0x")) << c.name << log;
        EXPECT_TRUE(has(log, "Event: called from overleap_m_help")) << c.name;
    }
}

// A damaged header stops the dump's walk of its list with a line that says
// where; the dump and the report of the bad block end normally.
TEST(MemDiag, DumpOfADamagedHeapEndsAndSaysWhere) {
    // When freed is set, mal_free() finds the damage, reports an error and ends the child with
    // code 1. In the other cases m_help() meets the damage during a dump that was simply asked
    // for, so there is no error line and the child ends with 0.
    struct Case {
        const char* name;
        bool freed;  // the damage is found by mal_free, which ends the process
        void (*run)();
    } cases[] = {
        {"16 bytes past a block, then its free",
         true,
         [] {
             char* p = static_cast<char*>(mal_alloc(16, MAL_DEFAULT | MAL_TRACKED));
             mal_alloc(16, MAL_DEFAULT | MAL_TRACKED);
             volatile char* v = p;  // past the checks of sanitizer builds
             // The block holds 16 bytes and the loop writes 32, so the last 16 land in the header
             // of the next block, which is 24 bytes long. The header of p stays whole.
             for (int i = 0; i < 32; ++i) v[i] = 'A';
             mal_free(p);
         }},
        {"a used block's next into nowhere",
         false,
         [] {
             mt::Id a;
             a.tracked(16);
             // The damaged block is the middle one of three, so the walk passes a good block
             // before it meets the bad link.
             mt::header(a.tracked(16))->next = reinterpret_cast<mal_block_header*>(0x7000);
             a.tracked(16);
             // Flags 15 turn on the parts for bits 1, 2, 4 and 8 together, so the dump walks the
             // used list, the free list and the chunks.
             m_help(15, "damage.c", 1, "used");
         }},
        {"a free list that loops",
         false,
         [] {
             mt::Id a;
             void* p = a.tracked(40);
             a.tracked(8);
             mal_free(p);
             // The only free block now points to itself. A walk that waited for a null next would
             // never end.
             mt::header(p)->next = mt::header(p);
             m_help(15, "damage.c", 2, "free");
         }},
        {"a chunk chain that loops",
         false,
         [] {
             mt::Id a(1024);
             a.tracked(100);
             // The same kind of loop one level up, in the list of chunks.
             a.g()->chunks->next = a.g()->chunks;
             m_help(15, "damage.c", 3, "chunks");
             a.g()->chunks->next = nullptr;  // the id is deleted whole
         }},
    };
    for (const Case& c : cases) {
        zt::TempDir dir;
        zt::ChildResult r = in_child(dir.path(), [&] {
            c.run();
            _exit(0);
        });
        // No signal means that the walk did not follow the bad pointer into a crash.
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.exit_code, c.freed ? 1 : 0) << c.name << r.err;
        std::string log = log_of(r);
        EXPECT_EQ(has(log, " ERROR:bad memory 0x"), c.freed) << c.name << log;
        EXPECT_TRUE(has(log, "   >>>bad header (0x")) << c.name << log;
        EXPECT_TRUE(has(log, "): the rest of this list is not shown\n")) << c.name;
        // The end line shows that only the damaged list was cut short and the dump went on to its
        // finish.
        EXPECT_TRUE(has(log, "*** m_help end:   ")) << c.name << log;
    }
}

TEST(MemDiag, FatalPaths) {
    struct Case {
        const char* message;
        void (*run)();
    } cases[] = {
        {"mal_own_sbrk called with parameter '0' or NULL",
         [] {
             size_t got;
             mal_own_sbrk(0, &got);
         }},
        {"Negative memory allocation", [] { mal_carve(&mal_default_pool, -8); }},
    };
    for (const Case& c : cases) {
        // Started without in_child(), because the message is looked for on the error stream and no
        // log is read. The callback therefore has to be set here.
        zt::ChildResult r = zt::run_in_child([&] {
            al_set_fatal_callback(fatal_to_stderr);
            c.run();
            _exit(0);
        });
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
}

TEST(MemDiag, ResetDumpsWhenDebugLevelAsks) {
    zt::TempDir dir;
    zt::ChildResult r = in_child(dir.path(), [] {
        mt::Id a;
        // The top bit of debug_level makes mal_reset_id() write a dump once the reset is done.
        debug_level |= 0x80000000u;
        mal_reset_id(a.id);
        printf("%d\n", a.id);
    });
    std::string log = log_of(r);
    // The child's second line is the id it was given. Its newline is removed so that the number
    // can go into the expected event text.
    std::string id = r.out.substr(r.out.find('\n') + 1);
    id.pop_back();
    EXPECT_TRUE(has(log, "Event: mal_reset_id: After resetting id " + id + "\n")) << log;
    EXPECT_TRUE(has(log, "with flags 0011,")) << log;
    EXPECT_TRUE(has(log, "Block info for group"));
}

TEST(MemDiag, MemInfo) {
    mt::Id a;
    a.tracked(1000);
    size_t peak = 0, grown = 0, priv = 0;
    mal_mem_info(&peak, &grown, &priv);
    // The sizes depend on the machine and on the tests run before in this process, so the check is
    // only that they are above zero.
    EXPECT_GT(peak, 0u);
    EXPECT_GT(priv, 0u);
}
