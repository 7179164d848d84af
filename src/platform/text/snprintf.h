// Bounded formatting that always terminates its output, and a decimal
// writer for 32-bit integers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats into buf, writing at most size bytes; when size is above 0 the
// output always ends in a NUL. Returns the length of the formatted text when
// it fits together with its NUL, else -1 (the text was cut).
int al_snprintf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int al_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// Longest text int_to_text writes: a sign, ten digits and the NUL.
enum { INT_TO_TEXT_SIZE = 12 };

// Writes the decimal form of value ("-" in front of negatives) and a NUL
// into buf, which holds at least INT_TO_TEXT_SIZE bytes.
void int_to_text(int32_t value, char* buf);
