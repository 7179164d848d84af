// Formats from message texts: a format is used for a value only when its one
// conversion takes a value of that type, so a text file can never make
// printf read the wrong type. A format that does not fit is replaced by the
// value's default format and named in a mark after the value.
#include <cstring>

#include "platform/event/event_internal.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the conversion with its length modifier takes the kind.
bool conversion_fits(const char* length, char conv, ev_format_kind kind) {
    bool no_length = !*length;
    bool integer = strchr("diouxX", conv) != nullptr;
    switch (kind) {
    case EV_FMT_INT:
        return (integer || conv == 'c') && (no_length || !strcmp(length, "h") || !strcmp(length, "hh"));
    case EV_FMT_LONG:
        return integer && !strcmp(length, "l");
    case EV_FMT_DOUBLE:
        return strchr("fFeEgGaA", conv) != nullptr && (no_length || !strcmp(length, "l"));
    case EV_FMT_STRING:
        return conv == 's' && no_length;
    case EV_FMT_PTR:
        return conv == 'p' && no_length;
    }
    return false;
}

}  // namespace

bool ev_format_fits(const char* fmt, ev_format_kind kind) {
    if (!fmt) return false;
    int conversions = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && strchr("-+ #0'", *p)) ++p;
        while (is_digit(*p)) ++p;
        if (*p == '.') {
            ++p;
            while (is_digit(*p)) ++p;
        }
        char length[3] = "";
        for (int n = 0; n < 2 && (*p == 'h' || *p == 'l'); ++n) length[n] = *p++;
        if (!*p || strchr("*$nLqjzt", *p)) return false;
        if (!conversion_fits(length, *p, kind)) return false;
        ++conversions;
    }
    return conversions == 1;
}
