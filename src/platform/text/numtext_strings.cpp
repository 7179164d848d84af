// Small text helpers: trailing blanks and white space, last substring.
#include <cassert>
#include <cctype>
#include <cstring>

#include "platform/text/numtext.h"

char* strip_trailing_blanks(char* text) {
    assert(text);
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ') n--;
    text[n] = 0;
    return text;
}

char* strip_trailing_space(char* text) {
    assert(text);
    size_t n = strlen(text);
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) n--;
    text[n] = 0;
    return text;
}

// The result is a 1-based position, which leaves 0 for "not found" and for an empty part. The scan
// runs backwards from the last offset where part fits: "ab" in "abcab" matches at offset 3 and
// gives 4.
int find_last_substring(const char* text, const char* part) {
    assert(text && part);
    size_t n = strlen(text), m = strlen(part);
    if (m == 0 || m > n) return 0;
    for (size_t i = n - m + 1; i-- > 0;)
        if (memcmp(text + i, part, m) == 0) return int(i + 1);
    return 0;
}
