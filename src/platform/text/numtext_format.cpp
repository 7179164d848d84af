// Doubles as decimal text: the plain form with trailing zeros dropped, and
// the fixed, exponent and general forms. Digits come from the run time's
// correctly rounded conversion.
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/numtext.h"

namespace {

// Significant digits of a conversion: value = 0.d[0..n) * 10^point.
struct Digits {
    char d[NUMTEXT_SIZE];
    int n;
    int point;
    bool negative;
};

// The digits of value with `decimals` decimals (0 to 14), leading zeros
// dropped.
void fixed_digits(double value, int decimals, Digits* out) {
    assert(decimals >= 0 && decimals <= 14 && std::isfinite(value));
    char text[NUMTEXT_SIZE];
    int len = snprintf(text, sizeof text, "%.*f", decimals, value);
    assert(len > 0 && len < int(sizeof text));
    (void)len;
    out->negative = text[0] == '-';
    out->n = 0;
    out->point = -1;
    for (const char* p = text; *p; p++) {
        if (*p == '.')
            out->point = out->n;
        else if (*p >= '0' && *p <= '9')
            out->d[out->n++] = *p;
    }
    if (out->point < 0) out->point = out->n;
    int lead = 0;
    while (lead < out->n && out->d[lead] == '0') lead++;
    memmove(out->d, out->d + lead, size_t(out->n - lead));
    out->n -= lead;
    out->point -= lead;
}

// The decimals that a value keeps: for fewer than 7, at most
// floor(14.45 - log10 |value|) from 1e9 on; for more, decimal_precision.
int limit_decimals(int decimals, double value) {
    if (decimals < 7) {
        double a = std::fabs(value);
        if (a >= 1e9) {
            int limit = int(std::floor(14.45 - std::log10(a)));
            if (decimals > limit) decimals = limit;
        }
    } else {
        int limit = decimal_precision(value);
        if (decimals > limit) decimals = limit;
    }
    return decimals < 0 ? 0 : decimals;
}

// Writes the digits as plain text ("0" when none is significant or the
// point stands more than 6 places left of the first); the minus sign only
// when write_sign. Returns the length; *negative tells the sign.
int write_plain(char* buffer, const Digits& g, bool write_sign, bool* negative) {
    char* p = buffer;
    if (g.n == 0 || g.point < -6) {
        *negative = false;
        *p++ = '0';
        *p = 0;
        return 1;
    }
    *negative = g.negative;
    if (write_sign && g.negative) *p++ = '-';
    if (g.point > 0) {
        for (int i = 0; i < g.point; i++) *p++ = i < g.n ? g.d[i] : '0';
    } else {
        *p++ = '0';
    }
    if (g.n > g.point) {
        *p++ = '.';
        for (int i = g.point; i < 0; i++) *p++ = '0';
        for (int i = g.point > 0 ? g.point : 0; i < g.n; i++) *p++ = g.d[i];
    }
    *p = 0;
    assert(p - buffer < NUMTEXT_SIZE);
    return int(p - buffer);
}

// "inf", "nan" for values without digits; the sign separately.
int write_special(char* buffer, double value, bool write_sign, int* sign) {
    const char* word = std::isnan(value) ? "nan" : "inf";
    bool negative = std::signbit(value);
    if (sign) *sign = negative;
    return snprintf(buffer, NUMTEXT_SIZE, "%s%s", write_sign && negative ? "-" : "", word);
}

}  // namespace

char* double_to_text(int decimals, char* buffer, double value) {
    assert(buffer);
    if (!std::isfinite(value)) {
        write_special(buffer, value, true, nullptr);
        return buffer;
    }
    if (decimals < 7) value += std::signbit(value) ? -1e-9 : 1e-9;
    Digits g;
    fixed_digits(value, limit_decimals(decimals, value), &g);
    while (g.n > 0 && g.d[g.n - 1] == '0') g.n--;
    bool negative;
    write_plain(buffer, g, true, &negative);
    return buffer;
}

int format_fixed(int decimals, char* buffer, double value, int* sign) {
    assert(buffer && sign);
    if (!std::isfinite(value)) return write_special(buffer, value, false, sign);
    if (decimals == -1) decimals = 6;
    Digits g;
    fixed_digits(value, limit_decimals(decimals, value), &g);
    bool negative;
    int len = write_plain(buffer, g, false, &negative);
    *sign = negative;
    return len;
}

int format_exponent(int digits, char* buffer, int* sign, double value, char exp_letter) {
    assert(buffer && sign);
    if (!std::isfinite(value)) return write_special(buffer, value, false, sign);
    int n = digits == -1 ? 7 : digits + 1;
    if (n < 1) n = 1;
    if (n > NUMTEXT_MAX_DIGITS) n = NUMTEXT_MAX_DIGITS;
    char text[NUMTEXT_SIZE + 16];
    snprintf(text, sizeof text, "%.*e", n - 1, value);
    // text: [-]d[.ddd]e(+|-)xx
    const char* p = text;
    *sign = *p == '-';
    if (*p == '-') p++;
    char* out = buffer;
    *out++ = *p++;
    if (*p == '.') {
        p++;
        *out++ = '.';
        while (*p >= '0' && *p <= '9') *out++ = *p++;
    }
    assert(*p == 'e');
    int exponent = atoi(p + 1);
    int len = int(out - buffer);
    len += snprintf(out, size_t(NUMTEXT_SIZE - len), "%c%c%02d", exp_letter, exponent < 0 ? '-' : '+',
                    exponent < 0 ? -exponent : exponent);
    assert(len < NUMTEXT_SIZE);
    return len;
}

int format_general(char* buffer, double value, int digits, char exp_letter, int* sign) {
    assert(buffer && sign);
    if (!std::isfinite(value)) return write_special(buffer, value, false, sign);
    int p = digits == -1 ? 6 : digits;
    if (p < 1) p = 1;
    if (p > NUMTEXT_MAX_DIGITS) p = NUMTEXT_MAX_DIGITS;
    // the decimal exponent after rounding to p significant digits
    char text[NUMTEXT_SIZE + 16];
    snprintf(text, sizeof text, "%.*e", p - 1, value);
    int point = atoi(strchr(text, 'e') + 1) + 1;
    if (point < -4 || point > p) return format_exponent(p - 1, buffer, sign, value, exp_letter);
    return format_fixed(p - point, buffer, value, sign);
}
