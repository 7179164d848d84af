// Conversions between IEEE and NSK floats and doubles, and between NSK and
// System/390 (through IEEE, least significant byte first).
#include <csignal>
#include <cstdint>

#include "platform/data/floatrep.h"
#include "platform/data/floatrep_bits.h"
#include "platform/hook/hook.h"

using namespace floatrep;

namespace {

// Rewrites a float or double in place by moving its sign, exponent and fraction between the IEEE
// layout and the NSK one, where the exponent sits in the low 9 bits and the fraction lies between
// it and the sign. The NSK side is read and written most significant byte first; the format codes
// matter only for the IEEE side. System/390 conversions chain two steps through the same buffer,
// so the second must name the byte order the first one wrote.
const uint32_t NSK_EXP_MASK = 0x1FF;  // 9 exponent bits, excess 256

// Logs the overflow and raises SIGFPE; when a handler returns, the value is
// left as it was.
void exponent_overflow(const char* kind, const char* from, const char* to) {
    // Logging comes before the signal because the default action of SIGFPE ends the process.
    al_hook_log(__FILE__, __LINE__, "FPE", 0, "Exponent overflow in conversion of %s  format %s to %s",
                kind, from, to);
    raise(SIGFPE);
}

bool nsk_to_ieee32(void* buffer, int target) {
    uint32_t n = get32_be(buffer);
    if (n == 0) {
        put_ieee32(buffer, target, 0);
        return true;
    }
    int32_t exp = int32_t(n & NSK_EXP_MASK);
    // Rebiases from excess 256 to excess 127, so 256 (the exponent of 1.0) becomes 127. Exponent 0
    // stays 0, while 1 to 128 come out negative and are refused below along with anything over
    // 384.
    int32_t field = exp ? exp - 129 : 0;
    if (field < 0 || field > 255) {
        exponent_overflow("float", "NSK", "IEEE");
        return false;
    }
    uint32_t frac22 = (n >> 9) & 0x3FFFFF;
    put_ieee32(buffer, target, (n & 0x80000000u) | uint32_t(field) << 23 | frac22 << 1);
    return true;
}

bool ieee_to_nsk64(void* buffer, int source) {
    uint64_t bits = get_ieee64(buffer, source);
    if (bits == 0) {
        put64_be(buffer, 0);
        return true;
    }
    int64_t field = int64_t(bits >> 52) & 0x7FF;
    // The double's bias is 1023, hence 1023 - 767 = 256 for 1.0. Only fields 767 to 1278 fit the 9
    // bits.
    int64_t exp = field ? field - 767 : 0;
    if (exp < 0 || exp > 511) {
        exponent_overflow("double", "IEEE", "NSK");
        return false;
    }
    // NSK has 54 fraction bits against 52 here, so the two lowest are filled with zeros and no
    // precision is lost.
    uint64_t frac54 = (bits & 0xFFFFFFFFFFFFFull) << 2;
    put64_be(buffer, (bits & 0x8000000000000000ull) | frac54 << 9 | uint64_t(exp));
    return true;
}

}  // namespace

void f_ieee_to_nsk(void* buffer, int source, int) {
    uint32_t bits = get_ieee32(buffer, source);
    if (bits == 0) {
        put32_be(buffer, 0);
        return;
    }
    uint32_t field = (bits >> 23) & 0xFF;
    // The largest result is 255 + 129 = 384, which fits 9 bits, so this direction needs no
    // overflow check. For example -2.5, 0xC0200000, has field 128 and becomes 0xA0000101.
    uint32_t exp = field ? field + 129 : 0;
    // NSK holds one fraction bit fewer, so the lowest bit is cut off, not rounded.
    uint32_t frac22 = (bits & 0x7FFFFF) >> 1;
    put32_be(buffer, (bits & 0x80000000u) | frac22 << 9 | exp);
}

void f_nsk_to_ieee(void* buffer, int, int target) { nsk_to_ieee32(buffer, target); }

void d_ieee_to_nsk(void* buffer, int source, int) { ieee_to_nsk64(buffer, source); }

void d_nsk_to_ieee(void* buffer, int, int target) {
    uint64_t n = get64_be(buffer);
    if (n == 0) {
        put_ieee64(buffer, target, 0);
        return;
    }
    uint64_t exp = n & NSK_EXP_MASK;
    uint64_t field = exp ? exp + 767 : 0;
    uint64_t frac52 = (n >> 11) & 0xFFFFFFFFFFFFFull;
    put_ieee64(buffer, target, (n & 0x8000000000000000ull) | field << 52 | frac52);
}

void f_nsk_to_os390(void* buffer, int, int) {
    // After an overflow the buffer still holds the NSK bytes, so the second step must not run on
    // it.
    if (nsk_to_ieee32(buffer, FLOAT_IEEE_LSB))
        f_ieee_to_os390(buffer, FLOAT_IEEE_LSB, FLOAT_OS390);
}

void f_os390_to_nsk(void* buffer, int, int) {
    f_os390_to_ieee(buffer, FLOAT_OS390, FLOAT_IEEE_LSB);
    f_ieee_to_nsk(buffer, FLOAT_IEEE_LSB, FLOAT_NSK);
}

void d_nsk_to_os390(void* buffer, int, int) {
    d_nsk_to_ieee(buffer, FLOAT_NSK, FLOAT_IEEE_LSB);
    d_ieee_to_os390(buffer, FLOAT_IEEE_LSB, FLOAT_OS390);
}

void d_os390_to_nsk(void* buffer, int, int) {
    d_os390_to_ieee(buffer, FLOAT_OS390, FLOAT_IEEE_LSB);
    ieee_to_nsk64(buffer, FLOAT_IEEE_LSB);
}
