// Helpers of the resource code: traces, masking of secret values, boolean
// words, numbers in the base of the flags, program classes.
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/hook/hook.h"
#include "platform/res/debug_level.h"
#include "platform/res/res_internal.h"

// Supplies the steps that setting and updating a resource share, and keeps no state of its own. A
// value text passes through res_bool_word, then res_parse_number in the base from res_base, and
// res_put_number narrows the result to the variable's type. Numbers travel as unsigned long so
// that bits can be combined without regard to that type.
void res_trace(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    debug_vtrace(0x800, fmt, ap);
    va_end(ap);
}

const char* res_shown(const resource_desc* d, const char* value) {
    return (d->flags & RES_SECRET) ? "*****" : value;
}

const char* res_bool_word(const resource_desc* d, const char* value) {
    int type = d->flags & RES_TYPE_MASK;
    // Texts keep such words as they are; for other types "True" becomes "1" and "NO" becomes "0".
    if (type == RES_ARRAY || type == RES_ALLOC) return value;
    if (strcasecmp(value, "yes") == 0 || strcasecmp(value, "true") == 0) return "1";
    if (strcasecmp(value, "no") == 0 || strcasecmp(value, "false") == 0) return "0";
    return value;
}

bool res_is_number(const resource_desc* d) {
    switch (d->flags & RES_TYPE_MASK) {
        case RES_SHORT:
        case RES_INT:
        case RES_LONG:
        case RES_ULONG:
        case RES_LONG2: return true;
        default: return false;
    }
}

// Octal wins when both flags are present.
int res_base(const resource_desc* d) {
    if (d->flags & RES_OCTAL) return 8;
    if (d->flags & RES_HEX) return 16;
    return 10;
}

// At least one digit is needed, but text after the number is ignored: "12ab" gives 12 in base 10,
// while an empty text fails. Out-of-range numbers arrive clamped to the limits of long or unsigned
// long.
bool res_parse_number(const resource_desc* d, const char* text, int base, unsigned long* out) {
    char* end;
    if ((d->flags & RES_TYPE_MASK) == RES_ULONG)
        *out = strtoul(text, &end, base);
    else
        *out = static_cast<unsigned long>(strtol(text, &end, base));
    if (end != text) return true;
    al_hook_log(__FILE__, __LINE__, "resource", 0, "Bad number '%s' for resource '%s'", res_shown(d, text),
                d->name);
    return false;
}

unsigned long res_get_number(const resource_desc* d) {
    assert(res_is_number(d));
    switch (d->flags & RES_TYPE_MASK) {
        // A negative value is sign-extended, so -1 becomes all ones; res_put_number narrows it
        // back to -1.
        case RES_SHORT: return static_cast<unsigned long>(*static_cast<const short*>(d->variable));
        case RES_INT: return static_cast<unsigned long>(*static_cast<const int*>(d->variable));
        case RES_ULONG: return *static_cast<const unsigned long*>(d->variable);
        // Covers RES_LONG and RES_LONG2, which are both stored as long.
        default: return static_cast<unsigned long>(*static_cast<const long*>(d->variable));
    }
}

void res_put_number(resource_desc* d, unsigned long value) {
    assert(res_is_number(d));
    switch (d->flags & RES_TYPE_MASK) {
        case RES_SHORT: *static_cast<short*>(d->variable) = static_cast<short>(value); break;
        case RES_INT: *static_cast<int*>(d->variable) = static_cast<int>(value); break;
        case RES_ULONG: *static_cast<unsigned long*>(d->variable) = value; break;
        default: *static_cast<long*>(d->variable) = static_cast<long>(value); break;
    }
}

// Changes the text in place, ASCII letters only, and returns the same pointer.
char* lower_text(char* text) {
    assert(text);
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

// Drops dots and asterisks and lowers the rest: "My.Prog*" gives "myprog".
char* resource_class(const char* progname, char* buffer) {
    assert(progname && buffer);
    size_t n = 0;
    for (const char* p = progname; *p; ++p) {
        if (*p == '.' || *p == '*') continue;
        // Keeps a byte for the terminator. On null the buffer is unterminated and must not be
        // read.
        if (n + 1 >= RES_TEXT_SIZE) return nullptr;
        buffer[n++] = *p;
    }
    buffer[n] = 0;
    return lower_text(buffer);
}
