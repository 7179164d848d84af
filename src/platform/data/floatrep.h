// Floating-point numbers as stored bytes: IEEE values low byte first
// (whatever the host order), and in-place conversions between the float
// formats of other platforms.
//
// Format codes: 1 IEEE, most significant byte first; 2 IEEE, least
// significant byte first (this machine's own); 3 NSK; 4 System/390. NSK and
// System/390 values are always stored most significant byte first.
//
// NSK float, as a 32-bit value: bit 31 sign, bits 30-9 the 22 fraction bits
// after a leading 1, bits 8-0 the exponent with excess 256. NSK double, as a
// 64-bit value: bit 63 sign, bits 62-9 a 54-bit fraction, bits 8-0 the
// exponent with excess 256. All-zero bytes are zero.
//
// System/390 (hexadecimal floating point): byte 0 the sign (bit 7) and a
// 7-bit exponent of 16 with excess 64; then 3 (float) or 7 (double) bytes of
// a fraction 0.F; the value is 0.F * 16^(exponent - 64).
#pragma once

enum {
    FLOAT_IEEE_MSB = 1,
    FLOAT_IEEE_LSB = 2,
    FLOAT_NSK = 3,
    FLOAT_OS390 = 4,
};

// Stored float: 4 bytes, IEEE single precision, low byte first. Stored
// double: 8 bytes, IEEE double, low byte first. No alignment needed.
void store_float_le(void* buffer, double value);  // rounds to single precision
double load_float_le(const void* buffer);
void store_double_le(void* buffer, double value);
double load_double_le(const void* buffer);

// A converter rewrites the 4 or 8 bytes at buffer in place from the source
// format to the target format. The IEEE side is read or written in the order
// its code names (anything but 1 counts as 2).
typedef void (*float_converter)(void* buffer, int source, int target);

// Converters indexed [target - 1][source - 1]: 4-byte and 8-byte values.
extern const float_converter float_format_table[4][4];
extern const float_converter double_format_table[4][4];

// Call the table entry for the pair; 0, or -1 (errno EINVAL) for a code
// outside 1..4.
int float_format_convert(int target, int source, void* buffer);
int double_format_convert(int target, int source, void* buffer);

void f_ieee_to_nsk(void* buffer, int source, int target);
void f_nsk_to_ieee(void* buffer, int source, int target);
void d_ieee_to_nsk(void* buffer, int source, int target);
void d_nsk_to_ieee(void* buffer, int source, int target);
void f_ieee_to_os390(void* buffer, int source, int target);
void f_os390_to_ieee(void* buffer, int source, int target);
void d_ieee_to_os390(void* buffer, int source, int target);
void d_os390_to_ieee(void* buffer, int source, int target);
void f_nsk_to_os390(void* buffer, int source, int target);
void f_os390_to_nsk(void* buffer, int source, int target);
void d_nsk_to_os390(void* buffer, int source, int target);
void d_os390_to_nsk(void* buffer, int source, int target);
void swap_bytes4(void* buffer, int source, int target);
void swap_bytes8(void* buffer, int source, int target);
void no_convert4(void* buffer, int source, int target);
void no_convert8(void* buffer, int source, int target);
