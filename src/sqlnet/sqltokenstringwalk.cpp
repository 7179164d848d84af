// The whole-string walks of SQLTokenString: the conversion between the
// peer's and this machine's byte order and float format, and the trace dump.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/data/floatrep.h"
#include "sql/common/sqllogger.h"
#include "sqlnet/sqlnetprotocol.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltokenstring.h"

// Walks a token string from its first byte to its length, independent of the read position,
// finding each next item from the tag and size of the current one. ConvertByteOrder rewrites
// numbers and memory lengths in place and stops with a protocol error at an unknown tag or a cut
// item. Log only reads, and instead of failing it prints what it can of damaged contents. Both
// depend on ItemSize, which expects a memory length low byte first, so the conversion has to swap
// that length at the right moment.
#define TS_FILE "sqltokenstring"

namespace {

// The size of the item at pos from its tag (the memory length read as it
// stands); 0 for an unknown tag.
int32_t ItemSize(const unsigned char* at) {
    switch (at[0]) {
    case SQLNWTbs1: return 2;
    case SQLNWTbs2:
    case SQLNWTToken: return 3;
    case SQLNWTbs4: return 5;
    case SQLNWTbs8:
    case SQLNWTdouble: return 9;
    // Needs three readable bytes at the item. Length bytes 03 01 mean 259, so the item takes 262
    // bytes.
    case SQLNWTmemory: return 3 + (at[1] | (at[2] << 8));
    default: return 0;
    }
}

void Reverse(unsigned char* at, int n) {
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        unsigned char t = at[i];
        at[i] = at[j];
        at[j] = t;
    }
}

// For the conversion walk only; the dump shortens a cut item instead.
[[noreturn]] void Truncated(int32_t pos) {
    SQLNetProtocolError(TS_FILE, __LINE__, "Token string ends inside an item at position %d", pos);
}

}  // namespace

void SQLTokenString::ConvertByteOrder(bool swap, int fromFormat, int toFormat, int direction) {
    // This read-only first walk runs only when the formats differ and one is outside the supported
    // range. A string without doubles passes it and is still converted below.
    if (fromFormat != toFormat && (fromFormat < FLOAT_IEEE_MSB || fromFormat > FLOAT_OS390 ||
                                   toFormat < FLOAT_IEEE_MSB || toFormat > FLOAT_OS390)) {
        // A double in a format that has no conversion: refused before any
        // byte changes.
        for (int32_t pos = 0; pos < length;) {
            const unsigned char* at = buffer + pos;
            // Only the tag and length of a memory item are counted at first, as the length bytes
            // must be known to exist before they are read.
            int32_t n = at[0] == SQLNWTmemory ? 3 : ItemSize(at);
            if (n == 0) SQLNetProtocolError(TS_FILE, __LINE__, "Unexpected SQLNWTokenType %d", at[0]);
            if (n > length - pos) Truncated(pos);
            if (at[0] == SQLNWTdouble)
                SQLNetProtocolError(TS_FILE, __LINE__, "Unexpected float format %d", direction == 0 ? fromFormat : toFormat);
            // The length is still in the peer's order only when a received string needs swapping:
            // bytes 00 05 then mean 5.
            if (at[0] == SQLNWTmemory) n = 3 + (swap && direction == 0 ? (at[2] | (at[1] << 8)) : (at[1] | (at[2] << 8)));
            if (n > length - pos) Truncated(pos);
            pos += n;
        }
    }
    int32_t pos = 0;
    // Items are converted one by one, so an error further on leaves the earlier ones already
    // converted.
    while (pos < length) {
        unsigned char* at = buffer + pos;
        int tag = at[0];
        int32_t fixed = tag == SQLNWTmemory ? 3 : ItemSize(at);
        if (fixed == 0) SQLNetProtocolError(TS_FILE, __LINE__, "Unexpected SQLNWTokenType %d", tag);
        if (fixed > length - pos) Truncated(pos);
        switch (tag) {
        case SQLNWTbs2:
        case SQLNWTToken:
            if (swap) Reverse(at + 1, 2);
            break;
        case SQLNWTbs4:
            if (swap) Reverse(at + 1, 4);
            break;
        case SQLNWTbs8:
            if (swap) Reverse(at + 1, 8);
            break;
        case SQLNWTdouble:
            // swap has no effect on a double; its bytes change only when the two formats differ.
            if (fromFormat != toFormat && double_format_convert(toFormat, fromFormat, at + 1) != 0)
                SQLNetProtocolError(TS_FILE, __LINE__, "Unexpected float format %d", fromFormat);
            break;
        case SQLNWTmemory:
            // The size must be read while the length is low byte first: after the swap for a
            // received string, before it for one to be sent. For a length of 5 (05 00) the size is
            // 8; read after the outgoing swap it would come out as 1283.
            if (direction == 0 && swap) Reverse(at + 1, 2);
            fixed = ItemSize(at);
            if (direction != 0 && swap) Reverse(at + 1, 2);
            if (fixed > length - pos) Truncated(pos);
            break;
        default: break;
        }
        pos += fixed;
    }
}

void SQLTokenString::Log() const {
    bool on = SQLTraceFlags() != 0;
    SQLLogger& log = *SQLLogger::Instance();
    std::string line;
    char t[64];
    // Hands the collected text to the logger and empties it; does nothing while tracing is off.
    auto flush = [&](bool newLine) {
        if (!on) return;
        if (!line.empty()) log << String(line.c_str());
        if (newLine) log << NewLine;
        line.clear();
    };
    int32_t pos = 0;
    while (pos < length) {
        const unsigned char* at = buffer + pos;
        int tag = at[0];
        // A memory item cut inside its length shows what there is.
        int32_t size = tag == SQLNWTmemory && length - pos < 3 ? length - pos : ItemSize(at);
        // The size of an unknown item cannot be known, so the walk goes on at the next byte, which
        // may itself be data rather than a tag.
        if (size == 0) {
            snprintf(t, sizeof t, "Unimplemented Log(SQLNWTTokenType) %d", tag);
            line += t;
            flush(true);
            pos += 1;
            continue;
        }
        if (size > length - pos) size = length - pos;  // a cut item: what there is
        // Reads n data bytes low byte first, taking those beyond a cut item as 0: a 32-bit item
        // with only 01 02 left shows as 513.
        auto le = [&](int n) {
            uint64_t v = 0;
            for (int i = n; i >= 1; i--) v = (v << 8) | (i < size ? at[i] : 0);
            return v;
        };
        switch (tag) {
        case SQLNWTbs1: snprintf(t, sizeof t, "SQLNWTbs1 %d ", static_cast<signed char>(le(1))); break;
        case SQLNWTbs2: snprintf(t, sizeof t, "SQLNWTbs2 %d ", static_cast<int16_t>(le(2))); break;
        case SQLNWTbs4: snprintf(t, sizeof t, "SQLNWTbs4 %d ", static_cast<int32_t>(le(4))); break;
        case SQLNWTbs8: snprintf(t, sizeof t, "SQLNWTbs8 %" PRId64 " ", static_cast<int64_t>(le(8))); break;
        case SQLNWTdouble: {
            uint64_t bits = le(8);
            double d;
            memcpy(&d, &bits, sizeof d);
            // Large values have more digits than t can hold; snprintf then cuts the text.
            snprintf(t, sizeof t, "SQLNWTdouble %lf ", d);
            break;
        }
        case SQLNWTmemory: {
            int32_t n = size < 3 ? 0 : size - 3;
            // Prints the length as stored, while n counts the bytes really present, so the two
            // differ for a cut item.
            snprintf(t, sizeof t, "SQLNWTmemory %d '", static_cast<int>(le(2)));
            line += t;
            if (on)
                for (int32_t i = 0; i < n; i++) {
                    unsigned char c = at[3 + i];
                    // Doubling the backslash keeps a literal \x41 in the data distinct from an
                    // escaped byte.
                    if (c == '\\') line += "\\\\";
                    else if (c >= 0x20 && c < 0x7f) line.push_back(static_cast<char>(c));
                    else {
                        snprintf(t, sizeof t, "\\x%02x", c);
                        line += t;
                    }
                }
            snprintf(t, sizeof t, "' ");
            break;
        }
        default: {  // a token
            int token = static_cast<int>(le(2));
            const char* name = SQLNWTokenName(token);
            if (name) snprintf(t, sizeof t, "SQLNWTtoken %s ", name);
            else {
                // An unnamed token ends the trace line here; t is then emptied so that the append
                // after the switch does not repeat it.
                snprintf(t, sizeof t, "SQLNWTtoken Unimplemented Log(SQLNWTToken) %d", token);
                line += t;
                flush(true);
                t[0] = 0;
            }
            break;
        }
        }
        line += t;
        pos += size;
    }
    // Ends the last line; with tracing on, an empty string still gives a line break.
    flush(true);
}
