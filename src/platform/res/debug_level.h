// The resource debug_level: a bit set (written in octal) that switches the
// layer's traces.
#pragma once

#include <cstdarg>
#include <cstdint>

extern uint32_t debug_level;

// Writes a trace line to the error stream while debug_level has all of bits.
void debug_trace(uint32_t bits, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void debug_vtrace(uint32_t bits, const char* fmt, va_list ap);
