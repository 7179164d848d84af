// Decimal text to double, exact enough for money amounts: digits are summed
// in groups of nine as exact integers.
#include <cassert>

#include "platform/text/numtext.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at p. Groups of nine go through on_group(value, 9),
// the last partial group through on_group(value, its length). Returns the
// number of digits read.
template <typename F>
int read_digit_groups(const char*& p, F on_group) {
    int total = 0, len = 0;
    double group = 0;
    for (; is_digit(*p); p++, total++) {
        group = group * 10 + (*p - '0');
        if (++len == 9) {
            on_group(group, 9);
            group = 0;
            len = 0;
        }
    }
    if (len) on_group(group, len);
    return total;
}

}  // namespace

double text_to_double(const char* text) {
    assert(text);
    const char* p = text;
    while (*p == ' ') p++;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';

    double value = 0;
    int digits = read_digit_groups(p, [&](double g, int len) { value = value * pow10_exact(len) + g; });

    if (*p == '.' || *p == ',') {
        p++;
        double scale = 1;  // 10^(9 * full groups so far)
        double fraction = 0;
        digits += read_digit_groups(p, [&](double g, int len) {
            fraction += g / (scale * pow10_exact(len));
            scale *= 1e9;
        });
        value += fraction;
    }
    if (digits == 0) return 0;

    if (*p == 'e' || *p == 'E') {
        p++;
        bool exp_negative = false;
        if (*p == '-' || *p == '+') exp_negative = *p++ == '-';
        if (!is_digit(*p)) return 0;
        int exp = 0;
        for (; is_digit(*p); p++) {
            exp = exp * 10 + (*p - '0');
            if (exp > 300) return 0;
        }
        value = exp_negative ? value / pow10_exact(exp) : value * pow10_exact(exp);
    }
    while (*p == ' ') p++;
    if (*p) return 0;
    return negative ? -value : value;
}
