// The .Z compressor through its command line and file-list driver: round
// trips under every width and mode, the classic peer (ncompress) both ways,
// the results for unusable names, corrupt input and unsaving compressions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/compress/compress.h"
#include "platform/stream/stream.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// Text with the statistics of a log or source file, with some binary runs,
// changing its vocabulary as it goes so that the table gets cleared.
std::string mixed_text(size_t size, uint32_t seed) {
    // The standard fixes the output of mt19937, so a given size and seed give the same text on
    // every run.
    std::mt19937 rng(seed);
    static const char* words[] = {"select", "from", "where", "table", "index", "value", "error", "the",
                                  "and", "of", "commit", "row", "column", "driver", "session", "\n"};
    std::string s;
    // The last piece may run past the requested size; the extra room avoids a reallocation for it.
    s.reserve(size + 64);
    while (s.size() < size) {
        uint32_t r = rng();
        // One draw picks the kind of piece: one time in eleven each a number, a binary run or a
        // drifting word, otherwise a fixed word.
        switch (r % 11) {
        case 0: s += std::to_string(rng() % 100000); break;
        case 1:
            for (int i = 0; i < 12; ++i) s += (char)(rng() & 0xff);
            break;
        case 2:
            s += 'w';
            // The range moves on by 97 with every 65536 bytes: w0 to w299 in the first stretch,
            // w97 to w396 in the next. Old table entries slowly lose their use, which is what
            // makes clearing the table worthwhile.
            s += std::to_string((s.size() / 65536) * 97 + rng() % 300);
            break;
        default: s += words[r % 16]; break;
        }
        // Bits 8 and 9 of the draw are both zero one time in four, and then the line ends.
        s += (r & 0x300) ? ' ' : '\n';
    }
    s.resize(size);
    return s;
}

// Bytes without a pattern, which grow under compression, so tests that want them compressed pass
// -f.
std::string random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, 0);
    for (char& c : s) c = (char)(rng() & 0xff);
    return s;
}

// parse_compress_arguments, then process_compress_filelist.
int run(std::vector<std::string> args, compress_confirm_fn confirm = nullptr, std::string* message = nullptr) {
    // Takes the place of the program name, which the parser expects in argv[0].
    args.insert(args.begin(), "compress");
    std::vector<char*> argv;
    // The parser wants writable strings. The pointers stay good because args is not changed after
    // this loop.
    for (std::string& a : args) argv.push_back(a.data());
    // One place more than argv has, for the null pointer that ends the list of files.
    std::vector<char*> files(argv.size() + 1);
    int32_t flags = 0, actions = 0;
    char msg[COMPRESS_MESSAGE_SIZE];
    int r = parse_compress_arguments((int)argv.size(), argv.data(), files.data(), &flags, &actions, msg);
    if (message) *message = msg;
    // With bad arguments no file is touched, and the parser's result stands for the whole run.
    if (r != 0) return r;
    return process_compress_filelist(files.data(), actions, flags, confirm);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// ncompress's program; Debian's /usr/bin/uncompress belongs to gzip, so
// expanding runs "compress -d".
bool have_peer() { return access("/usr/bin/compress", X_OK) == 0; }

// One input for the round trip. Expanding is given no options, so width and mode must come from
// the header of the .Z file.
struct RoundTrip {
    const char* name;
    std::string data;
    std::vector<std::string> options;  // for compressing; expanding reads the header
};

TEST(Compress, RoundTripsUnderEveryWidthAndMode) {
    zt::TempDir dir;
    const std::string text = mixed_text(3 << 20, 1);
    // The one-byte and random inputs need -f, since their output is larger than they are and would
    // otherwise be dropped. The width is given once joined to -b and once as a separate argument.
    const RoundTrip cases[] = {
        {"one byte", "x", {"-f"}},
        {"repeats", std::string(1 << 20, 'a'), {}},
        {"text", text, {}},
        {"text 9 bits", text.substr(0, 400000), {"-b9"}},
        {"text 12 bits", text.substr(0, 400000), {"-b", "12"}},
        {"text no block mode", text.substr(0, 700000), {"-C"}},
        {"random forced", random_bytes(100000, 2), {"-f"}},
        {"small text", text.substr(0, 3000), {}},
        {"table sizes", text.substr(0, 40000), {}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("f");
        dir.write("f", c.data);
        std::vector<std::string> args = c.options;
        args.push_back(path);
        ASSERT_EQ(run(args), COMPRESS_OK);
        // A successful run replaces its input, and expanding does the same in the other direction.
        EXPECT_FALSE(exists(path));
        std::string z = zt::TempDir::read(path + ".Z");
        // The header is three bytes; this also guards the indexing below.
        ASSERT_GE(z.size(), 3u);
        // 0x1f 0x9d are the magic bytes of the .Z format.
        EXPECT_EQ((unsigned char)z[0], 0x1f);
        EXPECT_EQ((unsigned char)z[1], 0x9d);
        ASSERT_EQ(run({"-d", path + ".Z"}), COMPRESS_OK);
        EXPECT_FALSE(exists(path + ".Z"));
        // Compared inside EXPECT_TRUE so that a failure doesn't print megabytes of text.
        EXPECT_TRUE(zt::TempDir::read(path) == c.data);
        unlink(path.c_str());
    }
}

TEST(Compress, NoHeaderStreamsNeedTheSameOptionsBack) {
    zt::TempDir dir;
    const std::string text = mixed_text(200000, 3);
    dir.write("n", text);
    // Without a header nothing in the file tells its width, so the 13 has to be repeated when
    // expanding.
    ASSERT_EQ(run({"-n", "-b", "13", dir.file("n")}), COMPRESS_OK);
    std::string z = zt::TempDir::read(dir.file("n.Z"));
    ASSERT_FALSE(z.empty());
    // Codes are packed from the low bit up, so the stream opens with the first byte of the text
    // itself, and not with the magic.
    EXPECT_NE((unsigned char)z[0], 0x1f);
    ASSERT_EQ(run({"-d", "-n", "-b13", dir.file("n.Z")}), COMPRESS_OK);
    EXPECT_TRUE(zt::TempDir::read(dir.file("n")) == text);
    // Empty input: no header, no codes, and back to nothing.
    dir.write("e", "");
    ASSERT_EQ(run({"-n", dir.file("e")}), COMPRESS_OK);
    // Zero bytes out for zero in is not counted as unsaving, so no -f is needed. With a header the
    // same input is refused, see UnsavingCompressionKeepsTheInput.
    EXPECT_EQ(zt::TempDir::read(dir.file("e.Z")), "");
    ASSERT_EQ(run({"-d", "-n", dir.file("e.Z")}), COMPRESS_OK);
    EXPECT_TRUE(exists(dir.file("e")));
    // With a header expected, an empty file is not in the format.
    dir.write("z.Z", "");
    EXPECT_EQ(run({"-d", dir.file("z.Z")}), COMPRESS_E_FORMAT);
}

TEST(Compress, OutputThatCannotBeWrittenKeepsTheInput) {
    zt::TempDir dir;
    zt::LogCapture log;
    const std::string text = mixed_text(100000, 12);
    dir.write("o", text);
    ASSERT_EQ(mkdir(dir.file("o.Z").c_str(), 0700), 0);  // the output's name is taken by a directory
    // Forced, so nothing is asked about the existing name and the failure is that of opening the
    // output.
    EXPECT_EQ(run({"-f", dir.file("o")}), COMPRESS_E_OUTPUT);
    EXPECT_TRUE(log.has("o.Z. Skipping file\n")) << log.all();
    EXPECT_TRUE(zt::TempDir::read(dir.file("o")) == text);
    // A write error on standard output.
    zt::ChildResult c = zt::run_in_child([&] {
        // On Linux every write to /dev/full fails with ENOSPC, which is errno 28. The status 99
        // tells a failed redirection from a result of the compressor.
        if (!freopen("/dev/full", "wb", stdout)) _exit(99);
        zt::log_to_stderr();
        // _exit doesn't flush stdio, so the compressor has to write out its data and notice the
        // error before it returns.
        _exit(run({"-c", dir.file("o")}));
    });
    EXPECT_EQ(c.exit_code, COMPRESS_E_OUTPUT) << c.err;
    EXPECT_NE(c.err.find("Error in writing stdout. errno = 28"), std::string::npos) << c.err;
    EXPECT_TRUE(zt::TempDir::read(dir.file("o")) == text);
}

// The classic program and ours read each other's files, byte for byte.
TEST(Compress, ExpandsWithThePeerAndExpandsThePeers) {
    if (!have_peer()) GTEST_SKIP() << "ncompress (compress, uncompress) is not installed";
    zt::TempDir dir;
    const std::string text = mixed_text(4 << 20, 4);
    // ncompress cannot expand what it makes with -b9 or -C itself: those
    // files are only checked one way.
    struct Case {
        // An entry without the last field is checked both ways; false leaves out the half where
        // the peer makes the file.
        const char* name;
        std::string data;
        std::vector<std::string> options;
        bool peer_makes = true;
    } cases[] = {
        {"text", text, {}},
        {"text 9 bits", text.substr(0, 300000), {"-b9"}, false},
        {"text 12 bits", text.substr(0, 1 << 20), {"-b12"}},
        {"no block mode", text.substr(0, 1 << 20), {"-C"}, false},
        {"repeats", std::string(300000, 'z'), {}},
        {"random", random_bytes(200000, 5), {"-f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ours, expanded by compress -d.
        dir.write("ours", c.data);
        std::vector<std::string> args = c.options;
        args.push_back(dir.file("ours"));
        ASSERT_EQ(run(args), COMPRESS_OK);
        // With -c the peer writes to its standard output, where the data can be compared directly.
        zt::ChildResult u = zt::run_program({"/usr/bin/compress", "-d", "-c", dir.file("ours.Z")});
        EXPECT_EQ(u.exit_code, 0) << u.err;
        EXPECT_TRUE(u.out == c.data);
        // Removes our file, so the next case starts without an existing output.
        unlink(dir.file("ours.Z").c_str());
        if (!c.peer_makes) continue;
        // compress's, expanded by ours.
        dir.write("peer", c.data);
        // Forced, so that the random data is written even though it grows.
        std::vector<std::string> argv = {"/usr/bin/compress", "-f"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(dir.file("peer"));
        zt::ChildResult p = zt::run_program(argv);
        ASSERT_EQ(p.exit_code, 0) << p.err;
        // No options here either: the peer's header must be enough.
        ASSERT_EQ(run({"-d", dir.file("peer.Z")}), COMPRESS_OK);
        EXPECT_TRUE(zt::TempDir::read(dir.file("peer")) == c.data);
        unlink(dir.file("peer").c_str());
    }
}

TEST(Compress, NamesWithAndWithoutTheSuffix) {
    zt::TempDir dir;
    zt::LogCapture log;
    dir.write("a.Z", "keep me");
    // Refused by name alone; the content is not in the format, and it stays as it was.
    EXPECT_EQ(run({dir.file("a.Z")}), COMPRESS_E_HAS_SUFFIX);
    EXPECT_EQ(zt::TempDir::read(dir.file("a.Z")), "keep me");
    EXPECT_TRUE(log.has("a.Z already has .Z suffix -- no change\n"));

    const std::string text = mixed_text(50000, 6);
    dir.write("b", text);
    ASSERT_EQ(run({dir.file("b")}), COMPRESS_OK);
    // "b" names b.Z and writes b.
    ASSERT_EQ(run({"-d", dir.file("b")}), COMPRESS_OK);
    EXPECT_TRUE(zt::TempDir::read(dir.file("b")) == text);
    EXPECT_FALSE(exists(dir.file("b.Z")));
    // Surrounding double quotes are removed.
    std::string quoted = "\"";
    quoted += dir.file("b");
    quoted += '"';
    // The quotes belong to the argument, as when a caller passes a quoted name without a shell to
    // strip it.
    ASSERT_EQ(run({quoted}), COMPRESS_OK);
    EXPECT_TRUE(exists(dir.file("b.Z")));

    al_stream* in = nullptr;
    int64_t size = 0;
    // open_file hands over an open stream, which the caller closes, and the size of the file. The
    // size must exceed the three header bytes.
    ASSERT_EQ(open_file(dir.file("b.Z").c_str(), 0, &in, &size), COMPRESS_OK);
    EXPECT_GT(size, 3);
    sclose(in);
    // The driver adds a missing suffix itself, but open_file insists on it. There is no file b at
    // this point, so the name is judged before anything is opened. The size pointer may be null.
    EXPECT_EQ(open_file(dir.file("b").c_str(), 0, &in, nullptr), COMPRESS_E_NO_SUFFIX);
    EXPECT_EQ(run({"-d", dir.file("missing")}), COMPRESS_E_INPUT);
    // The message names the file that was looked for, with the suffix added.
    EXPECT_TRUE(log.has("missing.Z\n")) << log.all();
}

TEST(Compress, UnsavingCompressionKeepsTheInput) {
    zt::TempDir dir;
    // Ten bytes without repeats take ten codes of 9 bits, which is 90 bits or 12 bytes; with the
    // header that makes 15 against 10.
    const std::string ten = random_bytes(10, 7);
    dir.write("r", ten);
    EXPECT_EQ(run({dir.file("r")}), COMPRESS_E_NO_SAVINGS);
    // The larger output is removed again and the input stays.
    EXPECT_FALSE(exists(dir.file("r.Z")));
    EXPECT_EQ(zt::TempDir::read(dir.file("r")), ten);
    EXPECT_EQ(run({"-f", dir.file("r")}), COMPRESS_OK);
    EXPECT_FALSE(exists(dir.file("r")));
    EXPECT_GT(zt::TempDir::read(dir.file("r.Z")).size(), ten.size());

    // An empty file: the header alone is longer; forced, it expands to nothing.
    dir.write("e", "");
    EXPECT_EQ(run({dir.file("e")}), COMPRESS_E_NO_SAVINGS);
    EXPECT_TRUE(exists(dir.file("e")));
    EXPECT_FALSE(exists(dir.file("e.Z")));
    EXPECT_EQ(run({"-f", dir.file("e")}), COMPRESS_OK);
    // Just the header. Its third byte is 0x80 for block mode plus the width 16.
    EXPECT_EQ(zt::TempDir::read(dir.file("e.Z")), std::string("\x1f\x9d\x90", 3));
    EXPECT_EQ(run({"-d", dir.file("e.Z")}), COMPRESS_OK);
    EXPECT_TRUE(exists(dir.file("e")));
    EXPECT_EQ(zt::TempDir::read(dir.file("e")), "");
}

TEST(Compress, CorruptInputIsRefusedAndLeavesNoOutput) {
    zt::TempDir dir;
    zt::LogCapture log;
    // The magic of another format, so the first bytes already rule it out.
    dir.write("m.Z", "PK\x03\x04 not ours");
    EXPECT_EQ(run({"-d", dir.file("m.Z")}), COMPRESS_E_FORMAT);
    EXPECT_TRUE(log.has("m.Z: not in compressed format\n"));
    EXPECT_FALSE(exists(dir.file("m")));
    // One byte of the magic and then the end: too short for a header.
    dir.write("s.Z", "\x1f");
    EXPECT_EQ(run({"-d", dir.file("s.Z")}), COMPRESS_E_FORMAT);

    // Codes of 9 bits after the header of block mode and 16 bits.
    auto pack = [](std::vector<int> codes) {
        std::string s("\x1f\x9d\x90", 3);
        uint32_t acc = 0;
        int bits = 0;
        for (int c : codes) {
            // The new code goes above the bits still waiting, low bits first. 'a' is 0x61 and
            // leaves one bit over, so 'b', 0x62, is shifted by one and gives the byte 0xC4.
            acc |= (uint32_t)c << bits;
            for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) s += (char)(acc & 0xff);
        }
        // The last bits go out in a byte filled up with zeros.
        if (bits) s += (char)acc;
        return s;
    };
    // 259 is the string being defined: the previous one and its first byte.
    dir.write("g.Z", pack({'a', 'b', 257, 259}));
    // In block mode 256 is the clear code and the first string gets 257. 'a' and 'b' define 257 as
    // "ab"; reading 257 defines 258 as "ba"; 259 is then "ab" and its first byte, "aba". Together:
    // a, b, ab, aba.
    EXPECT_EQ(run({"-d", dir.file("g.Z")}), COMPRESS_OK);
    EXPECT_EQ(zt::TempDir::read(dir.file("g")), "abababa");
    // After 'a' and 'b' the highest usable code is 258, the string being defined, so 259 and 300
    // are both out of reach. The first code of a file must be a plain byte, which rules out 300
    // and also the clear code 256.
    const std::vector<std::vector<int>> bad = {{'a', 'b', 300}, {'a', 'b', 259}, {300}, {256}};
    for (const auto& codes : bad) {
        dir.write("c.Z", pack(codes));
        EXPECT_EQ(run({"-d", dir.file("c.Z")}), COMPRESS_E_CODE) << codes.size();
        // Some bytes were already decoded in the first two cases; the partial output must go and
        // the input must stay.
        EXPECT_FALSE(exists(dir.file("c")));
        EXPECT_TRUE(exists(dir.file("c.Z")));
    }
}

TEST(Compress, HeaderWidthIsTaken) {
    zt::TempDir dir;
    const std::string text = mixed_text(300000, 8);
    dir.write("w", text);
    ASSERT_EQ(run({"-b", "12", dir.file("w")}), COMPRESS_OK);
    // 0x80 for block mode and 12 for the width. Expanding below passes no -b, so 12 has to be read
    // from here.
    EXPECT_EQ((unsigned char)zt::TempDir::read(dir.file("w.Z"))[2], 0x8c);
    ASSERT_EQ(run({"-d", dir.file("w.Z")}), COMPRESS_OK);
    EXPECT_TRUE(zt::TempDir::read(dir.file("w")) == text);
}

// Stands for a user who declines; the question itself is ignored.
int answer_no(const char*) { return 'n'; }

TEST(Compress, ConfirmationLinksAndStatus) {
    zt::TempDir dir;
    const std::string text = mixed_text(20000, 9);
    dir.write("q", text);
    // There is no q.Z yet, and the answer 'n' still ends the run with this result. The input
    // survives, as the forced run on the next lines needs it.
    EXPECT_EQ(run({dir.file("q")}, answer_no), COMPRESS_E_NOT_OVERWRITTEN);
    EXPECT_FALSE(exists(dir.file("q.Z")));
    EXPECT_EQ(run({"-f", dir.file("q")}, answer_no), COMPRESS_OK);  // forced: not asked

    dir.write("l", text);
    // A second hard link to the same file. Compressing removes the input, which would leave the
    // other name with the old data, so such a file is refused.
    ASSERT_EQ(link(dir.file("l").c_str(), dir.file("l2").c_str()), 0);
    EXPECT_EQ(run({dir.file("l")}), COMPRESS_E_LINKS);
    EXPECT_FALSE(exists(dir.file("l.Z")));
    EXPECT_TRUE(exists(dir.file("l")));

    dir.write("p", text);
    ASSERT_EQ(chmod(dir.file("p").c_str(), 0640), 0);
    ASSERT_EQ(run({dir.file("p")}), COMPRESS_OK);
    struct stat st;
    ASSERT_EQ(stat(dir.file("p.Z").c_str(), &st), 0);
    // The output takes over the input's permissions instead of those the umask would give.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(CompressArguments, OptionsAndMessages) {
    // One argument list and what the parser makes of it. The flags hold the width in the low bits
    // and 0x80 for block mode, so 0x80 | 16 is the default. Widths outside 9 to 16 are moved to
    // the nearer end: 4 becomes 9, 40 becomes 16. -C takes 0x80 away. -V and -h end the parsing at
    // once, so the unknown -x after -V is no error and the name after -h is not listed.
    struct Case {
        std::vector<std::string> args;
        int result;
        int32_t flags;
        int32_t actions;
        const char* message;
        int files;
    } cases[] = {
        {{"a", "b"}, 0, 0x80 | 16, 0, "", 2},
        {{"-b12", "a"}, 0, 0x80 | 12, 0, "", 1},
        {{"-b", "12", "a"}, 0, 0x80 | 12, 0, "", 1},
        {{"-b4"}, 0, 0x80 | 9, 0, "", 0},
        {{"-b", "40"}, 0, 0x80 | 16, 0, "", 0},
        {{"-b"}, 1, 0x80 | 16, 0, "Missing maxbits\n", 0},
        {{"-x", "a"}, 1, 0x80 | 16, 0, "Unknown flag: 'x'; ", 0},
        {{"-Cfcnu", "a"}, 0, 16 | 0x40 | 0x400 | 0x200 | 0x100, 0, "", 1},
        {{"-D", "-q"}, 0, 0x80 | 16 | 0x800, 0, "", 0},
        {{"-d", "a"}, 0, 0x80 | 16, 1, "", 1},
        {{"-V", "-x"}, 0, 0x80 | 16, 2, "", 0},
        {{"-h", "a"}, 0, 0x80 | 16, 4, "", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "compress");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // Filled with a pointer that is not null, so the loop below ends in the right place only
        // if the parser wrote the terminator itself.
        std::vector<char*> files(argv.size() + 1, (char*)"unset");
        // Starts with all bits set: the parser must assign the flags and not merely add to what
        // was there.
        int32_t flags = -1, actions = 0;
        char msg[COMPRESS_MESSAGE_SIZE];
        EXPECT_EQ(parse_compress_arguments((int)argv.size(), argv.data(), files.data(), &flags, &actions, msg),
                  c.result) << args[1];
        EXPECT_EQ(flags, c.flags) << args[1];
        EXPECT_EQ(actions, c.actions) << args[1];
        EXPECT_STREQ(msg, c.message) << args[1];
        // After an error the file list is not looked at, as in run(), which returns before using
        // it.
        if (c.result == 0) {
            int n = 0;
            while (files[n]) ++n;
            EXPECT_EQ(n, c.files) << args[1];
        }
    }
}

// -D: the codes, width changes and the string table on the error stream;
// the files are left as they are.
TEST(Compress, DebugOutput) {
    zt::TempDir dir;
    const std::string text = mixed_text(20000, 11);
    dir.write("d", text);
    // Run in a child so that the error stream can be captured.
    zt::ChildResult c = zt::run_in_child([&] { _exit(run({"-D", dir.file("d")})); });
    EXPECT_EQ(c.exit_code, 0);
    // Codes start at 9 bits and grow once the table has outrun 511, which 20000 bytes of this text
    // bring about.
    EXPECT_NE(c.err.find("\nChange to 10 bits\n"), std::string::npos);
    // 257 is the first entry of the string table in block mode, since 256 is the clear code.
    EXPECT_NE(c.err.find("  257:   "), std::string::npos) << c.err.substr(0, 2000);
    EXPECT_NE(c.err.find(" chars in, "), std::string::npos);
    EXPECT_TRUE(exists(dir.file("d")));
    // With -D compression still writes its output but doesn't remove the input.
    ASSERT_TRUE(exists(dir.file("d.Z")));
    // Removed by hand, so that the last check shows what expanding with -D leaves behind.
    unlink(dir.file("d").c_str());
    c = zt::run_in_child([&] { _exit(run({"-D", "-d", dir.file("d.Z")})); });
    EXPECT_EQ(c.exit_code, 0);
    EXPECT_NE(c.err.find("\nChange to 10 bits\n"), std::string::npos);
    EXPECT_TRUE(exists(dir.file("d.Z")));
    EXPECT_FALSE(exists(dir.file("d")));  // no empty output left behind
}

// Standard input to standard output, both directions, in a child process.
TEST(Compress, StandardStreams) {
    const std::string text = mixed_text(100000, 10);
    zt::TempDir dir;
    dir.write("in", text);
    zt::ChildResult c = zt::run_in_child([&] {
        // Redirected in the child alone; the test program keeps its own streams.
        freopen(dir.file("in").c_str(), "rb", stdin);
        freopen(dir.file("out.Z").c_str(), "wb", stdout);
        // A null file list means standard input to standard output. The flags are the ones the
        // parser gives by default. As _exit flushes nothing, the function must have written out
        // all its data when it returns.
        _exit(process_compress_filelist(nullptr, 0, COMPRESS_BLOCK | 16, nullptr));
    });
    ASSERT_EQ(c.exit_code, 0) << c.err;
    c = zt::run_in_child([&] {
        freopen(dir.file("out.Z").c_str(), "rb", stdin);
        freopen(dir.file("back").c_str(), "wb", stdout);
        // The direction comes from the action, not from the flags.
        _exit(process_compress_filelist(nullptr, COMPRESS_ACT_DECOMPRESS, COMPRESS_BLOCK | 16, nullptr));
    });
    ASSERT_EQ(c.exit_code, 0) << c.err;
    EXPECT_TRUE(zt::TempDir::read(dir.file("back")) == text);
}

}  // namespace
