// Resource values as text, and the listing of the registered resources.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/res/res_deps.h"
#include "platform/res/res_internal.h"
#include "platform/text/snprintf.h"

namespace {

// A text copied into a RES_TEXT_SIZE buffer: 1, or -1 when it does not fit.
int copy_text(char* buffer, const char* text, size_t length) {
    // The terminator needs a byte too, so a text of exactly RES_TEXT_SIZE characters is refused.
    // It is not cut: the buffer is left empty.
    if (length >= RES_TEXT_SIZE) {
        buffer[0] = 0;
        return -1;
    }
    memcpy(buffer, text, length);
    buffer[length] = 0;
    return 1;
}

// Reads the variable by the type in the flags into a buffer of RES_TEXT_SIZE bytes, giving 1 on
// success and -1 on failure. The variable must not be null for the types handled here.
int value_text(const resource_desc* d, char* buffer) {
    const void* v = d->variable;
    int n;
    switch (d->flags & RES_TYPE_MASK) {
        case RES_CHAR:
        case RES_BYTE:
            buffer[0] = *static_cast<const char*>(v);
            buffer[1] = 0;
            return 1;
        case RES_SHORT: n = al_snprintf(buffer, RES_TEXT_SIZE, "%d", *static_cast<const short*>(v)); break;
        case RES_INT: n = al_snprintf(buffer, RES_TEXT_SIZE, "%d", *static_cast<const int*>(v)); break;
        case RES_LONG:
        case RES_LONG2: n = al_snprintf(buffer, RES_TEXT_SIZE, "%ld", *static_cast<const long*>(v)); break;
        case RES_ULONG: n = al_snprintf(buffer, RES_TEXT_SIZE, "%lu", *static_cast<const unsigned long*>(v)); break;
        case RES_FLOAT: n = al_snprintf(buffer, RES_TEXT_SIZE, "%f", *static_cast<const float*>(v)); break;
        case RES_DOUBLE: n = al_snprintf(buffer, RES_TEXT_SIZE, "%f", *static_cast<const double*>(v)); break;
        case RES_ARRAY: {
            const char* text = static_cast<const char*>(v);
            // The search for the terminator stops at max_length, so it never reads past the array.
            return copy_text(buffer, text, strnlen(text, static_cast<size_t>(d->max_length)));
        }
        case RES_ALLOC: {
            // An allocated text that was never set is a null pointer; it reads as an empty text
            // and counts as success.
            const char* text = *static_cast<char* const*>(v);
            return text ? copy_text(buffer, text, strlen(text)) : copy_text(buffer, "", 0);
        }
        default:
            buffer[0] = 0;
            return -1;
    }
    return n < 0 ? -1 : 1;
}

}  // namespace

// An unknown name gives 0 and leaves the buffer untouched, which sets it apart from the -1 of a
// value that cannot be shown.
int resource_table_to_text(const resource_desc* table, const char* name, char* buffer) {
    assert(table && name && buffer);
    const resource_desc* d = res_find_in_table(table, name);
    if (!d) return 0;
    return value_text(d, buffer);
}

// Here an unknown name gives -1 with an empty buffer. Undefined resources are searched too, after
// the registered tables.
int resource_to_text(char* buffer, const char* name) {
    assert(buffer && name);
    resource_desc* scope[RES_SCOPE_MAX];
    int n = res_scope(scope, true);
    for (int i = 0; i < n; ++i)
        if (const resource_desc* d = res_find_in_table(scope[i], name)) return value_text(d, buffer);
    buffer[0] = 0;
    return -1;
}

// Lists the default texts, not the current values, on stderr.
void print_resources(void) {
    const char* prog = res_progname();
    char cls[RES_TEXT_SIZE];
    // resource_class gives null for a program name too long for cls, which is reported like a
    // missing name.
    if (!prog || !*prog || !resource_class(prog, cls)) {
        al_hook_log(__FILE__, __LINE__, "user", 0, "Program error: progname unknown");
        return;
    }
    resource_desc* scope[RES_SCOPE_MAX];
    int n = res_scope(scope, false);
    char full[2 * RES_TEXT_SIZE];
    for (int i = 0; i < n; ++i) {
        for (const resource_desc* d = scope[i]; !res_is_end(d); ++d) {
            if (res_is_slot(d)) continue;
            // The class has no dots left in it, so the first dot separates it from the name:
            // program "Ab.c" and resource bidi give "abc.bidi", padded to 29 columns.
            al_snprintf(full, sizeof full, "%s.%s", cls, d->name);
            fprintf(stderr, "%-29s: %s\n", full, d->default_text ? d->default_text : "");
        }
    }
}
