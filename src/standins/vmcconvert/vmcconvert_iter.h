// The state of the conversion library's iterators, shared by the library
// and its callers.
#pragma once

#include <cstdint>

// The state of an iterator over the UTF-16 units (or, for the UTF-32
// iterator, the code points) of one Vmc text. A plain record: a copy
// iterates on independently of the original. 32 bytes.
struct VmcIterVmcToUtf16 {
    const char* text;    // the Vmc text
    int32_t end;         // bytes of text that may be read (the NUL ends it sooner)
    int32_t pos;         // bytes taken: the start of the next character
    int32_t capacity;    // units to deliver at most, -1 none; with VMC_OPT_PAD the units to reach
    int32_t units;       // units delivered
    int32_t chars;       // characters taken (a character limit is turned into end)
    uint16_t low;        // second unit of a surrogate pair still to deliver, 0 none
    uint8_t flags;       // VMC_ITER_* bits
    int8_t result;       // 0, or the first failure met (VMC_CONV_ERROR, VMC_CONV_UNCONVERTIBLE)
};
struct VmcIterVmcToUtf32 : VmcIterVmcToUtf16 {};

// Bits of VmcIterVmcToUtf16::flags.
enum {
    VMC_ITER_SUBSTITUTE = 0x01,  // bad characters deliver U+FFFD
    VMC_ITER_QUIET = 0x02,       // failures are not reported
    VMC_ITER_METAMAX_HIGH = 0x04,
    VMC_ITER_PAD = 0x08,
    VMC_ITER_NUL = 0x10,         // the text's NUL was met
    VMC_ITER_UTF32 = 0x20,       // units are code points
    VMC_ITER_REPORTED = 0x40,    // the failure has been reported
};
