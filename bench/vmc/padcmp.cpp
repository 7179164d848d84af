// Padded comparison in UTF-T mode: VmcMbsPadCmp of Vmc strings (ICU
// collation over the conversion library's iterators) against ucol_strcoll
// of the same pairs held in UTF-16, with the same root collator settings.
//   padcmp   a mix of pairs: equal, differing late, in case, in accents,
//            in trailing blanks, Greek text, a longer sentence
#include <benchmark/benchmark.h>

#include <unicode/ucol.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/convert_iter.h"
#include "platform/vmc/vmc_init.h"

namespace {

const char* const pairs[][2] = {
    {"Meier", "Meier"},
    {"Schmidt", "Schmitt"},
    {"customer", "Customer"},
    {"r\u00E9sum\u00E9", "resume"},
    {"ab", "ab  "},
    {"\u03A9\u03BC\u03AD\u03B3\u03B1", "\u03A9\u03BC\u03B5\u03B3\u03B1"},
    {"Order 10042 shipped to warehouse", "Order 10042 shipped to warehouses"},
    {"Zelk", "Apfel"},
};

// The same two texts in both forms; index 0 is the left side of the comparison and 1 the right.
struct Pair {
    std::string vmc[2];
    std::u16string utf16[2];
};

// The source goes in NUL-terminated with -1 as its length, and the third slot is the output's
// capacity. "Schmidt" gets 7 * 4 + 1 = 29 bytes, then the string is cut to the count produced.
std::string to_vmc(const char* utf8) {
    std::string out(strlen(utf8) * 4 + 1, '\0');
    int32_t rec[VMC_REC_SIZE] = {-1, -1, static_cast<int32_t>(out.size()), 0, 0, 0, 0};
    VmcConvertUtf8ToVmc(utf8, out.data(), rec);
    out.resize(static_cast<size_t>(rec[VMC_REC_PRODUCED]));
    return out;
}

std::u16string to_utf16(const std::string& vmc) {
    std::u16string out(vmc.size() * 2 + 1, u'\0');
    // The capacity is in UTF-16 units, not bytes: a 7-byte source gets 15.
    int32_t rec[VMC_REC_SIZE] = {-1, -1, static_cast<int32_t>(out.size()), 0, 0, 0, 0};
    VmcConvertVmcToUtf16(vmc.c_str(), reinterpret_cast<uint16_t*>(out.data()), rec);
    out.resize(static_cast<size_t>(rec[VMC_REC_PRODUCED]));
    return out;
}

const std::vector<Pair>& data() {
    static std::vector<Pair> all = [] {
        // Set before the conversions, so that the strings are made in the mode in which they are
        // compared.
        VMCset_store_mode(VMC_STORE_UTFT);
        std::vector<Pair> v;
        for (auto& p : pairs) {
            Pair x;
            // The UTF-16 text is derived from the Vmc string and not from the literal, so both
            // sides compare the same converted text.
            for (int i = 0; i < 2; ++i) x.vmc[i] = to_vmc(p[i]), x.utf16[i] = to_utf16(x.vmc[i]);
            v.push_back(x);
        }
        return v;
    }();
    return all;
}

void ours_padcmp(benchmark::State& state) {
    const std::vector<Pair>& d = data();
    // Set again here, because data() sets the mode only on its first call.
    VMCset_store_mode(VMC_STORE_UTFT);
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the pairs, so the reported time is an average over the mix and not the
        // cost of one kind of pair.
        const Pair& p = d[i++ % d.size()];
        benchmark::DoNotOptimize(VmcMbsPadCmp(p.vmc[0].c_str(), -1, p.vmc[1].c_str(), -1));
    }
}

void base_padcmp(benchmark::State& state) {
    const std::vector<Pair>& d = data();
    // Must start as U_ZERO_ERROR, because ICU functions return at once when handed a failure code.
    UErrorCode status = U_ZERO_ERROR;
    UCollator* coll = ucol_open("root", &status);
    // Tertiary strength makes case count as well as accents, so "customer" and "Customer" differ.
    ucol_setStrength(coll, UCOL_TERTIARY);
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = d[i++ % d.size()];
        benchmark::DoNotOptimize(ucol_strcoll(coll, p.utf16[0].data(), static_cast<int32_t>(p.utf16[0].size()),
                                              p.utf16[1].data(), static_cast<int32_t>(p.utf16[1].size())));
    }
    ucol_close(coll);
}

}  // namespace

BENCHMARK(ours_padcmp);
BENCHMARK(base_padcmp);
