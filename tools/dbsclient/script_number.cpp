// Numbers and texts of script lines, read whole (script_number.h).
#include "script_number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

std::string kind_of(int bits) {
    return bits == 8 ? "a byte" : bits == 16 ? "a 16-bit integer" : bits == 32 ? "an int32" : "an int64";
}

// Throws on every path, so callers go on after a call to it as if the check had passed.
[[noreturn]] void refuse(const std::string& field, const std::string& text, const std::string& why) {
    throw script_error(field + " '" + text + "' " + why);
}

}  // namespace

int64_t script_integer(const std::string& text, const std::string& field, int bits) {
    const std::string expected = kind_of(bits) + " (decimal, or 0x and hexadecimal digits) is expected";
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    // at is at most text.size(), so compare does not throw even on an empty text or a lone sign.
    bool hex = text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0;
    if (hex) at += 2;
    const std::string digits = text.substr(at);
    // A minus before 0x is refused, while a plus is let through.
    bool ok = !digits.empty() && !(hex && negative);
    // Every character is checked here because strtoll and strtoull would skip leading blanks and
    // stop quietly at trailing junk.
    for (char c : digits)
        ok = ok && (hex ? isxdigit(static_cast<unsigned char>(c)) : isdigit(static_cast<unsigned char>(c)));
    if (!ok) refuse(field, text, "is not a number: " + expected);
    // The conversions set errno only on overflow and never clear it, so an old ERANGE would refuse
    // a good number.
    errno = 0;
    // With 32 bits 0xFFFFFFFF gives 4294967295 - 4294967296 = -1, but with 8 bits 0xFF stays 255.
    if (hex) {
        unsigned long long v = strtoull(digits.c_str(), nullptr, 16);
        // 64 bits are handled apart, as shifting a 64-bit value by 64 is undefined.
        unsigned long long top = bits == 64 ? ~0ull : (1ull << bits) - 1;
        if (errno == ERANGE || v > top) refuse(field, text, "does not fit: " + expected);
        if (bits == 64) return static_cast<int64_t>(v);
        // The field's bit pattern, read back as its signed value.
        return v >= (1ull << (bits - 1)) && bits >= 32 ? static_cast<int64_t>(v) - (1ll << bits) : static_cast<int64_t>(v);
    }
    long long v = strtoll(text.c_str(), nullptr, 10);
    long long low = bits == 64 ? INT64_MIN : -(1ll << (bits - 1));
    // Narrow fields take signed and unsigned values alike: 8 bits allow -128 to 255.
    long long high = bits == 64 ? INT64_MAX : bits >= 32 ? (1ll << (bits - 1)) - 1 : (1ll << bits) - 1;
    if (errno == ERANGE || v < low || v > high)
        refuse(field, text,
               "is out of range: " + kind_of(bits) + " from " + std::to_string(low) + " to " + std::to_string(high) +
                   " is expected");
    return v;
}

double script_double(const std::string& text, const std::string& field) {
    char* end = nullptr;
    double d = strtod(text.c_str(), &end);
    // strtod skips leading blanks itself, so the first character is tested separately.
    if (text.empty() || *end || isspace(static_cast<unsigned char>(text[0])))
        refuse(field, text, "is not a number: a double (such as 0.25 or 1e-3) is expected");
    // Catches the inf and nan spellings strtod accepts, and overflow such as 1e999.
    if (!std::isfinite(d)) refuse(field, text, "is out of range: a finite double is expected");
    return d;
}

// A text of exactly width bytes passes, with no room counted for a terminating zero.
void script_fits(const std::string& text, size_t width, const std::string& field) {
    if (text.size() > width)
        throw script_error(field + ": the text has " + std::to_string(text.size()) + " bytes, the field " +
                           std::to_string(width));
}
