// Conversion between UTF-8 and the multibyte form through the conversion
// library, against ICU converting the same text between UTF-8 and UTF-16
// (u_strFromUTF8 / u_strToUTF8). The text: 64 MiB of words in Latin with
// accents, Greek, Cyrillic, CJK, emoji and combining marks, in a fixed
// pseudo-random order.
//   roundtrip   UTF-8 -> Vmc -> UTF-8    against UTF-8 -> UTF-16 -> UTF-8
//   to_internal UTF-8 -> Vmc             against UTF-8 -> UTF-16
//   to_utf8     Vmc -> UTF-8             against UTF-16 -> UTF-8
#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vmc/convert.h"

namespace {

// Sizes are passed on as int32_t; the largest buffer, 2 * TEXT_SIZE + 1 = 134217729 bytes, still
// fits.
const size_t TEXT_SIZE = 64u << 20;

const char* const words[] = {
    "the ",      "order ",       "shipped ",     "Gr\u00fc\u00dfe ",    "na\u00efve ",     "fa\u00e7ade ",
    "\u00e9t\u00e9 ", "K\u00f8benhavn ", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 ",
    "\u03ba\u03cc\u03c3\u03bc\u03b5 ", "\u041f\u0440\u0438\u0432\u0435\u0442 ", "\u043c\u0438\u0440 ",
    "\u65e5\u672c\u8a9e ", "\u4e2d\u6587 ", "\ud55c\uad6d\uc5b4 ", "\u30c6\u30ad\u30b9\u30c8 ",
    "\U0001F600 ", "\U0001F389\U0001F30D ", "e\u0301a\u0308 ", "12345, ", "and ", "\u2014 ",
};

// One text in three forms, cut to their exact lengths, so the one-way cases can start from any of
// them without timing a conversion first.
struct Texts {
    std::string utf8;
    std::vector<UChar> utf16;
    std::string vmc;
};

const Texts& texts() {
    static Texts t = [] {
        Texts x;
        // The fixed seed gives the same text in every run.
        uint32_t seed = 12345;
        while (x.utf8.size() < TEXT_SIZE) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat with short
            // periods. The first step gives 3554416254, whose upper half is 54236, and 54236 % 22
            // picks words[6].
            x.utf8 += words[(seed >> 16) % (sizeof words / sizeof words[0])];
        }
        // The cut may fall inside a character. If it leaves E6 97 of a three-byte one, the loop
        // drops 97 and the next test drops E6. A complete multibyte character at the end goes as
        // well, so the text can be up to 4 bytes short of TEXT_SIZE; use utf8.size() for the real
        // length.
        x.utf8.resize(TEXT_SIZE);
        while ((static_cast<unsigned char>(x.utf8.back()) & 0xC0) == 0x80) x.utf8.pop_back();  // no cut character
        if (static_cast<unsigned char>(x.utf8.back()) >= 0xC0) x.utf8.pop_back();
        // UTF-16 never needs more units than UTF-8 has bytes (four bytes become two units), and
        // one more leaves room for the terminator.
        x.utf16.resize(x.utf8.size() + 1);
        int32_t n = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8(x.utf16.data(), static_cast<int32_t>(x.utf16.size()), &n, x.utf8.data(),
                      static_cast<int32_t>(x.utf8.size()), &err);
        if (U_FAILURE(err)) abort();
        x.utf16.resize(static_cast<size_t>(n));
        x.vmc.resize(2 * x.utf8.size() + 1);
        // The slots are source length, -1, and output capacity; the initialiser sets the rest to
        // zero.
        int32_t rec[VMC_REC_SIZE] = {static_cast<int32_t>(x.utf8.size()), -1, static_cast<int32_t>(x.vmc.size()), 0};
        if (VmcConvertUtf8ToVmc(x.utf8.data(), x.vmc.data(), rec) < 0) abort();
        x.vmc.resize(static_cast<size_t>(rec[VMC_REC_PRODUCED]));
        return x;
    }();
    return t;
}

// The caller sizes out beforehand, since its size is the capacity. It is not cut to the result, so
// repeated calls allocate nothing here; only the returned number of bytes is valid.
int to_vmc(const std::string& in, std::string& out) {
    int32_t rec[VMC_REC_SIZE] = {static_cast<int32_t>(in.size()), -1, static_cast<int32_t>(out.size()), 0};
    if (VmcConvertUtf8ToVmc(in.data(), out.data(), rec) < 0) abort();
    return rec[VMC_REC_PRODUCED];
}

// Takes a pointer and a length because in the round trip only the first n bytes of the buffer
// belong to the result.
int from_vmc(const char* in, int32_t n, std::string& out) {
    int32_t rec[VMC_REC_SIZE] = {n, -1, static_cast<int32_t>(out.size()), 0};
    if (VmcConvertVmcToUtf8(in, out.data(), rec) < 0) abort();
    return rec[VMC_REC_PRODUCED];
}

int to_utf16(const std::string& in, std::vector<UChar>& out) {
    int32_t n = 0;
    // Fresh for each call, as ICU does nothing when the code already holds a failure. A failed
    // conversion aborts, so it cannot pass as a fast one.
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, in.data(), static_cast<int32_t>(in.size()), &err);
    if (U_FAILURE(err)) abort();
    return n;
}

int from_utf16(const UChar* in, int32_t n, std::string& out) {
    int32_t m = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &m, in, n, &err);
    if (U_FAILURE(err)) abort();
    return m;
}

// Every case passes the UTF-8 size, also when it reads Vmc or UTF-16. The rates of a pair
// therefore compare directly, though the internal forms differ in size.
void set_bytes(benchmark::State& state, size_t per_iteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iteration));
}

void ours_roundtrip(benchmark::State& state) {
    const Texts& t = texts();
    // Allocated once before the loop, so only conversion is timed.
    std::string vmc(2 * t.utf8.size() + 1, '\0'), back(t.utf8.size() + 1, '\0');
    for (auto _ : state) {
        // The count from the first step is the input length of the second; the buffer's own size
        // would take in the unused tail.
        int n = to_vmc(t.utf8, vmc);
        benchmark::DoNotOptimize(from_vmc(vmc.data(), n, back));
    }
    set_bytes(state, t.utf8.size());
}

void base_roundtrip(benchmark::State& state) {
    const Texts& t = texts();
    std::vector<UChar> units(t.utf8.size() + 1);
    std::string back(t.utf8.size() + 1, '\0');
    for (auto _ : state) {
        int n = to_utf16(t.utf8, units);
        // As in ours_roundtrip, only the n units just produced are converted back.
        benchmark::DoNotOptimize(from_utf16(units.data(), n, back));
    }
    set_bytes(state, t.utf8.size());
}

void ours_to_internal(benchmark::State& state) {
    const Texts& t = texts();
    std::string vmc(2 * t.utf8.size() + 1, '\0');
    for (auto _ : state) benchmark::DoNotOptimize(to_vmc(t.utf8, vmc));
    set_bytes(state, t.utf8.size());
}

void base_to_internal(benchmark::State& state) {
    const Texts& t = texts();
    std::vector<UChar> units(t.utf8.size() + 1);
    for (auto _ : state) benchmark::DoNotOptimize(to_utf16(t.utf8, units));
    set_bytes(state, t.utf8.size());
}

void ours_to_utf8(benchmark::State& state) {
    const Texts& t = texts();
    // The text came from UTF-8 of this size, so converting it back needs no more than that, plus
    // one byte.
    std::string back(t.utf8.size() + 1, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(from_vmc(t.vmc.data(), static_cast<int32_t>(t.vmc.size()), back));
    set_bytes(state, t.utf8.size());
}

void base_to_utf8(benchmark::State& state) {
    const Texts& t = texts();
    std::string back(t.utf8.size() + 1, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(from_utf16(t.utf16.data(), static_cast<int32_t>(t.utf16.size()), back));
    set_bytes(state, t.utf8.size());
}

BENCHMARK(ours_roundtrip)->Unit(benchmark::kMillisecond);
BENCHMARK(base_roundtrip)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_to_internal)->Unit(benchmark::kMillisecond);
BENCHMARK(base_to_internal)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_to_utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(base_to_utf8)->Unit(benchmark::kMillisecond);

}  // namespace
