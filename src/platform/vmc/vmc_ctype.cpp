// The single-byte case tables and class sets of the current character set,
// and the byte-by-byte case mapping of single-byte text. The national-table
// loader fills them; before it runs, the case tables are empty (every byte
// maps to itself) and the sets hold " \t\r\n\v\f" and "0123456789".
#include <cassert>
#include <climits>

#include "platform/vmc/vmc.h"

namespace {

struct ByteSet {
    unsigned char bits[32];  // bit b & 7 of byte b / 8
};

constexpr ByteSet make_set(const char* members) {
    ByteSet set{};
    for (const char* p = members; *p; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        set.bits[b / 8] = static_cast<unsigned char>(set.bits[b / 8] | 1u << (b & 7));
    }
    return set;
}

unsigned char lower_table[256];  // entry b: lower-case form of b, 0 = b itself
unsigned char upper_table[256];  // entry b: upper-case form of b, 0 = b itself
ByteSet space_set = make_set(" \t\r\n\v\f");
ByteSet digit_set = make_set("0123456789");

inline unsigned char map(const unsigned char* table, unsigned char b) { return table[b] ? table[b] : b; }

inline int in_set(const ByteSet& set, int b) {
    unsigned char u = static_cast<unsigned char>(b);
    return set.bits[u / 8] & (1u << (u & 7));
}

inline void add(ByteSet& set, int b) {
    unsigned char u = static_cast<unsigned char>(b);
    set.bits[u / 8] = static_cast<unsigned char>(set.bits[u / 8] | 1u << (u & 7));
}

char* map_str(const unsigned char* table, char* s, long n) {
    assert(s);
    for (char* p = s; n > 0 && *p; ++p, --n) *p = static_cast<char>(map(table, static_cast<unsigned char>(*p)));
    return s;
}

}  // namespace

unsigned char VMCtolower_byte(unsigned char b) { return map(lower_table, b); }
unsigned char VMCtoupper_byte(unsigned char b) { return map(upper_table, b); }
int VMCtolower_int(int b) { return map(lower_table, static_cast<unsigned char>(b)); }
int VMCtoupper_int(int b) { return map(upper_table, static_cast<unsigned char>(b)); }

int VMCislower_byte(int b) {
    unsigned char u = static_cast<unsigned char>(b);
    return upper_table[u] != 0 && upper_table[u] != u;
}

int VMCisupper_byte(int b) {
    unsigned char u = static_cast<unsigned char>(b);
    return lower_table[u] != 0 && lower_table[u] != u;
}

int VMCisspace_byte(int b) { return in_set(space_set, b); }
int VMCisdigit_byte(int b) { return in_set(digit_set, b); }

void VMCset_lower(int b, int l) { lower_table[static_cast<unsigned char>(b)] = static_cast<unsigned char>(l); }
void VMCset_upper(int b, int u) { upper_table[static_cast<unsigned char>(b)] = static_cast<unsigned char>(u); }
void VMCset_space(int b) { add(space_set, b); }
void VMCset_digit(int b) { add(digit_set, b); }

int VMClower_entry(int b) { return lower_table[static_cast<unsigned char>(b)]; }
int VMCupper_entry(int b) { return upper_table[static_cast<unsigned char>(b)]; }
void VMCclear_spaces(void) { space_set = ByteSet{}; }
void VMCclear_digits(void) { digit_set = ByteSet{}; }

char* VMCtolower_str(char* s) { return map_str(lower_table, s, LONG_MAX); }
char* VMCtoupper_str(char* s) { return map_str(upper_table, s, LONG_MAX); }
char* VMCtolower_strn(char* s, int n) { return map_str(lower_table, s, n); }
char* VMCtoupper_strn(char* s, int n) { return map_str(upper_table, s, n); }
