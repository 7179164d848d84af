// Passwords out of sight: the masking of credential forms in traces and
// reports; the trace test of the path code.
#include <cstring>

#include "platform/path/path.h"
#include "platform/path/path_internal.h"
#include "platform/res/debug_level.h"

const char path_log_source[] = "\\general\\lib\\al_1\\al_fpath.c";

namespace {

// Start of the name piece that ends at the at sign: after the last ';' or
// '}' before it, else the text's start.
const char* piece_start(const char* text, const char* at) {
    const char* p = at;
    while (p > text && p[-1] != ';' && p[-1] != '}') --p;
    return p;
}

}  // namespace

masked_text::masked_text(const char* source) {
    if (!source) source = "(null)";
    size_t n = strlen(source);
    if (n >= sizeof text) n = sizeof text - 1;
    memcpy(text, source, n);
    text[n] = 0;
    // Every ":user:password:root@": the password between the second and the
    // third ':' (or the at sign) becomes "****".
    for (char* at = strchr(text, '@'); at; at = strchr(at + 1, '@')) {
        char* start = const_cast<char*>(piece_start(text, at));
        if (*start != ':') continue;
        char* second = static_cast<char*>(memchr(start + 1, ':', static_cast<size_t>(at - start - 1)));
        if (!second) continue;
        char* third = static_cast<char*>(memchr(second + 1, ':', static_cast<size_t>(at - second - 1)));
        char* end = third ? third : at;
        size_t secret = static_cast<size_t>(end - (second + 1));
        size_t rest = strlen(end);
        if (secret < 4 && strlen(text) + (4 - secret) >= sizeof text) continue;
        memmove(second + 5, end, rest + 1);
        memcpy(second + 1, "****", 4);
        at = second + 5 + (at - end);
    }
}

bool path_tracing(int level) {
    uint32_t bits = static_cast<uint32_t>(level);
    return (debug_level & bits) == bits;
}
