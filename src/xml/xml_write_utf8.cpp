// The UTF-8 checks of the escaping writer, and the two text services built
// on them: xmlTextIsValid and xmlRepairText.
#include <cassert>
#include <cstring>

#include "xml/xml_write_int.h"

namespace {

// Checks and repairs UTF-8 one sequence at a time. Utf8SequenceCheck judges a sequence and reports
// how many bytes to step over; Utf8Check and Utf8Repair walk a text by those steps. The two text
// services first convert with xmlVmcToUtf8Converter, then run one of these walks over the
// converted bytes.
bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Eight bytes, all of them 0x20 to 0x7F.
bool PlainWord(const char* bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    const uint64_t high = 0x8080808080808080ull;
    // A byte below 0x20 borrows: 0x1F - 0x20 gives 0xFF, whose high bit survives the mask. A
    // borrow can wrongly flag the next byte too, but only when the word already fails.
    const uint64_t below_blank = (word - 0x2020202020202020ull) & ~word & high;
    return ((word & high) | below_blank) == 0;
}

}  // namespace

int Utf8SequenceCheck(const unsigned char* bytes, int32_t available, int32_t* length) {
    assert(available >= 1);
    unsigned char b = bytes[0];
    if (b < 0x80) {
        *length = 1;
        return b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
    }
    // A continuation byte without a lead, or a lead from 0xF8 up, counts as one byte, so the walk
    // resumes at the very next one.
    if (b <= 0xBF || b >= 0xF8) {
        *length = 1;
        return 0;
    }
    if (b <= 0xDF) {
        if (available < 2) {
            *length = 1;
            return 0;
        }
        *length = 2;
        return IsContinuation(bytes[1]);
    }
    if (b <= 0xEF) {
        // A sequence cut off by the end takes just the bytes that are left, so a caller's step
        // never passes the end.
        if (available <= 2) {
            *length = available;
            return 0;
        }
        *length = 3;
        if (!IsContinuation(bytes[1]) || !IsContinuation(bytes[2])) return 0;
        if (b == 0xED && bytes[1] >= 0xA0) return 0;                     // surrogates
        if (b == 0xEF && bytes[1] == 0xBF && bytes[2] >= 0xBE) return 0;  // U+FFFE, U+FFFF
        return 1;
    }
    if (available <= 3) {
        *length = available;
        return 0;
    }
    *length = 4;
    return IsContinuation(bytes[1]) && IsContinuation(bytes[2]) && IsContinuation(bytes[3]);
}

int Utf8Check(const char* bytes, int32_t* length) {
    int32_t n = *length;
    int32_t i = 0;
    while (i < n) {
        if (n - i >= 8 && PlainWord(bytes + i)) {
            i += 8;
            continue;
        }
        int32_t step;
        // For the bytes 'a', 'b', 0x80, 'c' the length becomes 2.
        if (!Utf8SequenceCheck(reinterpret_cast<const unsigned char*>(bytes) + i, n - i, &step)) {
            *length = i;
            return 0;
        }
        i += step;
    }
    return 1;
}

int Utf8Repair(char* bytes, int32_t length, char replacement) {
    int replaced = 0;
    int32_t in = 0;
    int32_t out = 0;
    while (in < length) {
        int32_t step;
        if (Utf8SequenceCheck(reinterpret_cast<const unsigned char*>(bytes) + in, length - in, &step)) {
            // A bad sequence shrinks to one byte, so out never overtakes in; the ranges may
            // overlap, hence memmove.
            memmove(bytes + out, bytes + in, static_cast<size_t>(step));
            out += step;
        } else {
            bytes[out++] = replacement;
            replaced++;
        }
        in += step;
    }
    // With nothing shortened this writes bytes[length], so the buffer needs one byte more than
    // length.
    bytes[out] = 0;
    return replaced;
}

int xmlTextIsValid(const char* text) {
    if (!text) return 0;
    xmlConvBuffer converted;
    ConvBufferInit(&converted, static_cast<int32_t>(strlen(text)), 3);
    xmlQuietConversion = 1;
    int32_t n = xmlVmcToUtf8Converter(converted.data, text, converted.size);
    xmlQuietConversion = 0;
    // A failed conversion counts as invalid text.
    int valid = n >= 0 && Utf8Check(converted.data, &n);
    ConvBufferRelease(&converted);
    return valid;
}

int xmlRepairText(char* text, char replacement) {
    if (!text) return -1;
    int32_t length = static_cast<int32_t>(strlen(text));
    xmlConvBuffer converted;
    ConvBufferInit(&converted, length, 3);
    int32_t n = xmlVmcToUtf8Converter(converted.data, text, converted.size);
    int replaced = -1;
    if (n >= 0) {
        replaced = Utf8Repair(converted.data, n, replacement);
        // The text is rewritten only after a replacement, and within its old length plus the NUL.
        if (replaced > 0 && xmlUtf8ToVmcConverter(text, converted.data, length + 1) < 0) replaced = -1;
    }
    ConvBufferRelease(&converted);
    return replaced;
}
