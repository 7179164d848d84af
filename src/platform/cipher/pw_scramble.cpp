// The legacy scramble: 32 printable characters, a seed character and the
// escaped, backslash-padded plaintext shifted by a seeded pseudo-random
// sequence. The scramble keeps a generator state of its own, so it neither
// reads nor disturbs the process's random numbers.
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/cipher/cipher.h"
#include "platform/os/random.h"

namespace {

enum {
    FIRST = 33,    // lowest scrambled character ('!')
    LAST = 126,    // highest ('~')
    SPAN = 94,     // characters from FIRST to LAST
    SEED_MAX = 90, // highest seed
};

// Appends one byte: itself when printable (and not forced), else its escape
// (">", "<", its signed value, "}"); false when the text would exceed 31
// characters.
bool escape_byte(char* text, int* length, char c, bool force) {
    char piece[8];
    int n;
    if (c >= 0x21 && c <= 0x7E && !force) {
        piece[0] = c;
        n = 1;
    } else {
        n = snprintf(piece, sizeof piece, "%c%c%d%c", '>', '<', static_cast<int>(static_cast<signed char>(c)), '}');
    }
    if (*length + n > PW_SCRAMBLE_PLAIN_MAX) return false;
    memcpy(text + *length, piece, n);
    *length += n;
    text[*length] = '\0';
    explicit_bzero(piece, sizeof piece);
    return true;
}

// The escaped plaintext padded with backslashes to 31 characters; false
// when it does not fit.
bool escape_text(char* text, const char* plaintext) {
    int length = 0;
    text[0] = '\0';
    for (const char* p = plaintext; *p; ++p)
        if (!escape_byte(text, &length, *p, false)) return false;
    if (length > 0 && text[length - 1] == '\\') {
        --length;
        if (!escape_byte(text, &length, '\\', true)) return false;
    }
    while (length < PW_SCRAMBLE_PLAIN_MAX) text[length++] = '\\';
    text[length] = '\0';
    return true;
}

// Reads an escape "><number}" at p: the byte, or -1 when p holds none. The
// number has an optional sign and must name a byte other than NUL.
int read_escape(const char* p, int* used) {
    if (p[0] != '>' || p[1] != '<') return -1;
    const char* q = p + 2;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    int value = 0;
    const char* digits = q;
    while (*q >= '0' && *q <= '9' && q - digits < 4) value = value * 10 + (*q++ - '0');
    if (q == digits || *q != '}') return -1;
    if (negative) value = -value;
    if (value < -128 || value > 255 || value == 0) return -1;
    *used = static_cast<int>(q + 1 - p);
    return value & 0xFF;
}

}  // namespace

int pw_scramble_seed(void) {
    const long pid = labs(static_cast<long>(getpid()));
    return static_cast<int>(time(nullptr) % 10 + 9 * (pid % 10));
}

int pw_scramble_digit(rand_state* state) {
    uint32_t r;
    do r = rand_next_r(state);
    while ((r / 93 + 1) * 93 >= 0x7FFFFFFu);
    return 92 - static_cast<int>(r % 93);
}

int pw_scramble(char* destination, const char* plaintext) {
    assert(destination && plaintext);
    char text[PW_SCRAMBLE_PLAIN_MAX + 1];
    if (!escape_text(text, plaintext)) {
        explicit_bzero(text, sizeof text);
        return -1;
    }
    const int seed = pw_scramble_seed();
    assert(seed >= 0 && seed <= SEED_MAX);
    rand_state state;
    rand_seed_r(&state, static_cast<uint32_t>(seed));
    destination[0] = static_cast<char>(seed + FIRST);
    for (int i = 0; i < PW_SCRAMBLE_PLAIN_MAX; ++i) {
        int c = static_cast<unsigned char>(text[i]) + pw_scramble_digit(&state);
        if (c > LAST) c -= SPAN;
        assert(c >= FIRST && c <= LAST);
        destination[i + 1] = static_cast<char>(c);
    }
    destination[PW_SCRAMBLE_LENGTH] = '\0';
    explicit_bzero(text, sizeof text);
    explicit_bzero(&state, sizeof state);
    return 0;
}

int pw_unscramble(const char* text, char* destination, int size) {
    assert(text && destination);
    if (size > 0) destination[0] = '\0';
    if (strlen(text) != PW_SCRAMBLE_LENGTH || size < PW_SCRAMBLE_PLAIN_MAX) return -1;
    // Only what pw_scramble can write: a seed of 0 to 90, shifted characters.
    const int seed = static_cast<unsigned char>(text[0]) - FIRST;
    if (seed < 0 || seed > SEED_MAX) return -1;
    for (int i = 1; i < PW_SCRAMBLE_LENGTH; ++i)
        if (text[i] < FIRST || text[i] > LAST) return -1;

    char plain[PW_SCRAMBLE_PLAIN_MAX + 1];
    rand_state state;
    rand_seed_r(&state, static_cast<uint32_t>(seed));
    for (int i = 0; i < PW_SCRAMBLE_PLAIN_MAX; ++i) {
        int c = text[i + 1] - pw_scramble_digit(&state);
        if (c < FIRST) c += SPAN;
        plain[i] = static_cast<char>(c);
    }
    explicit_bzero(&state, sizeof state);
    int length = PW_SCRAMBLE_PLAIN_MAX;
    while (length > 0 && plain[length - 1] == '\\') --length;
    plain[length] = '\0';

    int out = 0;
    int result = 0;
    for (int i = 0; i < length;) {
        int used = 1;
        int byte = read_escape(plain + i, &used);
        if (byte < 0) byte = static_cast<unsigned char>(plain[i]);
        if (out + 1 >= size) {
            result = -1;
            break;
        }
        destination[out++] = static_cast<char>(byte);
        i += used;
    }
    if (result == 0)
        destination[out] = '\0';
    else
        explicit_bzero(destination, static_cast<size_t>(size));
    explicit_bzero(plain, sizeof plain);
    return result;
}

int pw_scramble_pair(const char* first, const char* second, char* destination) {
    assert(first && second && destination);
    char joined[2 * PW_SCRAMBLE_LENGTH + 1 + 4];  // second's plaintext and four characters of R
    char r[PW_SCRAMBLE_LENGTH + 1];
    char s[PW_SCRAMBLE_LENGTH + 1];
    int result = -1;
    if (pw_unscramble(second, joined, 2 * PW_SCRAMBLE_LENGTH + 1) == 0 && pw_scramble(r, first) == 0) {
        size_t used = strlen(joined);
        size_t take = strnlen(r, 4);
        assert(used + take < sizeof joined);
        memcpy(joined + used, r, take);
        joined[used + take] = '\0';
        result = pw_scramble(s, joined);
    }
    if (result == 0) {
        memcpy(destination, s, PW_SCRAMBLE_LENGTH);
        memcpy(destination + PW_SCRAMBLE_LENGTH, r, PW_SCRAMBLE_LENGTH + 1);
    } else {
        destination[0] = '\0';
    }
    explicit_bzero(joined, sizeof joined);
    return result;
}

int pw_scramble_length(void) { return PW_SCRAMBLE_LENGTH; }

int pw_scrambled_text_length(void) { return PW_SCRAMBLE_LENGTH; }
