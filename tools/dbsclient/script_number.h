// The numbers and texts of a dbsclient script line, read whole or refused:
// a script_error names the field and what it takes, so that nothing of a
// line that cannot be read reaches the server.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct script_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An integer of a field of bits bits (8, 16, 32 or 64): decimal with an
// optional sign in the field's signed range (bytes and 16-bit fields also
// to their unsigned top), or 0x and hexadecimal digits for a bit pattern
// of the field's width. field names the field in the complaint.
int64_t script_integer(const std::string& text, const std::string& field, int bits = 32);
inline int32_t script_int32(const std::string& text, const std::string& field) {
    return static_cast<int32_t>(script_integer(text, field, 32));
}
// A finite double as strtod reads it, the whole text.
double script_double(const std::string& text, const std::string& field);
// A text for a field of width bytes: longer ones are refused.
void script_fits(const std::string& text, size_t width, const std::string& field);
