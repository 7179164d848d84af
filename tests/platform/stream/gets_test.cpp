// Line reading with and without CR LF line ends, on buffered streams (large
// and tiny buffers) and on unbuffered memory streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_file.h"
#include "platform/stream/stream.h"

namespace {

// Runs one table of inputs through sgets over a fake file with a 4096-byte buffer, over one with a
// 2-byte buffer and over an unbuffered memory stream. all_lines gathers the lines, which must
// match in all three runs unless a case names its own list for the unbuffered one. The size
// includes the terminating null, so a size of 4 cuts "abcdefg" into "abc", "def" and "g".
struct GetsCase {
    const char* input;
    int size;
    int crlf;
    std::vector<std::string> lines;           // until sgets gives null
    std::vector<std::string> unbuffered = {};  // when an unbuffered stream splits differently
};

// The limit of 20 lines ends the loop even if sgets never returns null.
std::vector<std::string> all_lines(al_stream* s, int size, int crlf) {
    std::vector<std::string> got;
    std::vector<char> buf(static_cast<size_t>(size) + 1, '#');
    while (got.size() < 20 && sgets(s, buf.data(), size, crlf)) got.emplace_back(buf.data());
    return got;
}

TEST(StreamGets, Lines) {
    const GetsCase cases[] = {
        {"a\nb\n", 16, 0, {"a", "b"}},
        {"a\r\nb", 16, 1, {"a", "b"}},
        {"a\r\nb", 16, 0, {"a\r", "b"}},
        {"a\rb\r\n", 16, 1, {"a\rb"}},
        {"a\r\r\nb", 16, 1, {"a\r", "b"}},
        {"x\r", 16, 1, {"x\r"}},
        {"", 16, 0, {}},
        {"\n\n", 16, 0, {"", ""}},
        {"abcdefg\n", 4, 0, {"abc", "def", "g"}},
        {"ab\r\ncd", 3, 1, {"ab", "", "cd"}},
        {"a\rb", 3, 1, {"a\r", "b"}},
        {"a\r\nb", 3, 1, {"a", "b"}, {"a\r", "", "b"}},
        {"last line", 64, 1, {"last line"}},
    };
    for (const GetsCase& c : cases) {
        std::string text = c.input;
        // With 2 bytes, "a\r\nb" is split between CR and LF, so the line end has to be recognised
        // across a refill.
        for (int32_t size : {4096, 2}) {
            st::FakeFile f;
            f.data = text;
            al_stream* s = st::open_fake(f, size, "r");
            EXPECT_EQ(all_lines(s, c.size, c.crlf), c.lines) << '"' << c.input << "\" buffer " << size;
            sclose(s);
        }
        al_stream* m = smemopen(text.data(), static_cast<int32_t>(text.size()), "r");
        // For "a\r\nb" with size 3 the unbuffered stream fills its two places with "a\r" and then
        // finds the LF alone as an empty line. A buffered stream gives "a" at once.
        EXPECT_EQ(all_lines(m, c.size, c.crlf), c.unbuffered.empty() ? c.lines : c.unbuffered)
            << '"' << c.input << "\" unbuffered";
        sclose(m);
    }
}

TEST(StreamGets, FixedFlagForms) {
    std::string text = "one\r\ntwo\r\n";
    al_stream* s = smemopen(text.data(), static_cast<int32_t>(text.size()), "r");
    char buf[16];
    EXPECT_STREQ(sgets_crlf(s, buf, sizeof buf), "one");
    EXPECT_STREQ(sgets_lf(s, buf, sizeof buf), "two\r");
    EXPECT_EQ(sgets_lf(s, buf, sizeof buf), nullptr);
    EXPECT_EQ(sgets(s, buf, 0, 0), nullptr);
    sclose(s);
}

}  // namespace
