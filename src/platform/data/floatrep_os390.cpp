// Conversions between IEEE and System/390 hexadecimal floating point, for
// floats (4 bytes) and doubles (8 bytes). Both sizes share one algorithm
// over a description of the two layouts.
#include <cassert>
#include <cstdint>

#include "platform/data/floatrep.h"
#include "platform/data/floatrep_bits.h"
#include "platform/hook/hook.h"

using namespace floatrep;

namespace {

// The two layouts of one size.
struct Layout {
    int width;          // bits of the value: 32 or 64
    int frac_bits;      // IEEE fraction bits after the leading 1
    int exp_mask;       // IEEE exponent field mask
    int bias;           // IEEE exponent bias
    int hex_bias_adj;   // hexadecimal exponent offset for negative binary exponents
    int hex_frac_bits;  // System/390 fraction bits
    const char* name;   // "f_" or "d_" in messages
};

const Layout FLOAT_LAYOUT = {32, 23, 0xFF, 127, 31, 24, "f_"};
const Layout DOUBLE_LAYOUT = {64, 52, 0x7FF, 1023, 255, 56, "d_"};

// 9.999999999999e75: the double beyond the System/390 range that stands for
// its largest value, and that largest value (sign bits excluded).
const uint64_t IEEE_NEAR_MAX = 0x4FB61BCCA71196A7ull;
const uint64_t OS390_MAX = 0x7FFFFFFFFFFFFFFFull;

uint64_t load(const Layout& l, const void* buffer, int code) {
    return l.width == 32 ? get_ieee32(buffer, code) : get_ieee64(buffer, code);
}

void store(const Layout& l, void* buffer, int code, uint64_t v) {
    if (l.width == 32)
        put_ieee32(buffer, code, uint32_t(v));
    else
        put_ieee64(buffer, code, v);
}

uint64_t low_mask(int bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

void log_source_overflow(const Layout& l, int exponent, const uint8_t* b) {
    if (l.width == 64)
        al_hook_log(__FILE__, __LINE__, "FPE", 0,
                    "MAX Exponent overflow (%d) in conversion of double from IEEE "
                    "0x%02X%02X%02X%02X%02X%02X%02X%02X to OS390",
                    exponent, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

void ieee_to_os390(const Layout& l, void* buffer, int source) {
    const uint64_t sign_bit = 1ull << (l.width - 1);
    uint64_t bits = load(l, buffer, source);
    uint64_t sign = bits & sign_bit;
    int field = int(bits >> l.frac_bits) & l.exp_mask;
    uint64_t frac = bits & low_mask(l.frac_bits);

    if (field == 0) {  // zero keeps its sign; a denormal becomes zero
        store(l, buffer, FLOAT_IEEE_MSB, frac == 0 ? sign : 0);
        return;
    }
    if (field == l.exp_mask) {
        if (frac == 0)
            al_hook_log(__FILE__, __LINE__, "FPE", 0, "infinite in %sieee_to_os390, generating SIGFPE",
                        l.name);
        al_hook_log(__FILE__, __LINE__, "FPE", 0, "NaN in %sieee_to_os390, generating SIGFPE", l.name);
    }
    if (l.width == 64 && (bits & ~sign_bit) == IEEE_NEAR_MAX) {
        store(l, buffer, FLOAT_IEEE_MSB, sign | OS390_MAX);
        return;
    }

    // m = x / 2^w with the leading 1; kept with 7 more low bits so that the
    // shifts below lose nothing the target could hold.
    const int w = l.frac_bits + 7;
    uint64_t x = ((1ull << l.frac_bits) | frac) << 7;
    int e = field - l.bias;
    int hex_exp;
    if (e >= 0) {
        x <<= e % 4;
        hex_exp = e / 4;
    } else {
        x >>= (-e) % 4;
        hex_exp = field / 4 - l.hex_bias_adj;  // floor((e + bias) / 4) - adj
    }
    if (x >= 1ull << w) {
        x >>= 4;
        hex_exp++;
    }
    uint64_t f = x >> (w - l.hex_frac_bits);
    assert(f < 1ull << l.hex_frac_bits);
    hex_exp += 64;
    if (hex_exp < 0) {
        store(l, buffer, FLOAT_IEEE_MSB, sign);
        return;
    }
    if (hex_exp >= 128) {
        log_source_overflow(l, hex_exp, static_cast<const uint8_t*>(buffer));
        store(l, buffer, FLOAT_IEEE_MSB, sign | (OS390_MAX & low_mask(l.width - 1)));
        return;
    }
    store(l, buffer, FLOAT_IEEE_MSB, sign | uint64_t(hex_exp) << l.hex_frac_bits | f);
}

void os390_to_ieee(const Layout& l, void* buffer, int target) {
    const uint64_t sign_bit = 1ull << (l.width - 1);
    uint64_t v = load(l, buffer, FLOAT_IEEE_MSB);
    uint64_t sign = v & sign_bit;
    int hex_exp = int(v >> l.hex_frac_bits) & 0x7F;
    uint64_t f = v & low_mask(l.hex_frac_bits);

    if (f == 0) {  // a zero of any exponent is zero with its sign
        store(l, buffer, target, sign);
        return;
    }
    if (l.width == 64 && (v & ~sign_bit) == OS390_MAX) {
        store(l, buffer, target, sign | IEEE_NEAR_MAX);
        return;
    }

    // Shift the fraction until its leading 1 stands before the binary point.
    int p = 0;
    while (!(f & (1ull << (l.hex_frac_bits - 1 - p)))) p++;
    uint64_t frac = (f << p) >> (l.hex_frac_bits - 1 - l.frac_bits);
    frac &= low_mask(l.frac_bits);
    int biased = 4 * (hex_exp - 64) - (p + 1) + l.bias;
    if (biased >= l.exp_mask) {
        assert(l.width == 32);  // a System/390 double always fits
        al_hook_log(__FILE__, __LINE__, "FPE", 0,
                    "MAX Exponent overflow (%d) in conversion of float from OS390 "
                    "0x%02X%02X%02X%02X to IEEE",
                    biased, unsigned(v >> 24) & 0xFF, unsigned(v >> 16) & 0xFF,
                    unsigned(v >> 8) & 0xFF, unsigned(v) & 0xFF);
        // the largest finite value: the fraction is truncated, never rounded up
        store(l, buffer, target, sign | uint64_t(l.exp_mask - 1) << l.frac_bits |
                                     low_mask(l.frac_bits));
        return;
    }
    if (biased <= 0) {
        store(l, buffer, target, sign);
        return;
    }
    store(l, buffer, target, sign | uint64_t(biased) << l.frac_bits | frac);
}

}  // namespace

void f_ieee_to_os390(void* buffer, int source, int) { ieee_to_os390(FLOAT_LAYOUT, buffer, source); }
void d_ieee_to_os390(void* buffer, int source, int) { ieee_to_os390(DOUBLE_LAYOUT, buffer, source); }
void f_os390_to_ieee(void* buffer, int, int target) { os390_to_ieee(FLOAT_LAYOUT, buffer, target); }
void d_os390_to_ieee(void* buffer, int, int target) { os390_to_ieee(DOUBLE_LAYOUT, buffer, target); }
