// ConvertVmcLogString over a converter of this test that refuses some
// characters: the piece-by-piece fall-back shows them, an error result puts
// an error line into the output, and a short output ends the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/log/log.h"
#include "support/child.h"

// The conversion library's entry point, replaced for this program: bytes
// below 0x80 and multibyte characters (0x9B and three bytes) whose second
// byte is not 0xFF convert (a character to '?'); other bytes are refused
// (-3); a text starting with "ERR" is an error (-1).
int VmcConvertVmcToNative(const char* source, char* destination, int32_t* record) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(source);
    int32_t length = record[0] < 0 ? static_cast<int32_t>(strlen(source)) : record[0];
    int32_t limit = record[1], room = record[2];
    if (length >= 3 && memcmp(source, "ERR", 3) == 0) return -1;
    int32_t i = 0, o = 0, chars = 0;
    int result = 0;
    while (i < length && (limit < 0 || chars < limit)) {
        if (o >= room) {
            result = -2;
            break;
        }
        if (in[i] < 0x80) {
            destination[o++] = source[i++];
        } else if (in[i] == 0x9B && i + 4 <= length && in[i + 1] != 0xFF) {
            destination[o++] = '?';
            i += 4;
        } else {
            result = -3;
            break;
        }
        ++chars;
    }
    record[4] = i;
    record[6] = o;
    return result < 0 ? result : chars;
}

namespace {

std::string convert(const std::string& in, int out_size = 256) {
    char out[256];
    memset(out, 'Z', sizeof out);
    ConvertVmcLogString(out_size, out, in.c_str(), static_cast<int>(in.size()) + 1);
    return out;
}

TEST(ConvertVmcLogString, ShowsWhatTheConverterRefuses) {
    struct Row {
        std::string in;
        int out_size;
        std::string want;
    };
    const Row rows[] = {
        {"plain", 256, "plain"},
        {"ab\x9b\x41\x42\x43" "c", 256, "ab?c"},
        {"a\x9b\xff\x01\x02" "b", 256, "a[0x9bff0102]b"},
        {"a\xe9" "b\x9b\x41\x42\x43", 256, "a[e9]b?"},
        {"a\x9b\xff", 256, "a[0x9bff00]"},             // cut short: the bytes present and 00
        {"a\x9b\xff\x01\x02" "b", 12, "a"},            // no room for the 12 bytes shown
        {"a\xe9" "b", 6, "a[e9]"},
        {"ERR x", 256, "Error in ConvertVmcLogString; return value was -1; input string was ERR x\n"},
        {"ERR " + std::string(200, 'y'), 256, "Error in ConvertVmcLogString; return value was -1\n"},
    };
    // In a child: the conversion keeps the store mode for the process.
    zt::ChildResult result = zt::run_in_child([&] {
        for (const Row& r : rows) printf("%s\x1e", convert(r.in, r.out_size).c_str());
    });
    std::string out = result.out;
    for (const Row& r : rows) {
        size_t end = out.find('\x1e');
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(out.substr(0, end), r.want) << r.in;
        out.erase(0, end + 1);
    }
}

}  // namespace
