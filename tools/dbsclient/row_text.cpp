// Client row images decoded by their table's description (row_text.h).
#include "row_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using zt::dbsclient::DdColumn;

// Integers of the row image are stored high byte first.
int64_t big_endian(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    int shift = 64 - 8 * n;
    return static_cast<int64_t>(v << shift) >> shift;
}

std::string hex(const unsigned char* p, int n) {
    std::string t = "0x";
    for (int i = 0; i < n; ++i) {
        char b[4];
        snprintf(b, sizeof b, "%02x", p[i]);
        t += b;
    }
    return t;
}

// A text as it is stored; control bytes as \xNN.
std::string text(const unsigned char* p, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) {
        if (p[i] >= 0x20) {
            t.push_back(static_cast<char>(p[i]));
        } else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", p[i]);
            t += b;
        }
    }
    return t;
}

// One value of n bytes of a column's client type.
std::string value(int c_type, const unsigned char* p, int n) {
    switch (c_type) {
    case 1: case 2: case 3: case 7: case 8: case 9: case 10: case 11: case 12: case 16:
        if (n == 1 || n == 2 || n == 4 || n == 8) return std::to_string(big_endian(p, n));
        break;
    case 4:
        if (n == 4) {
            float f;
            memcpy(&f, p, 4);  // floats low byte first, as this host
            return std::to_string(f);
        }
        break;
    case 5:
        if (n == 8) {
            double d;
            memcpy(&d, p, 8);
            return std::to_string(d);
        }
        break;
    case 6: case 14: case 17: return text(p, n);
    default: break;
    }
    return hex(p, n);
}

std::string column_text(const DdColumn& c, const unsigned char* p) {
    if (c.flags & 0x200) {
        // Per language slot: the text and its status byte.
        std::string t;
        for (int i = 0; i < c.elements; ++i) t += (i ? "/" : "") + text(p + i * (c.size + 1), c.size);
        return t;
    }
    if ((c.flags & 0x1) && c.elements > 0) {
        int each = c.size;
        std::string t;
        for (int i = 0; i < c.elements; ++i) t += (i ? "," : "") + value(c.c_type, p + i * each, each);
        return t;
    }
    return value(c.c_type, p, c.size);
}

}  // namespace

std::string dd_row_text(const zt::dbsclient::DdTable& table, const std::string& row) {
    std::string t;
    const auto* bytes = reinterpret_cast<const unsigned char*>(row.data());
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const DdColumn& c = table.columns[i];
        if (i) t += "|";
        if (c.offset < 0 || static_cast<size_t>(c.offset) + static_cast<size_t>(c.row_bytes()) > row.size())
            t += "?";  // beyond the row that came back
        else
            t += column_text(c, bytes + c.offset);
    }
    return t;
}
