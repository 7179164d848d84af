// The registry store's text form: parsing a file into a reg_store and
// writing one back (the format is described in registry_store.h).
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host/last_error.h"
#include "platform/host/registry_store.h"

namespace {

// Converts between a store and its line-based text. Parsing walks the text once, remembers the
// path of the last key line and adds each value line to that key; one bad line discards everything
// read. Formatting sorts the keys and writes each one followed by its values. Both directions
// share one table of type names and must mirror each other: a type's name promises data of the
// expected shape, and anything else goes out under the type's number as exact bytes.
struct type_name {
    uint32_t type;
    const char* name;
};

// REG_NONE has no entry, so it is written and read as the number 0.
const type_name type_names[] = {
    {REG_SZ, "sz"},         {REG_EXPAND_SZ, "expand_sz"}, {REG_MULTI_SZ, "multi_sz"},
    {REG_BINARY, "binary"}, {REG_DWORD, "dword"},         {REG_QWORD, "qword"},
};

bool is_string_type(uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A type by name, or by number (then *named is false and the data are bytes).
bool parse_type(const std::string& text, uint32_t* type, bool* named) {
    *named = true;
    for (const type_name& t : type_names) {
        if (text == t.name) {
            *type = t.type;
            return true;
        }
    }
    *named = false;
    // Ten digits are enough for 4294967295, the largest type, and keep n far below the 64-bit
    // limit, so the loop needs no overflow test before the range check.
    if (text.empty() || text.size() > 10) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > UINT32_MAX) return false;
    *type = static_cast<uint32_t>(n);
    return true;
}

bool parse_unsigned(const std::string& text, uint64_t max, uint64_t* out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests n * 10 + d before computing it. With n = 1844674407370955161, d = 5 gives a limit
        // equal to n and passes, reaching UINT64_MAX exactly; d = 6 lowers the limit by one and is
        // refused.
        if (n > (UINT64_MAX - d) / 10) return false;
        n = n * 10 + d;
    }
    if (n > max) return false;
    *out = n;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the escapes of one field.
bool unescape(const char* p, const char* end, std::string* out) {
    out->clear();
    while (p < end) {
        char c = *p++;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        // A lone backslash at the end of a field is an error, not a literal backslash.
        if (p == end) return false;
        char e = *p++;
        switch (e) {
        case '\\': out->push_back('\\'); break;
        case 't': out->push_back('\t'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        // Takes just the one character, with no octal reading: "\01" is a zero byte followed by
        // the digit 1.
        case '0': out->push_back('\0'); break;
        case 'x': {
            // Exactly two digits are required, so "\x4" fails and "\x41b" is the byte 0x41
            // followed by 'b'.
            if (end - p < 2) return false;
            int hi = hex_digit(p[0]), lo = hex_digit(p[1]);
            if (hi < 0 || lo < 0) return false;
            out->push_back(static_cast<char>(hi * 16 + lo));
            p += 2;
            break;
        }
        // An unknown escape fails the whole parse, which keeps an update from rewriting text it
        // did not understand.
        default: return false;
        }
    }
    return true;
}

// The result holds no raw tab, newline or carriage return, so a field cannot be mistaken for a
// separator or a line end. Bytes from 0x80 up pass unchanged, which leaves UTF-8 readable.
void escape(const std::string& in, std::string* out) {
    static const char hex[] = "0123456789abcdef";
    for (char c : in) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out->append("\\\\"); break;
        case '\t': out->append("\\t"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\0': out->append("\\0"); break;
        default:
            if (u < 0x20 || u == 0x7f) {
                out->append("\\x");
                // The high four bits come first: 0x1f becomes "\x1f". The unsigned copy keeps the
                // shift and the index from going negative.
                out->push_back(hex[u >> 4]);
                out->push_back(hex[u & 15]);
            } else {
                out->push_back(c);
            }
        }
    }
}

// One value line "type TAB name TAB data" into key.
bool parse_value_line(const char* p, const char* end, reg_store_key* key) {
    const char* tab1 = static_cast<const char*>(memchr(p, '\t', static_cast<size_t>(end - p)));
    if (!tab1) return false;
    // Only the first two tabs separate fields; a further raw tab in the line becomes part of the
    // data.
    const char* tab2 =
        static_cast<const char*>(memchr(tab1 + 1, '\t', static_cast<size_t>(end - tab1 - 1)));
    if (!tab2) return false;
    uint32_t type;
    bool named;
    std::string name, data;
    if (!parse_type(std::string(p, tab1), &type, &named)) return false;
    if (!unescape(tab1 + 1, tab2, &name)) return false;
    std::string raw(tab2 + 1, end);
    // The name decides how the data are read: "dword" with data 7 stores the four bytes of the
    // number 7, while type number 4 with data 7 stores the single byte '7'.
    if (named && (type == REG_DWORD || type == REG_QWORD)) {
        uint64_t n;
        if (!parse_unsigned(raw, type == REG_DWORD ? UINT32_MAX : UINT64_MAX, &n)) return false;
        if (type == REG_DWORD) {
            uint32_t v = static_cast<uint32_t>(n);
            // The number is stored in the machine's own byte order, the same order format_value
            // reads it back in.
            data.assign(reinterpret_cast<const char*>(&v), sizeof v);
        } else {
            data.assign(reinterpret_cast<const char*>(&n), sizeof n);
        }
    } else {
        if (!unescape(raw.data(), raw.data() + raw.size(), &data)) return false;
        // "sz" with data ab is stored as three bytes, and with empty data as one zero byte.
        if (named && is_string_type(type)) data.push_back('\0');
    }
    // Since setting replaces, a name that occurs twice under a key ends with the data of its last
    // line.
    return reg_store_set_value(key, name.c_str(), type, data.data(), data.size()) == 0;
}

void format_value(const reg_store_value& v, std::string* out) {
    // A number of the wrong size, or a string without its zero byte, keeps
    // its exact bytes under the type's number.
    bool number = (v.type == REG_DWORD && v.data.size() == 4) || (v.type == REG_QWORD && v.data.size() == 8);
    // Empty string data has no zero byte to leave out, so it does not count as text and is written
    // under the type number.
    bool text = is_string_type(v.type) && !v.data.empty() && v.data.back() == '\0';
    const char* name = nullptr;
    // Other types take their table name whatever their data. A dword of three bytes fails all
    // three tests, keeps name null and is written as type 4, so reading it back restores those
    // three bytes.
    if (number || text || (v.type != REG_DWORD && v.type != REG_QWORD && !is_string_type(v.type))) {
        for (const type_name& t : type_names) {
            if (t.type == v.type) name = t.name;
        }
    }
    if (name)
        out->append(name);
    else
        out->append(std::to_string(v.type));
    out->push_back('\t');
    escape(v.name, out);
    out->push_back('\t');
    if (number) {
        uint64_t n = 0;
        if (v.type == REG_DWORD) {
            uint32_t d;
            memcpy(&d, v.data.data(), 4);
            n = d;
        } else {
            memcpy(&n, v.data.data(), 8);
        }
        out->append(std::to_string(n));
    } else if (text) {
        // Drops only the final zero byte. A multi_sz holding "a", zero, "b", zero, zero is written
        // as a\0b\0, and reading adds the last zero again.
        escape(v.data.substr(0, v.data.size() - 1), out);
    } else {
        escape(v.data, out);
    }
    out->push_back('\n');
}

// Orders key paths component by component, case-insensitively, so a key
// comes right before its subkeys.
bool path_before(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Plain byte order would put "A-B" between "A" and "A\B", since '-' is below '\'. Mapping
        // the separator to 1, a byte valid paths cannot contain, keeps a key's subkeys together.
        if (x == '\\') x = 1;  // the separator sorts first
        if (y == '\\') y = 1;
        x = static_cast<unsigned char>(tolower(x));
        y = static_cast<unsigned char>(tolower(y));
        if (x != y) return x < y;
    }
    // A parent is a prefix of its subkeys, so the shorter path going first puts it ahead of them.
    return a.size() < b.size();
}

}  // namespace

int reg_store_parse(const char* text, size_t length, reg_store* store) {
    assert(store);
    try {
        store->keys.clear();
        const char* p = text;
        const char* end = text + length;
        std::string path;
        bool have_key = false;
        while (p < end) {
            // The last line may end at the end of the text without a newline.
            const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* line_end = nl ? nl : end;
            const char* next = nl ? nl + 1 : end;
            // Accepts files with CRLF line ends. No data are lost, since a value's own carriage
            // return is written as an escape.
            if (line_end > p && line_end[-1] == '\r') --line_end;
            if (line_end == p || *p == '#') {
                p = next;
                continue;
            }
            bool ok;
            if (*p == '[') {
                // Only the last character of the line closes the key, so a ']' inside a path is
                // kept as part of it.
                ok = line_end[-1] == ']' && line_end - p >= 2;
                if (ok) {
                    path.assign(p + 1, line_end - 1);
                    // "[]" passes the path check but is refused by reg_store_create_key, as the
                    // root is not a key. A key line that repeats an earlier path reopens that key,
                    // and the values after it are added there.
                    ok = reg_store_valid_path(path.c_str()) &&
                         reg_store_create_key(store, path.c_str(), nullptr) != nullptr;
                    have_key = ok;
                }
            } else {
                // The path is remembered instead of a pointer, because creating keys can move
                // them. A value line before the first key line finds no key and fails.
                reg_store_key* key = have_key ? reg_store_find_key(store, path.c_str()) : nullptr;
                ok = key && parse_value_line(p, line_end, key);
            }
            if (!ok) {
                store->keys.clear();
                al_set_error(EINVAL);
                return -1;
            }
            p = next;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        store->keys.clear();
        al_set_error(ENOMEM);
        return -1;
    }
}

int reg_store_format(const reg_store* store, std::string* text) {
    assert(store && text);
    try {
        // Sorting pointers gives the output order without copying keys or reordering the caller's
        // store.
        std::vector<const reg_store_key*> keys;
        keys.reserve(store->keys.size());
        for (const reg_store_key& k : store->keys) keys.push_back(&k);
        std::sort(keys.begin(), keys.end(), [](const reg_store_key* a, const reg_store_key* b) {
            return path_before(a->path, b->path);
        });
        text->assign("# zelk registry store\n");
        for (const reg_store_key* k : keys) {
            text->push_back('[');
            // Paths are written without escapes, unlike names and data; this works because a valid
            // path contains no control characters and so stays on one line.
            text->append(k->path);
            text->append("]\n");
            for (const reg_store_value& v : k->values) format_value(v, text);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        al_set_error(ENOMEM);
        return -1;
    }
}
