// Writing a locale record to the error stream (the tracing of the locale
// loader and a diagnostic for callers).
#include <cassert>
#include <cstdio>

#include "platform/vmc/vmc_init.h"

namespace {

// The four extremes of one group, starting at the group's database minimum.
template <typename T>
void print_group(const char* title, const T* values) {
    fputs(title, stderr);
    fprintf(stderr, " Database min.     : 0x%x\n", static_cast<unsigned>(values[0]));
    fprintf(stderr, " Database max.     : 0x%x\n", static_cast<unsigned>(values[1]));
    fprintf(stderr, " Forms min.        : 0x%x\n", static_cast<unsigned>(values[2]));
    fprintf(stderr, " Forms max.        : 0x%x\n", static_cast<unsigned>(values[3]));
}

const char* text(const char* t) { return t ? t : ""; }

}  // namespace

void VMCprint_status(const VmcLocale* r) {
    assert(r);
    fprintf(stderr, "VMC locale         : %s\n", text(r->name));
    fprintf(stderr, "VMC characterset   : %s\n", text(r->charset));
    fprintf(stderr, "NLS locale         : %s\n", text(r->nls_name));
    fprintf(stderr, "Internal Factor    : %d\n", r->internal_factor);
    fprintf(stderr, "Database Factor    : %d\n", r->database_factor);
    print_group("Multi byte strings (external):\n", r->native_ext + VMC_EXT_MB_DB_MIN);
    print_group("Single byte strings (external):\n", r->native_ext + VMC_EXT_SB_DB_MIN);
    print_group("Multi byte strings (vmc):\n", r->vmc_ext + VMC_EXT_MB_DB_MIN);
    print_group("Single byte strings (vmc):\n", r->vmc_ext + VMC_EXT_SB_DB_MIN);
    fprintf(stderr, " BIDI              : %d\n", r->flags & VMC_LOCALE_BIDI);
    fputs("-------------------------------------\n", stderr);
}
