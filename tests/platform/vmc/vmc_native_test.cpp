// The character layer's calls of the conversion library: native codes,
// strings with the meta-maximum, converters and their character sets.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/vmc/convert.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"
#include "platform/vmc/vmc_init_deps.h"
#include "support/child.h"
#include "support/fresh.h"
#include "vmc_error_capture.h"

namespace {

using vt::META;

// The Vmc form of a UTF-8 text, through the conversion library. Converted
// in a child: binding the library in the test process would set up
// once-per-process state that later children inherit.
std::string vmc(const std::string& utf8) {
    return zt::run_in_child([&utf8] {
               char out[64] = {};
               int32_t rec[VMC_REC_SIZE] = {-1, -1, sizeof out - 1, 0, 0, 0, 0};
               fputs(VmcConvertUtf8ToVmc(utf8.c_str(), out, rec) < 0 ? "?" : out, stdout);
           }).out;
}

// Runs body with the named converter current.
zt::ChildResult with_converter(const char* name, const std::function<void()>& body) {
    return zt::run_in_child([name, &body] {
        if (VmcSetCurrentConverterIndex(VmcFindConverter(name)) < 0) exit(2);
        body();
    });
}

TEST(VmcNative, CodesOfTheCurrentConverter) {
    const std::string euro = vmc("\u20AC");
    ASSERT_EQ(euro.size(), 4u);
    zt::ChildResult r = with_converter("CP1252", [&euro] {
        VmcChar c = VMCmbs2wc(euro.c_str());
        printf("%x %x %x", VMCwc_to_native(c), VMCnative_to_wc(0x80) == c, VMCwc_to_native(0xE4));
        VMCdebug_print(1, "%s=%d", ("a" + euro).c_str(), 5);  // the text in native form
    });
    EXPECT_EQ(r.out, "80 1 e4");
    EXPECT_EQ(r.err, "a\x80=5");
    r = with_converter("CP932", [] { printf("%x", VMCwc_to_native(VMCmbs2wc(vmc("\u3042").c_str()))); });
    EXPECT_EQ(r.out, "82a0") << r.err;  // two bytes, high byte first
}

TEST(VmcNative, UnconvertibleCharactersBecomeBlanks) {
    const std::string han = vmc("\u4E2D");
    ASSERT_EQ(han.size(), 4u);
    zt::ChildResult r = with_converter("ISO88591", [&han] {
        std::string s = "ab" + han + "c\xE4" + han;
        printf("%d [%s] ", VMCblank_unconvertible(s.data(), static_cast<int>(s.size())), s.c_str());
        s = "ab" + han + "c";
        printf("%d [%s] ", VMCblank_unconvertible(s.data(), 2), s.c_str());  // within count only
        char out[16];
        printf("%d", VMCmbs_to_native(out, s.c_str(), 0));
    });
    EXPECT_EQ(r.out, "3 [ab    c\xE4    ] 0 [ab" + han + "c] -1") << r.err;
}

TEST(VmcNative, AsciiCharactersKeepTheirCodes) {
    zt::ChildResult r = zt::run_in_child([] {
        for (VmcChar c : {VmcChar{'A'}, VmcChar{'z'}, VmcChar{' '}})
            printf("%d %d|", VMCwc_to_native(c) == static_cast<int>(c), VMCnative_to_wc(c) == c);
    });
    EXPECT_EQ(r.out, "1 1|1 1|1 1|") << r.err;
}

TEST(VmcNative, StringsWithTheMetaMaximum) {
    zt::ChildResult r = zt::run_in_child([] {
        VMCbuiltin_locale();  // the highest single-byte database character is 255
        char out[16];
        int n = VMCmbs_to_native(out, ("ab" + META + "c").c_str(), 1);
        printf("%d %s|", n, out);
        n = VMCmbs_to_native(out, "", 1);
        printf("%d %s|", n, out);
        memset(out, '#', sizeof out);
        n = VMCmbs_to_native(out, "ab\x9B" "A", 1);  // cut: the library is not asked
        printf("%d %.2s%c", n, out, out[2]);
    });
    EXPECT_EQ(r.out, "4 ab\xFF" "c|0 |-1 ab#") << r.err;
}

// Asks the library in this process: run in a fresh copy of the program.
TEST(VmcNative, ConvertersAndCharacterSets) {
    EXPECT_TRUE(zt::fresh_passed(zt::run_fresh("VmcNativeFresh.ConvertersAndCharacterSets")));
}

TEST(VmcNativeFresh, ConvertersAndCharacterSets) {
    ZT_FRESH_ONLY();
    const std::pair<unsigned, int> code_pages[] = {
        {874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},  {1250, 238},
        {1251, 204}, {1252, 0},   {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178},
        {1257, 186}, {1258, 163}, {1361, 130}, {437, 1},    {0, 1},
    };
    for (auto [cp, charset] : code_pages) EXPECT_EQ(VMCcodepage_charset(cp), charset) << cp;

    int count = VMCconverter_count();
    ASSERT_GT(count, 0);
    EXPECT_EQ(VMCconverter_info(-1), nullptr);
    EXPECT_EQ(VMCconverter_info(count), nullptr);
    const VmcConverterInfo* info = VMCconverter_info(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->reserved1, 0);
    EXPECT_EQ(info->reserved2, 0);
    EXPECT_EQ(VMCconverter_index(info->name), 0);
    EXPECT_EQ(VMCconverter_index("no such converter"), -1);

    zt::ChildResult r = zt::run_in_child([] {
        int cp1252 = VMCconverter_index("CP1252");
        int latin1 = VMCconverter_index("ISO88591");
        if (cp1252 < 0 || latin1 < 0) exit(2);
        VmcSetCurrentConverterIndex(cp1252);
        int a = VMCconverter_charset();
        VmcSetCurrentConverterIndex(latin1);  // not of the form CP<n>
        int b = VMCconverter_charset();
        VmcSetCurrentConverterIndex(cp1252);
        printf("%d %d %d", a, b, VMCconverter_charset());
    });
    EXPECT_EQ(r.out, "0 1 0") << r.err;
}

}  // namespace
