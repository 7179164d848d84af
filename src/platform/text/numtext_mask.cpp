// Picture-mask formatting: the fraction part of the mask is filled from the
// left, the integer part from the right, with a pending sign that floats to
// the first free position next to the digits.
#include "platform/text/numtext_mask.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/text/numtext_env.h"

namespace {

const int MAX_DIGITS = 512;  // digits of a number text that are kept

// The number text, split into its digits.
struct MaskNumber {
    char integer[MAX_DIGITS];   // without leading zeros
    int nint;
    char fraction[MAX_DIGITS];  // without trailing zeros
    int nfrac;
    bool negative;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool parse_number(const char* p, MaskNumber* n) {
    while (*p == ' ' || *p == '0') p++;
    n->nint = n->nfrac = 0;
    n->negative = false;
    bool in_fraction = false;
    for (; *p && *p != ' '; p++) {
        if (*p == '-') {
            n->negative = true;
        } else if ((*p == '.' || *p == ',') && !in_fraction) {
            in_fraction = true;
        } else if (!is_digit(*p)) {
            return false;
        } else if (in_fraction) {
            if (n->nfrac < MAX_DIGITS)
                n->fraction[n->nfrac++] = *p;
            else if (*p != '0')
                return false;
        } else {
            if (n->nint == 0 && *p == '0') continue;  // zeros after a '-'
            if (n->nint == MAX_DIGITS) return false;
            n->integer[n->nint++] = *p;
        }
    }
    while (n->nfrac > 0 && n->fraction[n->nfrac - 1] == '0') n->nfrac--;
    return true;
}

// One part of the mask being filled in one direction.
struct Part {
    const char* digits;  // in the order they are taken
    int ndigits;
    int next;            // digits taken so far
    int step;            // +1 from the left, -1 from the right
    int nines;           // '9' positions not yet visited
    char pending;        // the sign character that still needs a place, or 0
    int trailing;        // mask index of a trailing sign, or -1
    char fill;
};

bool is_digit_position(char c) { return c == '9' || c == 'Z' || c == '+' || c == '-'; }

// A free position: the pending sign, once, then the fill character.
char free_position(Part* part) {
    char c = part->pending ? part->pending : part->fill;
    part->pending = 0;
    return c;
}

// The character of mask position i (mask_fill).
char mask_fill(Part* part, const char* mask, int i) {
    char c = mask[i];
    bool left = part->next < part->ndigits;
    if (c == '9') part->nines--;
    if (is_digit_position(c) && i != part->trailing && left) {
        int k = part->step > 0 ? part->next : part->ndigits - 1 - part->next;
        part->next++;
        return part->digits[k];
    }
    bool separator_kept = left || part->nines > 0;
    switch (c) {
        case '9': return '0';
        case 'Z': case '+': case '-': case '(': case ')': return free_position(part);
        case 'D': return separator_kept ? user_decimal_sep : free_position(part);
        case 'T': return separator_kept ? user_thousands_sep : free_position(part);
        case '.': case ',': return separator_kept ? c : free_position(part);
        default: return c;
    }
}

int count_nines(const char* mask, int begin, int end) {
    int n = 0;
    for (int i = begin; i < end; i++) n += mask[i] == '9';
    return n;
}

char* overflow(char* out, int width) {
    memset(out, overflow_ch, size_t(width));
    out[width] = 0;
    return nullptr;
}

}  // namespace

char* format_number_mask(const char* number, const char* mask) {
    assert(number && mask);
    char* out = yy_work_pos;
    if (!out) {
        al_set_error(EINVAL);
        return nullptr;
    }
    MaskNumber num;
    if (!parse_number(number, &num)) return overflow(out, 1);

    const int len = int(strlen(mask));
    const int width = mask_width(mask);
    const char fill = len > 0 && mask[0] == '*' ? '*' : ' ';

    // The integer part ends at the first 'V', the first ')', or a sign after
    // a digit position.
    int int_end = len, frac_begin = len;
    bool seen_digit = false;
    for (int i = 0; i < len; i++) {
        char c = mask[i];
        if (c == 'V' || c == ')' || ((c == '+' || c == '-') && seen_digit)) {
            int_end = i;
            frac_begin = c == 'V' ? i + 1 : i;
            break;
        }
        if (c == '9' || c == 'Z') seen_digit = true;
    }
    int trailing = len > 0 && frac_begin < len && (mask[len - 1] == '+' || mask[len - 1] == '-')
                       ? len - 1
                       : -1;
    bool plus = memchr(mask, '+', size_t(int_end)) || (trailing >= 0 && mask[trailing] == '+');
    bool parens = strchr(mask, '(') || strchr(mask, ')');
    char sign = num.negative ? '-' : plus ? '+' : 0;
    bool paren_sign = num.negative && parens;

    // Fraction digits beyond the fraction part's positions are cut off.
    int frac_positions = 0;
    for (int i = frac_begin; i < len; i++)
        if (is_digit_position(mask[i]) && i != trailing) frac_positions++;
    if (num.nfrac > frac_positions) num.nfrac = frac_positions;

    Part frac = {num.fraction, num.nfrac, 0, 1, count_nines(mask, frac_begin, len),
                 paren_sign ? ')' : trailing >= 0 ? sign : '\0', trailing, fill};
    int at = frac_begin - (frac_begin > int_end ? 1 : 0);  // output index of frac_begin
    for (int i = frac_begin; i < len; i++)
        if (mask[i] != 'V') out[at++] = mask_fill(&frac, mask, i);
    assert(at == width);

    Part integer = {num.integer, num.nint, 0, -1, count_nines(mask, 0, int_end),
                    paren_sign ? '(' : trailing >= 0 ? '\0' : sign, -1, fill};
    for (int i = int_end - 1; i >= 0; i--) out[i] = mask_fill(&integer, mask, i);
    out[width] = 0;

    if (integer.next < integer.ndigits) return overflow(out, width);
    bool sign_lost = paren_sign ? (frac.pending || integer.pending)
                                : num.negative && (trailing >= 0 ? frac.pending : integer.pending);
    if (sign_lost) return overflow(out, width);
    return out;
}

int mask_digits(const char* mask, int* integer, int* fraction) {
    assert(mask && integer && fraction);
    int* counter = integer;
    for (const char* p = mask; *p; p++) {
        if (*p == 'V' && counter == integer)
            counter = fraction;
        else if (is_digit_position(*p))
            (*counter)++;
    }
    return *integer + *fraction;
}

int mask_width(const char* mask) {
    assert(mask);
    int n = 0;
    for (const char* p = mask; *p; p++) n += *p != 'V';
    return n;
}
