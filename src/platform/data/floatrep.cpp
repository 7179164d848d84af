// Stored floats and doubles (IEEE, low byte first), the byte reversal and
// the tables that pick a converter for a pair of float formats.
#include "platform/data/floatrep.h"

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>

#include "platform/data/floatrep_bits.h"
#include "platform/host/last_error.h"

using namespace floatrep;

namespace {

// value rounded to single precision; beyond the float range it becomes the
// largest float or infinity as round-to-nearest says (no undefined cast).
float to_single(double value) {
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
        // half a unit in the last place above FLT_MAX rounds to infinity
        const double limit = double(FLT_MAX) + std::ldexp(1.0, 103);
        if (std::fabs(value) >= limit) return std::signbit(value) ? -INFINITY : INFINITY;
        return std::signbit(value) ? -FLT_MAX : FLT_MAX;
    }
    return static_cast<float>(value);
}

void reverse_bytes(void* buffer, int n) {
    uint8_t* b = static_cast<uint8_t*>(buffer);
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        uint8_t t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
}

int convert(const float_converter (&table)[4][4], int target, int source, void* buffer) {
    if (target < 1 || target > 4 || source < 1 || source > 4) {
        al_set_error(EINVAL);
        return -1;
    }
    table[target - 1][source - 1](buffer, source, target);
    return 0;
}

}  // namespace

void store_float_le(void* buffer, double value) { put32_le(buffer, std::bit_cast<uint32_t>(to_single(value))); }

double load_float_le(const void* buffer) { return std::bit_cast<float>(get32_le(buffer)); }

void store_double_le(void* buffer, double value) { put64_le(buffer, std::bit_cast<uint64_t>(value)); }

double load_double_le(const void* buffer) { return std::bit_cast<double>(get64_le(buffer)); }

void swap_bytes4(void* buffer, int, int) { reverse_bytes(buffer, 4); }
void swap_bytes8(void* buffer, int, int) { reverse_bytes(buffer, 8); }
void no_convert4(void*, int, int) {}
void no_convert8(void*, int, int) {}

const float_converter float_format_table[4][4] = {
    {no_convert4, swap_bytes4, f_nsk_to_ieee, f_os390_to_ieee},
    {swap_bytes4, no_convert4, f_nsk_to_ieee, f_os390_to_ieee},
    {f_ieee_to_nsk, f_ieee_to_nsk, no_convert4, f_os390_to_nsk},
    {f_ieee_to_os390, f_ieee_to_os390, f_nsk_to_os390, no_convert4},
};

const float_converter double_format_table[4][4] = {
    {no_convert8, swap_bytes8, d_nsk_to_ieee, d_os390_to_ieee},
    {swap_bytes8, no_convert8, d_nsk_to_ieee, d_os390_to_ieee},
    {d_ieee_to_nsk, d_ieee_to_nsk, no_convert8, d_os390_to_nsk},
    {d_ieee_to_os390, d_ieee_to_os390, d_nsk_to_os390, no_convert8},
};

int float_format_convert(int target, int source, void* buffer) {
    return convert(float_format_table, target, source, buffer);
}

int double_format_convert(int target, int source, void* buffer) {
    return convert(double_format_table, target, source, buffer);
}
