// Buffered streams over callbacks: open modes, flushing with writers that
// write short or fail, block reads, mode switches, seeking, skipping.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_file.h"
#include "platform/host/last_error.h"
#include "platform/stream/stream.h"

using st::FakeFile;
using st::Writer;

namespace {

// One row of the mode table. For a mode with known = false the two flag fields are never compared,
// because the loop moves on as soon as stream_create has returned null.
struct ModeCase {
    const char* mode;
    bool known;
    int32_t stream_flags;
    int32_t open_flags;
};

// The letters are matched in order, not as a set: "rb+" opens while "r+b" does not, and a trailing
// blank as in "rb+ " is enough to refuse. The empty mode is a known one that opens neither
// direction. In the stream flags "r" gives 1, "w" gives 2 and a plus gives both, 3.
TEST(StreamModes, TableIsMatchedExactly) {
    const ModeCase cases[] = {
        {"r", true, 0x001, 0x404},   {"w", true, 0x002, 0x701},   {"a+", true, 0x003, 0x50a},
        {"rb+", true, 0x003, 0x402}, {"xt+", true, 0x103, 0xb12}, {"wt", true, 0x102, 0xb01},
        {"", true, 0, 0},            {"r+b", false, 0, 0},        {"R", false, 0, 0},
        {"rw", false, 0, 0},         {"rb+ ", false, 0, 0},       {"wbx+", false, 0, 0},
    };
    for (const ModeCase& c : cases) {
        FakeFile f;
        // Starts at -1 so that the row for "" proves something: its expected 0 must have been
        // stored by stream_create.
        int32_t open_flags = -1;
        // A buffer size of -1 asks for the default, which the check below expects to be 4096.
        al_stream* s = stream_create(-1, reinterpret_cast<intptr_t>(&f), c.mode, 0, st::fake_read,
                                     st::fake_write, st::fake_seek, st::fake_close, &open_flags);
        ASSERT_EQ(s != nullptr, c.known) << c.mode;
        if (!s) continue;
        EXPECT_EQ(s->flags, c.stream_flags) << c.mode;
        EXPECT_EQ(open_flags, c.open_flags) << c.mode;
        EXPECT_EQ(s->buffer_size, 4096);
        EXPECT_EQ(sclose(s), 0);
    }
}

// Uses one stream open for nothing and one open for reading only, both on the same fake file.
TEST(StreamModes, WrongDirectionIsBadDescriptor) {
    FakeFile f;
    f.data = "abc";
    al_stream* none = st::open_fake(f, 16, "");
    al_stream* ro = st::open_fake(f, 16, "r");
    char buf[4];
    // The braces evaluate the calls from left to right before the loop runs. The loop therefore
    // sees each call's own result, but the error flag only as it stands after the last call on
    // that stream.
    struct { al_stream* s; int result; } calls[] = {
        {none, static_cast<int>(sread(none, buf, 3))}, {none, static_cast<int>(swrite(none, "x", 1))},
        {none, sgetc(none)},                           {none, sputc(none, 'x')},
        {ro, static_cast<int>(swrite(ro, "x", 1))},    {ro, sflush(ro)},
        {ro, sputc(ro, 'x')},                          {ro, sputc(ro, 'y')},
    };
    for (auto& c : calls) {
        EXPECT_EQ(c.result, -1);
        EXPECT_TRUE(c.s->flags & AL_S_ERR);
    }
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(al_last_error, EBADF);
    EXPECT_EQ(ro->write_room, 0);  // failed puts leave the counter sane
    // The refused writes moved nothing and the raised error flag does not block reading, so the
    // first byte still comes.
    EXPECT_EQ(sgetc(ro), 'a');
    EXPECT_EQ(sclose(none), 0);
    EXPECT_EQ(sclose(ro), 0);
}

// A stream that did not come from stream_create gets -1, and so does null. For a real stream, a
// close callback that returns 5 is reported as -1, not as 5, and is called once.
TEST(StreamClose, ReportsStreamsNotInTheList) {
    al_stream stray{};
    EXPECT_EQ(sclose(&stray), -1);
    EXPECT_EQ(sclose(nullptr), -1);
    FakeFile f;
    f.close_result = 5;
    EXPECT_EQ(sclose(st::open_fake(f, 16, "w")), -1);
    EXPECT_EQ(f.closes, 1);
}

// Everything written through sputc, swrite and sputs arrives whole and in
// order, also when the writer takes one byte per call.
TEST(StreamFlush, ShortWritesStillDeliverEverything) {
    for (Writer w : {Writer::normal, Writer::one_byte}) {
        // Unbuffered, a buffer far smaller than the text, and one that holds a good part of it.
        for (int32_t size : {0, 7, 4096}) {
            FakeFile f;
            f.writer = w;
            al_stream* s = st::open_fake(f, size, "w");
            std::string expect = st::pattern(10000);
            // sputc returns the byte as an unsigned value, which keeps it apart from the -1 of a
            // failure, so the expected char is converted too.
            for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(sputc(s, expect[i]), static_cast<unsigned char>(expect[i]));
            ASSERT_EQ(swrite(s, expect.data() + 5000, 4990), 4990);
            // The text has 10000 bytes, so 10 remain from offset 9990 up to the terminating null
            // that sputs stops at. Together 5000 + 4990 + 10 bytes went through the three calls.
            ASSERT_EQ(sputs(expect.c_str() + 9990, s), 10);
            EXPECT_EQ(sflush(s), 0);
            EXPECT_EQ(f.data, expect) << "size " << size;
            EXPECT_FALSE(s->flags & AL_S_ERR);
            EXPECT_EQ(sclose(s), 0);
        }
    }
}

// A writer that fails or makes no progress: every operation that had to write
// reports -1, nothing stale is written later, and the stream goes on working
// once the writer does.
TEST(StreamFlush, FailedWritesAreReportedAndLeaveAnEmptyBuffer) {
    enum Op { flush_pending, putc_past_buffer, write_large, close_pending, unbuffered_write };
    for (Writer w : {Writer::fail, Writer::no_progress}) {
        for (Op op : {flush_pending, putc_past_buffer, write_large, close_pending, unbuffered_write}) {
            FakeFile f;
            f.writer = w;
            // With 16 bytes of room each operation reaches the writer in its own way; only the
            // unbuffered case has to write at once for 10 bytes.
            al_stream* s = st::open_fake(f, op == unbuffered_write ? 0 : 16, "w");
            std::string text = st::pattern(40);
            int r = 0;
            switch (op) {
            case flush_pending:
                ASSERT_EQ(swrite(s, text.data(), 10), 10);
                r = sflush(s);
                break;
            case putc_past_buffer:
                // Sixteen puts fill the buffer without a write. The seventeenth has to empty it
                // first and is the one that returns -1.
                for (int i = 0; i < 17 && r >= 0; ++i) r = sputc(s, text[i]);
                break;
            case write_large: r = swrite(s, text.data(), 40); break;
            case close_pending:
                ASSERT_EQ(swrite(s, text.data(), 10), 10);
                EXPECT_EQ(sclose(s), -1);
                // sclose ends the stream even though it reports the failure, so the checks after
                // the switch must not touch s.
                continue;
            case unbuffered_write: r = swrite(s, text.data(), 10); break;
            }
            EXPECT_EQ(r, -1) << int(w) << " op " << op;
            EXPECT_TRUE(s->flags & AL_S_ERR);
            f.writer = Writer::normal;
            // The failed bytes must be gone by now: had they stayed in the buffer, they would come
            // out ahead of "xyz" in this flush. The error flag is not cleared first, so it must
            // not stop the write either.
            ASSERT_EQ(swrite(s, "xyz", 3), 3);
            EXPECT_EQ(sflush(s), 0);
            EXPECT_EQ(f.data, "xyz") << int(w) << " op " << op;
            EXPECT_EQ(sclose(s), 0);
        }
    }
}

// A stream whose transport writes two blocks in one go: a block past the
// buffer's room goes out behind the buffered bytes in one call, a block
// that fits stays buffered, and a failure leaves an empty buffer.
TEST(StreamPairWrite, ABlockPastTheRoomGoesOutBehindTheBufferedBytes) {
    FakeFile f;
    al_stream* s = st::open_fake(f, 16, "w");
    // stream_create takes no pair callback, so it is set on the open stream before the first
    // write.
    s->write_pair = st::fake_write_pair;
    const std::string big = st::pattern(100);
    ASSERT_EQ(swrite(s, "abcd", 4), 4);
    // Four bytes are pending, which leaves room for 12. The 100 do not fit, so both blocks go out
    // as the pair {4, 100} and the plain writer is not called.
    ASSERT_EQ(swrite(s, big.data(), 100), 100);
    EXPECT_EQ(f.pair_lengths, (std::vector<int32_t>{4, 100}));
    EXPECT_EQ(f.writes, 0);
    EXPECT_EQ(f.data, "abcd" + big);
    EXPECT_EQ(stell(s), 104);
    // The buffer is empty: a block that fits the room waits for the flush,
    // one past it goes out alone.
    ASSERT_EQ(swrite(s, big.data(), 16), 16);
    EXPECT_EQ(f.data.size(), 104u);
    // The 16 bytes before this filled the buffer exactly, so even one byte is past the room and
    // makes the second pair.
    ASSERT_EQ(swrite(s, "x", 1), 1);
    EXPECT_EQ(f.pairs, 2);
    EXPECT_EQ(f.data, "abcd" + big + big.substr(0, 16) + "x");
    // Nothing is pending and 17 exceeds the whole buffer, so there is no first block to pair with
    // and the plain writer gets it alone.
    ASSERT_EQ(swrite(s, big.data(), 17), 17);
    EXPECT_EQ(f.pairs, 2);
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(sflush(s), 0);
    EXPECT_EQ(f.data, "abcd" + big + big.substr(0, 16) + "x" + big.substr(0, 17));
    // A failing transport: -1, the error flag, nothing stale written later.
    f.writer = Writer::fail;
    // Succeeds although the transport is failing, since 7 bytes fit and no callback is needed. The
    // next write finds only 9 bytes of room, calls the pair writer and gets the error.
    ASSERT_EQ(swrite(s, "pending", 7), 7);
    EXPECT_EQ(swrite(s, big.data(), 100), -1);
    EXPECT_TRUE(s->flags & AL_S_ERR);
    f.writer = Writer::normal;
    const std::string before = f.data;
    EXPECT_EQ(sflush(s), 0);
    EXPECT_EQ(f.data, before);
    EXPECT_EQ(sclose(s), 0);
}

// With AL_S_FLUSH_NL a byte waits until a newline sends it along. With AL_S_FLUSH_PUT each put
// goes out at once, so a writer failure shows in the put itself and not in a later flush.
TEST(StreamFlush, LineAndByteFlushFlags) {
    FakeFile f;
    al_stream* s = stream_create(64, reinterpret_cast<intptr_t>(&f), "w", AL_S_FLUSH_NL, st::fake_read,
                                 st::fake_write, st::fake_seek, st::fake_close, nullptr);
    sputc(s, 'a');
    EXPECT_EQ(f.writes, 0);
    sputc(s, '\n');
    EXPECT_EQ(f.data, "a\n");
    // The flags are read at each put, so changing them on an open stream takes effect from the
    // next byte.
    s->flags = (s->flags & ~AL_S_FLUSH_NL) | AL_S_FLUSH_PUT;
    sputc(s, 'b');
    EXPECT_EQ(f.data, "a\nb");
    f.writer = Writer::fail;
    EXPECT_EQ(sputc(s, 'c'), -1);
    sclose(s);
}

struct ReadCase {
    int32_t buffer_size, file_size, request, read_limit;
};

// A block read goes on calling the callback until the request is met or the file ends. With 10000
// bytes and a limit of 100 per call, one sread needs at least 100 calls and must still return
// 10000.
TEST(StreamRead, BlockReadsReturnWhatTheFileHolds) {
    const ReadCase cases[] = {
        {4096, 10, 4096, 0},   {4096, 10000, 10000, 0}, {4096, 10000, 10000, 100}, {16, 100, 37, 5},
        {16, 100, 200, 0},     {0, 50, 20, 3},          {0, 10, 4096, 0},           {4096, 8192, 8192, 0},
        {4096, 0, 1, 0},       {7, 7, 7, 0},
    };
    for (const ReadCase& c : cases) {
        FakeFile f;
        f.data = st::pattern(static_cast<size_t>(c.file_size));
        f.read_limit = c.read_limit;
        al_stream* s = st::open_fake(f, c.buffer_size, "r");
        std::vector<char> out(static_cast<size_t>(c.request));
        int32_t want = c.request < c.file_size ? c.request : c.file_size;
        ASSERT_EQ(sread(s, out.data(), c.request), want) << c.buffer_size << "/" << c.file_size << "/" << c.request;
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(want)), f.data.substr(0, static_cast<size_t>(want)));
        // The end flag means that a read ran past the end, not that it stopped there: 8192 of 8192
        // bytes leaves it clear, 200 of 100 sets it.
        EXPECT_EQ(bool(s->flags & AL_S_EOF), c.request > c.file_size);
        EXPECT_EQ(stell(s), want);
        sclose(s);
    }
}

// Three rounds ask for 1, 129 and 7 bytes, 137 in all, so requests fall below and above the buffer
// sizes and keep shifting against them. After 21 such cycles 123 bytes are left, and the last
// large read comes back short with 122. The breaks keep a failing stream from looping for ever.
TEST(StreamRead, MixedReadsSeeTheBytesInOrder) {
    for (int32_t size : {0, 5, 64}) {
        FakeFile f;
        f.data = st::pattern(3000);
        f.read_limit = 50;
        al_stream* s = st::open_fake(f, size, "r");
        std::string got;
        char buf[300];
        for (int round = 0; got.size() < 3000; ++round) {
            if (round % 3 == 0) {
                int c = sgetc(s);
                if (c < 0) break;
                got += static_cast<char>(c);
            } else {
                int32_t n = sread(s, buf, round % 3 == 1 ? 129 : 7);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
        EXPECT_EQ(got, f.data) << size;
        sclose(s);
    }
}

// Three gets on the buffered stream have read ahead of the caller, so the file stands further on
// than 3. The switch to writing must go back to 3 or "XY" would land behind the bytes read ahead.
// Switching to reading must in turn send "XY" out and continue at 5. The unbuffered run must give
// the same file.
TEST(StreamSwitch, WritesGoToTheLogicalPositionAndReadsFollowThem) {
    for (int32_t size : {0, 16}) {
        FakeFile f;
        f.data = "0123456789abcdefghijklmnopqrstuvwxyz";
        al_stream* s = st::open_fake(f, size, "r+");
        EXPECT_EQ(sgetc(s), '0');
        EXPECT_EQ(sgetc(s), '1');
        EXPECT_EQ(sgetc(s), '2');
        EXPECT_EQ(swrite(s, "XY", 2), 2);
        EXPECT_EQ(stell(s), 5);
        EXPECT_EQ(sgetc(s), '5');
        EXPECT_EQ(sputc(s, 'Z'), 'Z');
        char buf[4] = {};
        EXPECT_EQ(sread(s, buf, 3), 3);
        EXPECT_STREQ(buf, "789");
        EXPECT_EQ(sclose(s), 0);
        EXPECT_EQ(f.data, "012XY5Z789abcdefghijklmnopqrstuvwxyz") << size;
    }
}

TEST(StreamSeek, InsideTheBufferNeedsNoCallback) {
    FakeFile f;
    f.data = st::pattern(100);
    al_stream* s = st::open_fake(f, 64, "r");
    for (int i = 0; i < 10; ++i) sgetc(s);
    // The rows build on one another. The buffer first holds bytes 0 to 63, and offset 64, just
    // behind them, still needs no callback. The get after it loads the next bytes, so going back
    // to 0 does need one. Position -1 is refused by the callback, whence 7 before it is reached.
    struct { int64_t offset; int whence; int64_t pos; bool callback; } cases[] = {
        {5, 0, 5, false},  {-3, 1, 2, false}, {63, 0, 63, false}, {64, 0, 64, false}, {0, 0, 0, true},
        {99, 0, 99, true}, {-90, 1, 9, true}, {0, 2, 100, true},  {-1, 0, -1, true}, {1, 7, -1, false},
    };
    for (auto& c : cases) {
        int before = f.seeks;
        EXPECT_EQ(sseek(s, c.offset, c.whence), c.pos) << c.offset << "," << c.whence;
        EXPECT_EQ(f.seeks > before, c.callback) << c.offset << "," << c.whence;
        if (c.pos >= 0 && c.pos < 100) {
            EXPECT_EQ(stell(s), c.pos);
            EXPECT_EQ(sgetc(s), static_cast<unsigned char>(f.data[static_cast<size_t>(c.pos)]));
            // Takes back the byte just read, so that a relative row counts from the previous row's
            // position: 5 - 3 = 2, and 99 - 90 = 9.
            sseek(s, -1, 1);
        }
    }
    sclose(s);

    // The end of a short file lies in the buffer.
    f.data = "short file";
    // The new stream reads from wherever the fake file stands, so it has to be rewound by hand.
    f.pos = 0;
    s = st::open_fake(f, 64, "r");
    sgetc(s);
    int before = f.seeks;
    EXPECT_EQ(sseek(s, 0, 2), 10);
    EXPECT_EQ(f.seeks, before);
    EXPECT_EQ(sgetc(s), -1);
    EXPECT_TRUE(s->flags & AL_S_EOF);
    EXPECT_EQ(sseek(s, 6, 0), 6);  // a successful seek clears the end flag
    EXPECT_FALSE(s->flags & AL_S_EOF);
    char line[16];
    EXPECT_STREQ(sgets(s, line, sizeof line, 0), "file");
    sclose(s);
}

TEST(StreamSeek, TellFollowsWritesAndReads) {
    FakeFile f;
    al_stream* s = st::open_fake(f, 8, "w+");
    EXPECT_EQ(swrite(s, "0123456789", 10), 10);
    EXPECT_EQ(stell(s), 10);
    // The seek must deliver the pending bytes first, or the get behind it could not find '2' in
    // the file. The put after that get replaces byte 3, not the byte where read-ahead stopped.
    EXPECT_EQ(sseek(s, 2, 0), 2);
    EXPECT_EQ(sgetc(s), '2');
    EXPECT_EQ(stell(s), 3);
    EXPECT_EQ(sputc(s, 'Z'), 'Z');
    EXPECT_EQ(stell(s), 4);
    EXPECT_EQ(sseek(s, 0, 2), 10);
    EXPECT_EQ(sclose(s), 0);
    EXPECT_EQ(f.data, "012Z456789");
}

// expect is the index of the byte that the next get returns, -1 for the end. The skips stay inside
// a 16-byte buffer, match it, or span several. Skipping 150 of 100 bytes still returns 0, and only
// the following get reports the end.
TEST(StreamSkip, PassesOverBytes) {
    struct { int32_t size; int64_t skip; int expect; } cases[] = {
        {16, 3, 3}, {16, 16, 16}, {16, 40, 40}, {16, 64, 64}, {0, 7, 7}, {16, 150, -1}, {0, 0, 0},
    };
    for (auto& c : cases) {
        FakeFile f;
        f.data = st::pattern(100);
        al_stream* s = st::open_fake(f, c.size, "r");
        EXPECT_EQ(sskip(c.skip, s), 0);
        int want = c.expect < 0 ? -1 : static_cast<unsigned char>(f.data[static_cast<size_t>(c.expect)]);
        EXPECT_EQ(sgetc(s), want) << c.size << "/" << c.skip;
        sclose(s);
    }
    FakeFile f;
    al_stream* wo = st::open_fake(f, 16, "w");
    EXPECT_EQ(sskip(1, wo), -1);
    sclose(wo);
}

// A byte goes back only into the place of one already read from the buffer. It need not be the
// same byte: 'x' takes the place of 'a' and is read before 'b'. An unbuffered stream has no such
// place.
TEST(StreamUnget, OnlyIntoReadData) {
    FakeFile f;
    f.data = "abc";
    al_stream* unbuffered = st::open_fake(f, 0, "r");
    EXPECT_EQ(sgetc(unbuffered), 'a');
    EXPECT_EQ(sungetc('a', unbuffered), -1);
    sclose(unbuffered);

    f.pos = 0;
    al_stream* s = st::open_fake(f, 16, "r");
    EXPECT_EQ(sungetc('x', s), -1);  // nothing read yet
    EXPECT_EQ(sgetc(s), 'a');
    EXPECT_EQ(sungetc('x', s), 'x');
    EXPECT_EQ(sungetc('y', s), -1);  // no room before the buffer start
    EXPECT_EQ(sungetc(-1, s), -1);
    EXPECT_EQ(sgetc(s), 'x');
    EXPECT_EQ(sgetc(s), 'b');
    sclose(s);
}

// An open stream can lose its buffer to another one of the same size, but only while it has
// nothing pending. A buffer pointer taken from a stream is therefore not good for its whole life.
// Stream c, with another size and pending bytes, must stay out of this.
TEST(StreamBuffer, IdleBuffersOfTheSameSizeAreReused) {
    FakeFile fa, fb, fc;
    fb.data = "from b";
    al_stream* a = st::open_fake(fa, 128, "w");
    al_stream* c = st::open_fake(fc, 64, "w");
    swrite(a, "pending", 7);
    swrite(c, "other", 5);
    unsigned char* a_buffer = a->buffer;
    al_stream* b = st::open_fake(fb, 128, "r");
    sgetc(b);
    EXPECT_NE(b->buffer, a_buffer);  // a has pending bytes
    sclose(b);
    EXPECT_EQ(sflush(a), 0);
    b = st::open_fake(fb, 128, "r");
    // The first b stream has already consumed the file, so it is rewound before the first get
    // loads the buffer.
    fb.pos = 0;
    EXPECT_EQ(sgetc(b), 'f');
    EXPECT_EQ(b->buffer, a_buffer);
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(swrite(a, " more", 5), 5);  // a gets a buffer again
    EXPECT_EQ(sclose(a), 0);
    EXPECT_EQ(fa.data, "pending more");
    EXPECT_EQ(sfreebuf(b), 0);
    EXPECT_EQ(b->buffer, nullptr);
    sclose(b);
    sclose(c);
}

// The result counts the formatted bytes, 1 + 10000 + 1 + 2 = 10004, though the buffer holds 64.
// The last call formats 100 bytes, too many to wait in the buffer, so the failing writer turns its
// result into -1.
TEST(StreamPrintf, LongTextIsWrittenWhole) {
    FakeFile f;
    al_stream* s = st::open_fake(f, 64, "w");
    std::string long_text(10000, 'q');
    EXPECT_EQ(sfprintf(s, "<%s>%d", long_text.c_str(), 42), 10004);
    EXPECT_EQ(sfprintf(s, "%s", ""), 0);
    EXPECT_EQ(sflush(s), 0);
    EXPECT_EQ(f.data, "<" + long_text + ">42");
    f.writer = Writer::fail;
    EXPECT_EQ(sfprintf(s, "%0100d", 1), -1);
    sclose(s);
}

}  // namespace
