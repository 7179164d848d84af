// Opening local and logical names: alternatives tried in turn, a write
// refused for permission ending the search, the creation mode, sopen_local,
// the last explode path, explosions without opening, and the trace lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/last_error.h"
#include "platform/path/path.h"
#include "platform/res/debug_level.h"
#include "platform/stream/sopen.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Opens names that may list several alternatives separated by semicolons, and tells which one was
// taken from last_explode_path, the content and errno. These results are process-wide, so they are
// checked before another call can replace them. Changes of user and umask are made in a child
// process and end with it. keep_trace gets no context argument, which is why its lines collect in
// the global traces; the trace test sets the level and the hook back when it is done.
std::vector<std::string> traces;
void keep_trace(const char* line) { traces.push_back(line); }

std::string read_all(al_stream* s) {
    std::string r;
    // sgetc gives a negative value at the end, and c stays an int until that is tested, so a byte
    // of 0xFF is not taken for the end.
    for (int c; (c = sgetc(s)) >= 0;) r.push_back(static_cast<char>(c));
    return r;
}

TEST(OpenLocal, AlternativesAreTriedInTurn) {
    zt::TempDir d;
    d.write("two", "second");
    const std::string name = d.file("one") + ";" + d.file("two");
    al_stream* s = sopen(name.c_str(), "r", -1);
    ASSERT_NE(s, nullptr);
    // A size of -1 selects the default of 4096, while the explicit 16 further down is used as
    // given.
    EXPECT_EQ(s->buffer_size, 4096);
    EXPECT_EQ(read_all(s), "second");
    EXPECT_EQ(sclose(s), 0);
    EXPECT_EQ(last_explode_path(), d.file("two"));

    s = sopen_dflt(d.file("two").c_str(), "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sclose(s), 0);
    s = sopen(d.file("two").c_str(), "r", 16);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buffer_size, 16);
    EXPECT_EQ(sclose(s), 0);

    EXPECT_EQ(sopen((d.file("one") + ";" + d.file("three")).c_str(), "r", -1), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(al_last_error, ENOENT);
    // When no alternative opens, the path kept is the whole list and not the last name tried.
    EXPECT_EQ(last_explode_path(), d.file("one") + ";" + d.file("three"));
    // The file exists, so EINVAL can only come from the unknown mode letter.
    EXPECT_EQ(sopen(d.file("two").c_str(), "q", -1), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(OpenLocal, PermissionFailureOfAWriteEndsTheSearch) {
    zt::TempDir d;
    d.write("ro/keep", "");
    d.write("rw/keep", "");
    // The unprivileged user must be able to pass through the parent directory. After that ro
    // refuses new files and rw would accept one, so a search that went on would leave rw/f behind.
    chmod(d.path().c_str(), 0755);
    chmod(d.file("ro").c_str(), 0555);
    chmod(d.file("rw").c_str(), 0777);
    const std::string name = d.file("ro/f") + ";" + d.file("rw/f");
    // The group is given up before the user, because after setuid the process may no longer change
    // its group. Exit code 3 marks a failed switch and shows up in the check of the exit code.
    zt::ChildResult r = zt::run_in_child([&] {
        // Root passes every permission check: run as nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        al_stream* w = sopen(name.c_str(), "w", -1);
        printf("%d %d %s|", w != nullptr, errno, last_explode_path());
        al_stream* a = sopen(name.c_str(), "r+", -1);  // not a 'w' mode: goes on (and finds nothing)
        printf("%d %d", a != nullptr, errno);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The "w" open stops at ro/f with errno 13, EACCES. The "r+" open creates nothing, tries both
    // names and ends with errno 2, ENOENT.
    EXPECT_EQ(r.out, "0 13 " + d.file("ro/f") + "|0 2");
    EXPECT_NE(access(d.file("rw/f").c_str(), F_OK), 0);
}

TEST(OpenLocal, CreatedFilesFollowTheUmask) {
    zt::TempDir d;
    for (mode_t mask : {022, 077}) {
        std::string path = d.file("m" + std::to_string(mask));
        zt::ChildResult r = zt::run_in_child([&] {
            umask(mask);
            al_stream* s = sopen(path.c_str(), "w", -1);
            if (s) sclose(s);
        });
        EXPECT_EQ(r.exit_code, 0);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // For mask 022 this is 0644 and for 077 it is 0600, so the file is asked for with 0666 and
        // the umask does the rest.
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    }
}

TEST(OpenLocal, SopenLocalTakesTheNameAsItStands) {
    zt::TempDir d;
    // Each name holds something that sopen would interpret: a list separator, a host mark, a
    // variable and an option in braces.
    for (std::string rel : {"a;b", "pc1!x", "${HOME}", "{nolog}y"}) {
        d.write(rel, "plain " + rel);
        al_stream* s = sopen_local(d.file(rel).c_str(), "r", -1);
        ASSERT_NE(s, nullptr) << rel;
        EXPECT_FALSE(s->flags & AL_S_REMOTE);
        EXPECT_EQ(read_all(s), "plain " + rel);
        EXPECT_EQ(sclose(s), 0);
        EXPECT_EQ(last_explode_path(), d.file(rel));
    }
    // The same names through sopen are logical: a remote name, alternatives.
    EXPECT_EQ(sopen(d.file("pc1!x").c_str(), "r", -1), nullptr);
    // The file named "a;b" exists, but sopen splits the name at the semicolon and finds neither
    // half.
    EXPECT_EQ(sopen(d.file("a;b").c_str(), "r", -1), nullptr);
    al_stream* w = sopen_local(d.file("new").c_str(), "w", -1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(sputs("made", w), 4);
    EXPECT_EQ(sclose(w), 0);
    EXPECT_EQ(zt::TempDir::read(d.file("new")), "made");
    EXPECT_EQ(sopen_local(d.file("none/x").c_str(), "r", -1), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(OpenLocal, ExplodingWithoutOpening) {
    zt::TempDir d;
    d.write("two", "12");
    const std::string name = d.file("one") + ";" + d.file("two");
    // Exploding alone does not look at the disk: the first alternative is taken although that file
    // does not exist. The stat below does look, and moves on to the second.
    EXPECT_EQ(get_explode_fname(name.c_str()), 1);
    EXPECT_EQ(last_explode_path(), d.file("one"));
    struct stat st;
    EXPECT_EQ(stream_stat_with_explode(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2);
    EXPECT_EQ(last_explode_path(), d.file("two"));
    EXPECT_EQ(stream_stat_with_explode(d.file("one").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(last_explode_path(), d.file("one"));
    char buf[5];
    // Five bytes hold four characters and the terminating null, so a longer path is cut instead of
    // overrunning the buffer.
    get_last_explode_path(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), d.file("one").substr(0, 4));
}

TEST(OpenTrace, LevelsHookAndErrno) {
    zt::TempDir d;
    d.write("f", "x");
    strm_set_trace_hook(keep_trace);
    traces.clear();
    debug_level = 0;
    al_stream* s = sopen(d.file("f").c_str(), "r", -1);
    sclose(s);
    EXPECT_TRUE(traces.empty());

    debug_level = STRM_TRACE_OPENS;
    s = sopen(d.file("f").c_str(), "rb", -1);
    sclose(s);
    // The mode is padded to three characters, "rb " here and "r  " below. Comparing the whole
    // vector also shows that closing adds no line at this level.
    EXPECT_EQ(traces, std::vector<std::string>{"open (\"rb \")  " + d.file("f") + "\n"});

    debug_level = STRM_TRACE_STEPS;
    traces.clear();
    errno = 0;
    EXPECT_EQ(sopen(d.file("g").c_str(), "r", -1), nullptr);
    // This level writes other lines as well, so the two wanted ones are searched for. The sopen
    // line goes on with a hexadecimal value that varies, so only its start is compared.
    bool open_line = false, sopen_line = false;
    for (const std::string& t : traces) {
        open_line = open_line || t == "open(" + d.file("g") + ",\"r  \"), fd -1 errno 2\n";
        sopen_line = sopen_line || t.rfind("sopen(" + d.file("g") + ", \"r  \") 0x", 0) == 0;
    }
    EXPECT_TRUE(open_line);
    EXPECT_TRUE(sopen_line);

    // Long lines are cut; errno stays and becomes the last error.
    traces.clear();
    errno = EEXIST;
    // Clearing the last error first shows that strm_trace itself copies errno into it.
    al_last_error = 0;
    strm_trace(STRM_TRACE_STEPS, "%s", std::string(3000, 'z').c_str());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(al_last_error, EEXIST);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].size(), 2047u);
    // debug_level holds only the steps bit here, so a line that asks for both bits is dropped and
    // the count stays at 1.
    strm_trace(STRM_TRACE_STEPS | STRM_TRACE_OPENS, "both bits needed");
    EXPECT_EQ(traces.size(), 1u);
    debug_level = 0;
    strm_set_trace_hook(nullptr);
}

}  // namespace
