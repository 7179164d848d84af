// Records and types shared by the conversion library and its callers: the
// conversion record with its option bits and results, and the handler
// types (the iterator state is in vmcconvert_iter.h). The platform layer's
// binding includes these headers; the library's own entry points are
// declared in vmcconvert.h.
#pragma once

#include <cstdarg>
#include <cstdint>

// A character of the multibyte form (see vmcconvert.h).
typedef uint32_t VmcChar;

// The conversion record: seven ints passed with every conversion. Lengths
// and counts are in the units of their side: bytes for Vmc, UTF-8 and
// native text, 16-bit units for UTF-16 and UTF-16 bytes.
enum {
    VMC_REC_SOURCE_LENGTH,  // source units; -1: up to the NUL
    VMC_REC_CHAR_LIMIT,     // characters to convert at most; -1: no limit
    VMC_REC_DEST_CAPACITY,  // destination units; -1: no limit
    VMC_REC_OPTIONS,        // VMC_OPT_* bits
    VMC_REC_CONSUMED,       // written back: source units consumed (a NUL met counts)
    VMC_REC_UNREAD,         // written back: units of the text, with its NUL, left unread
    VMC_REC_PRODUCED,       // written back: destination units produced (no terminator)
    VMC_REC_SIZE,
};

// Option bits of the record.
enum {
    VMC_OPT_SUBSTITUTE = 0x04,    // a character without a form in the target becomes its
                                  // substitute and the conversion goes on; the result is then -3
    VMC_OPT_QUIET = 0x08,         // failures are not reported to the conversion error handler
    VMC_OPT_METAMAX_HIGH = 0x10,  // the meta-maximum becomes U+FFFF (collates above all)
    VMC_OPT_PAD = 0x20,           // iterators: blanks after the text up to the capacity
    VMC_OPT_TEXT = 0x40,          // substitutes as 0x04, and success returns the units produced
};

// Results: 0 or more success (the characters converted), else one of these.
enum {
    VMC_CONV_ERROR = -1,          // an illegal source sequence, or no converter
    VMC_CONV_NO_ROOM = -2,        // the destination is too small
    VMC_CONV_UNCONVERTIBLE = -3,  // a character without a form in the target (or substituted)
};

// Answers non-zero in the UTF-T store mode.
typedef int (*vmc_utft_mode_fn)(void);
// Receives the name of the failing entry point and a printf message.
typedef void (*vmc_conv_error_fn)(const char* name, const char* format, va_list args);
// Answers the replacement of the meta-maximum: a native code (one byte, or
// two as high << 8 | low) or a VmcChar.
typedef unsigned int (*vmc_metamax_fn)(void);
