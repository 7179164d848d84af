// ASCII checks of the converters' fast paths. Bytes 0x01 to 0x7F stand
// for themselves in UTF-8 and in the Vmc form, and a text of such bytes
// alone is already in normal form C, so it converts to a copy of itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// True when none of the length bytes at text is above 0x7F.
inline bool xml_is_ascii(const char* text, size_t length) {
    const uint64_t high = 0x8080808080808080ull;
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, sizeof word);
        any |= word;
    }
    for (; i < length; i++) any |= static_cast<unsigned char>(text[i]);
    return (any & high) == 0;
}

// What a walk over a text found, as bits of xml_scan's result.
enum : unsigned {
    XML_SCAN_END = 1,     // the NUL (the walk's end, never in the result)
    XML_SCAN_HIGH = 2,    // a byte above 0x7F
    XML_SCAN_MARKUP = 4,  // an ASCII byte that escaped writing replaces or checks:
                          // & < > " ' and the controls other than tab, line feed
                          // and carriage return
};

struct xmlScanTable {
    uint8_t kind[256] = {};
    constexpr xmlScanTable() {
        kind[0] = XML_SCAN_END;
        for (int b = 1; b < 0x20; b++) kind[b] = XML_SCAN_MARKUP;
        for (uint8_t c : {'\t', '\n', '\r'}) kind[c] = 0;
        for (uint8_t c : {'&', '<', '>', '"', '\''}) kind[c] = XML_SCAN_MARKUP;
        for (int b = 0x80; b < 0x100; b++) kind[b] = XML_SCAN_HIGH;
    }
};
inline constexpr xmlScanTable kXmlScan;

#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define XML_SCAN_BLOCKS 1
#endif
#else
#define XML_SCAN_BLOCKS 1
#endif
#endif

#ifdef XML_SCAN_BLOCKS
// The 16 bytes from text in one load, where they lie in text's page (so
// never fault past a NUL); false where they would cross into the next.
inline bool xml_load_head(const char* text, __m128i* v) {
    if ((reinterpret_cast<uintptr_t>(text) & 4095) > 4096 - 16) return false;
    *v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    return true;
}
#endif

// One walk over a NUL-ended text: its length in *length and the bits of
// what it holds (0 for plain ASCII that needs no escape). Where SSE2 is at
// hand the walk reads aligned 16-byte blocks, which never cross a page (so
// never fault past the NUL); the bytes outside the text are masked off.
inline unsigned xml_scan(const char* text, size_t* length) {
#ifdef XML_SCAN_BLOCKS
    uintptr_t offset = reinterpret_cast<uintptr_t>(text) & 15;
    const __m128i* block = reinterpret_cast<const __m128i*>(text - offset);
    unsigned inside = 0xFFFFu << offset & 0xFFFFu;
    unsigned high = 0, markup = 0;
    for (;; ++block, inside = 0xFFFFu) {
        __m128i v = _mm_load_si128(block);
        auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        __m128i nul_bytes = is(0);
        __m128i fine_controls = _mm_or_si128(_mm_or_si128(is('\t'), is('\n')), _mm_or_si128(is('\r'), nul_bytes));
        // Signed, so bytes above 0x7F count as below 0x20 too; the high mask takes them out.
        __m128i controls = _mm_andnot_si128(fine_controls, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
        __m128i specials = _mm_or_si128(_mm_or_si128(_mm_or_si128(is('&'), is('<')), _mm_or_si128(is('>'), is('"'))),
                                        _mm_or_si128(is('\''), controls));
        unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(v));
        unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(nul_bytes)) & inside;
        unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(specials)) & ~hi;
        if (nul) inside &= (nul & (0u - nul)) - 1;  // the bytes before the NUL
        high |= hi & inside;
        markup |= bad & inside;
        if (nul) {
            const char* end = reinterpret_cast<const char*>(block) + __builtin_ctz(nul);
            *length = static_cast<size_t>(end - text);
            return (high ? XML_SCAN_HIGH : 0u) | (markup ? XML_SCAN_MARKUP : 0u);
        }
    }
#else
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned found = 0;
    for (;; ++p) {
        unsigned kind = kXmlScan.kind[*p];
        if (kind) {
            if (kind == XML_SCAN_END) break;
            found |= kind;
        }
    }
    *length = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(text));
    return found;
#endif
}

// The lighter walk of a reader, which needs no escape: true when no byte of
// the NUL-ended text is above 0x7F; its length in *length. Blocks as above.
inline bool xml_scan_ascii(const char* text, size_t* length) {
#ifdef XML_SCAN_BLOCKS
    // A text shorter than 16 bytes in one load.
    __m128i head;
    if (xml_load_head(text, &head)) {
        unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_setzero_si128())));
        if (nul) {
            unsigned n = static_cast<unsigned>(__builtin_ctz(nul));
            *length = n;
            return (static_cast<unsigned>(_mm_movemask_epi8(head)) & ((1u << n) - 1)) == 0;
        }
    }
    uintptr_t offset = reinterpret_cast<uintptr_t>(text) & 15;
    const __m128i* block = reinterpret_cast<const __m128i*>(text - offset);
    unsigned inside = 0xFFFFu << offset & 0xFFFFu;
    unsigned high = 0;
    for (;; ++block, inside = 0xFFFFu) {
        __m128i v = _mm_load_si128(block);
        unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & inside;
        unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(v)) & inside;
        if (nul) {
            high |= hi & ((nul & (0u - nul)) - 1);
            const char* end = reinterpret_cast<const char*>(block) + __builtin_ctz(nul);
            *length = static_cast<size_t>(end - text);
            return high == 0;
        }
        high |= hi;
    }
#else
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned high = 0;
    for (; *p; ++p) high |= *p;
    *length = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(text));
    return (high & 0x80) == 0;
#endif
}

// True when the length bytes at source, with the NUL behind them, fit into
// size bytes at destination as they stand; then they are copied there.
inline bool xml_copy_ascii(char* destination, const char* source, int32_t length, int32_t size) {
    if (length >= size || !xml_is_ascii(source, static_cast<size_t>(length))) return false;
    memcpy(destination, source, static_cast<size_t>(length) + 1);
    return true;
}
