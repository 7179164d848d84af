// Helpers shared by the files of the Unicode bridge: the store mode and
// converter tests, the source names of its log messages.
#pragma once

#include <cstdint>

#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_init.h"

enum : uint32_t {
    UNI_TRACE_BIT = 0x100000,           // debug_level bit of the multibyte layer
    UNI_BLANK = 0x20,
    UNI_PAD_BLANK_PREFIX = 0x9B9C9D00,  // with any last byte: characters that weigh as a blank
    UNI_CLASSIC_PAD_MAX = 32767,        // a count of -1 in classic VmcMbsPadCmp
    UNI_NATIVE_BUFFER_SIZE = 1024,      // first size of each native work buffer
};

// The source name that the bridge's log messages carry.
#define UNI_SRC_ICUSTR "logic/lib/mb/icustr"

inline bool uni_utft(void) { return VMCget_store_mode() == VMC_STORE_UTFT; }

// The current converter is single-byte (flag 0x2 of the current locale).
inline bool uni_single_byte_converter(void) {
    return (VMCcurrent_locale()->flags & VMC_LOCALE_NOT_MULTIBYTE) != 0;
}

// The direct path of ICU collation (uni_fast.cpp). uni_fast_init takes the
// weights of a newly opened collator. uni_fast_compare answers for two texts
// of len1 and len2 bytes (width above 0: each padded with blanks to width
// UTF-16 units) when it can weigh them itself: true with the collator's
// result, else false (the iterators must answer).
struct UCollator;
void uni_fast_init(const UCollator* coll);
bool uni_fast_compare(const VmcString* s1, int len1, const VmcString* s2, int len2, int width, bool primary_only,
                      int* result);

// The classic half of VmcMbsPadCmp.
int uni_classic_padcmp(const VmcString* s1, int m, const VmcString* s2, int n);

// The next character of a text within its count (p and count move past
// it); false with *c = filler once the count is spent or the NUL (or a cut
// character) is met, the count then 0.
inline bool uni_next_char(const VmcString*& p, int& count, VmcChar* c, VmcChar filler) {
    int r = count > 0 ? vmc::decode(p, count, c) : vmc::DECODE_END;
    if (r <= 0) {
        count = 0;
        *c = filler;
        return false;
    }
    p += r;
    count -= r;
    return true;
}
