// Classic comparisons and case under locales other than ISO-8859-1: a
// single-byte converter (Greek, ISO-8859-7), where characters weigh and
// compare by their native code and case goes through the native tables,
// and a multibyte code page (Shift-JIS), where the native code sits in the
// high bytes of the weight. The current locale is process-wide, so each
// case runs in a child with its own installation root.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/vmc/uni_bridge.h"
#include "uni_fixture.h"
#include "vmc_init_fixture.h"

namespace {

using ut::vmc;

struct LocaleRoot : vmct::Root {
    LocaleRoot() {
        lib("vmc_locale6.2", "greek: ISO88597, NULL\nsjis: CP932, NULL\n");
        lib("nlsinf/greek", "(shift)\n\\249 \\217\n");  // omega / Omega in ISO-8859-7
    }
    // Runs body in classic mode with the locale current; prints "ok" first.
    std::string run_in(const char* locale, const std::function<void()>& body) const {
        zt::ChildResult r = run([&] {
            printf("%s\n", VMCinitialize_locale(vmct::show_error, locale) == 0 && !VMCiso88591_locale() ? "ok" : "no");
            body();
        });
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
};

TEST(UniLocale, SingleByteConverterComparesNativeCodes) {
    LocaleRoot root;
    std::string out = root.run_in("greek", [] {
        // The degree sign is one byte in Vmc (0xB0), Omega four (0x9B...);
        // in ISO-8859-7 they are 0xB0 and 0xD9.
        std::string deg = vmc("\u00B0"), omega = vmc("\u03A9"), small = vmc("\u03C9");
        printf("weights %X %X\n", VmcCollWeight(VMCmbs2wc(omega.c_str())), VmcCollWeight('a'));
        printf("ncmp native %d bytes %d\n", VmcStrNCmp(deg.c_str(), omega.c_str(), 4, 1) < 0,
               VmcStrNCmp(deg.c_str(), omega.c_str(), 4, 0) > 0);
        printf("lencmp %d %d\n", VmcNativeLenCmp(deg.c_str(), 1, omega.c_str(), 4, 0) < 0,
               VmcNativeLenCmp(small.c_str(), 4, omega.c_str(), 4, 1));
        printf("padcmp %d %d\n", VmcMbsPadCmp(deg.c_str(), -1, omega.c_str(), -1),
               VmcMbsPadCmp((omega + " ").c_str(), -1, omega.c_str(), -1));
        printf("weightlen %d\n", VmcWeightLenCmp(small.c_str(), 4, omega.c_str(), 4, 1));
    });
    EXPECT_EQ(out,
              "ok\n"
              "weights D9 61\n"
              "ncmp native 1 bytes 1\n"
              "lencmp 1 0\n"
              "padcmp -1 0\n"
              "weightlen 0\n");
}

TEST(UniLocale, SingleByteConverterCaseGoesThroughTheNativeTable) {
    LocaleRoot root;
    std::string out = root.run_in("greek", [] {
        std::string omega = vmc("\u03A9"), small = vmc("\u03C9");
        printf("chars %d %d\n", VmcToUpper(VMCmbs2wc(small.c_str())) == VMCmbs2wc(omega.c_str()),
               VmcToLower(VMCmbs2wc(omega.c_str())) == VMCmbs2wc(small.c_str()));
        char text[16];
        snprintf(text, sizeof text, "x%sy", small.c_str());
        int r = VmcStringConvertCase(sizeof text, text, 1);
        printf("convert %d %d\n", r, std::string(text) == "x" + omega + "y");
    });
    EXPECT_EQ(out, "ok\nchars 1 1\nconvert 0 1\n");
}

TEST(UniLocale, MultibyteCodePageWeighsByTheHighBytes) {
    LocaleRoot root;
    std::string out = root.run_in("sjis", [] {
        std::string a = vmc("\u3042");  // Hiragana a: 0x82A0 in Shift-JIS
        printf("weights %08X %08X\n", VmcCollWeight('A'), VmcCollWeight(VMCmbs2wc(a.c_str())));
        printf("cmp %d %d %d\n", VMCwc_charcmp('A', VMCmbs2wc(a.c_str())), VmcNativeNCmp("A", a.c_str(), 4),
               VmcNativeLenCmp(a.c_str(), 4, "A", 1, 0));
    });
    EXPECT_EQ(out, "ok\nweights 41000000 82A00000\ncmp -1 -1 1\n");
}

TEST(UniLocale, CharactersTheCodePageCannotWeighStillOrderConsistently) {
    LocaleRoot root;
    std::string out = root.run_in("sjis", [] {
        // Neither e-acute (one Vmc byte) nor a-macron (four) is in Shift-JIS.
        std::string e = vmc("\u00E9"), a = vmc("\u0101"), hira = vmc("\u3042");
        printf("weights %X %X\n", VmcCollWeight(VMCmbs2wc(e.c_str())), VmcCollWeight(VMCmbs2wc(a.c_str())));
        const std::string texts[] = {"", "a", "b", e, a, "a" + e, "a" + a, "a" + e + "b", "a" + a + "b",
                                     e + "a", a + "a", "a" + hira, hira, e + a, a + e};
        int inconsistent = 0;
        for (const std::string& x : texts)
            for (const std::string& y : texts) {
                int xy = VmcNativeNCmp(x.c_str(), y.c_str(), 12), yx = VmcNativeNCmp(y.c_str(), x.c_str(), 12);
                if ((xy > 0) - (xy < 0) != (yx < 0) - (yx > 0) || (xy == 0) != (x == y)) ++inconsistent;
                for (const std::string& z : texts)
                    if (xy < 0 && VmcNativeNCmp(y.c_str(), z.c_str(), 12) < 0 &&
                        VmcNativeNCmp(x.c_str(), z.c_str(), 12) >= 0)
                        ++inconsistent;
            }
        printf("inconsistent %d\n", inconsistent);
        // Weighed characters keep their order; the others sort below them.
        printf("cmp %d %d %d\n", VmcNativeNCmp("a", hira.c_str(), 4), VmcNativeNCmp(e.c_str(), "a", 4),
               VmcNativeNCmp(("a" + e + "b").c_str(), "a", 12));
    });
    EXPECT_EQ(out, "ok\nweights 0 0\ninconsistent 0\ncmp -1 -1 1\n");
}

}  // namespace
