// The error output of the expression language and its callback slots.
#include <cstdarg>
#include <cstdio>

#include "platform/expr/yy_internal.h"
#include "platform/res/debug_level.h"
#include "platform/text/snprintf.h"

namespace yy {
// Formats the expression language's error messages and keeps the process-wide table of callbacks.
// A message goes to the error callback if one is set, otherwise to stderr; the setters change
// slots of the same table, without a lock.
Callbacks callbacks = {};
}

void yy_error(const char* fmt, ...) {
    char text[YY_ERROR_SIZE];
    va_list ap;
    va_start(ap, fmt);
    al_vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The debug copy is extra: with the bit set and no callback, the message is printed twice.
    if (debug_level & YY_DEBUG_BIT) fprintf(stderr, "YY: %s\n", text);
    if (yy::callbacks.error) {
        yy::callbacks.error(text);
    } else {
        fprintf(stderr, "%s\n", text);
    }
}

yy_error_fn yy_set_error_callback(yy_error_fn fn) {
    yy_error_fn old = yy::callbacks.error;
    yy::callbacks.error = fn;
    return old;
}

void yy_set_reference_callback(yy_reference_fn fn) {
    // A null leaves the slot as it is; yy_clear_reference_callback empties it.
    if (fn) yy::callbacks.reference = fn;
}

void yy_get_reference_callback(yy_reference_fn* out) {
    if (out) *out = yy::callbacks.reference;
}

yy_reference_fn yy_clear_reference_callback(void) {
    yy_reference_fn old = yy::callbacks.reference;
    yy::callbacks.reference = nullptr;
    return old;
}

void yy_set_fmin_callback(yy_reference_fn fn) { yy::callbacks.fmin = fn; }
void yy_set_fmax_callback(yy_reference_fn fn) { yy::callbacks.fmax = fn; }
void yy_set_assign_callback(yy_assign_fn fn) { yy::callbacks.assign = fn; }
