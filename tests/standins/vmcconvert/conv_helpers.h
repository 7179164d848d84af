// Helpers of the conversion library's tests: a conversion record, UTF-8 of
// code points, and a fixture that gives every test the library's default
// handlers and converter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standins/vmcconvert/vmcconvert.h"

namespace vt {

// A conversion record; the counts start at -9 so that a missing write-back shows.
struct Rec {
    int32_t r[VMC_REC_SIZE];
    explicit Rec(int32_t source = -1, int32_t limit = -1, int32_t capacity = -1, int32_t options = 0)
        : r{source, limit, capacity, options, -9, -9, -9} {}
    int32_t* operator&() { return r; }
    int32_t consumed() const { return r[VMC_REC_CONSUMED]; }
    int32_t unread() const { return r[VMC_REC_UNREAD]; }
    int32_t produced() const { return r[VMC_REC_PRODUCED]; }
};

inline std::string utf8(const std::vector<uint32_t>& cps) {
    std::string s;
    for (uint32_t cp : cps) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | cp >> 6);
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | cp >> 12);
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | cp >> 18);
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return s;
}

// Converts a whole text (explicit length, unbounded destination); the
// result goes to *result, the output is cut to the bytes produced.
template <class Fn>
std::string run(Fn fn, const std::string& in, int* result = nullptr, int32_t options = 0) {
    std::string out(4 * in.size() + 8, '\xEE');
    Rec rec(static_cast<int32_t>(in.size()), -1, -1, options);
    int r = fn(in.data(), out.data(), &rec);
    if (result) *result = r;
    out.resize(rec.produced() < 0 ? 0 : static_cast<size_t>(rec.produced()));
    return out;
}

inline std::string to_vmc(const std::string& in, int* result = nullptr) { return run(VmcConvertUtf8ToVmc, in, result); }
inline std::string to_utf8(const std::string& in, int* result = nullptr) { return run(VmcConvertVmcToUtf8, in, result); }

// Every test starts with no handlers, normalisation off and converter 0.
class Conv : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        VmcSetSingleByteMetaMaxToNativeHandler(nullptr);
        VmcSetMetaMaxToNativeHandler(nullptr);
        VmcSetSingleByteMetaMaxToVmcHandler(nullptr);
        VmcSetMetaMaxToVmcHandler(nullptr);
        VmcSetConversionErrorHandler(nullptr);
        VmcSetUtftModeHandler(nullptr);
        VmcSetNormalizationIsEnabled(false);
        VmcSetCurrentConverterIndex(0);
    }
    // Makes a converter current by name.
    static void use(const char* name) {
        int index = VmcFindConverter(name);
        ASSERT_LT(index, VmcGetConverterCount()) << name;
        VmcSetCurrentConverterIndex(index);
    }
};

}  // namespace vt
