// Test helpers for the Unicode bridge: a fixture that runs a test in one
// store mode with the built-in ISO-8859-1 locale, and Vmc text built from
// code points as the conversion library writes it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/vmc/convert_iter.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"

namespace ut {

// The Vmc form of a UTF-8 text, from the conversion library.
inline std::string vmc(const std::string& utf8) {
    std::string out(utf8.size() * 4 + 1, '\0');
    int32_t rec[VMC_REC_SIZE] = {-1, -1, static_cast<int32_t>(out.size()), 0, 0, 0, 0};
    EXPECT_GE(VmcConvertUtf8ToVmc(utf8.c_str(), out.data(), rec), 0) << utf8;
    out.resize(static_cast<size_t>(rec[VMC_REC_PRODUCED]));
    return out;
}

// The UTF-16 units of a Vmc text.
inline std::u16string utf16(const std::string& vmc_text) {
    std::u16string u(vmc_text.size() * 2 + 1, u'\0');
    int32_t rec[VMC_REC_SIZE] = {-1, -1, static_cast<int32_t>(u.size()), 0, 0, 0, 0};
    EXPECT_GE(VmcConvertVmcToUtf16(vmc_text.c_str(), reinterpret_cast<uint16_t*>(u.data()), rec), 0);
    u.resize(static_cast<size_t>(rec[VMC_REC_PRODUCED]));
    return u;
}

// The UTF-8 form of a Vmc text.
inline std::string utf8(const std::string& vmc_text) {
    std::string out(vmc_text.size() * 4 + 1, '\0');
    int32_t rec[VMC_REC_SIZE] = {-1, -1, static_cast<int32_t>(out.size()), 0, 0, 0, 0};
    EXPECT_GE(VmcConvertVmcToUtf8(vmc_text.c_str(), out.data(), rec), 0);
    out.resize(static_cast<size_t>(rec[VMC_REC_PRODUCED]));
    return out;
}

// Case pairs for the 26 ASCII letters and e-acute/E-acute in the
// single-byte tables, as a national table sets them; off clears them.
inline void case_pairs(bool on) {
    auto pair = [on](int l, int u) {
        VMCset_upper(l, on ? u : 0);
        VMCset_lower(u, on ? l : 0);
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 'a' + 'A');
    pair(0xE9, 0xC9);
}

// The test runs in the given store mode with the built-in locale current
// (ISO-8859-1 in classic mode), the high-ASCII tolerance of that mode and
// the case pairs; all are put back afterwards.
class StoreMode : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        old_mode_ = VMCset_store_mode(GetParam());
        old_tolerance_ = VMCset_high_ascii_tolerance(-1);
        VMCleave_builtin_locale();
        VMCuse_builtin_locale();
        case_pairs(true);
    }
    void TearDown() override {
        case_pairs(false);
        VMCset_high_ascii_tolerance(old_tolerance_);
        VMCset_store_mode(old_mode_);
    }
    static bool utft() { return VMCget_store_mode() == VMC_STORE_UTFT; }

private:
    int old_mode_ = 0;
    int old_tolerance_ = -1;
};

inline std::string mode_name(const ::testing::TestParamInfo<int>& info) {
    return info.param == VMC_STORE_UTFT ? "UtfT" : "Classic";
}

}  // namespace ut

#define UT_BOTH_MODES(suite) \
    INSTANTIATE_TEST_SUITE_P(Modes, suite, ::testing::Values(VMC_STORE_CLASSIC, VMC_STORE_UTFT), ut::mode_name)
