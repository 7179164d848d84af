// Loading a national table from lib/nlsinf: the file of the locale, else the
// SH_TABLE or shift.tab case table, read on top of the current single-byte
// case tables and character sets; the default classes; the debug listing.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/env/env.h"
#include "platform/os/fatal.h"
#include "platform/path/path.h"
#include "platform/stream/stream.h"
#include "platform/vmc/vmc_init_deps.h"
#include "platform/vmc/vmc_init_internal.h"

namespace {

bool defaults_added = false;

// A locale name names a file of lib/nlsinf only when it cannot lead
// elsewhere: no separators, variables, alternatives or host names.
bool plain_file_name(const char* name) {
    return *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strpbrk(name, "/\\;!$:");
}

char shown(int byte) { return byte ? static_cast<char>(byte) : ' '; }

void print_tables(void) {
    fputs("Final result after loading the tables:\n", stderr);
    fputs("----+---------+--------+---\n", stderr);
    fputs("CH# | LOWER   | UPPER  + SD\n", stderr);
    fputs("----+---------+--------+---\n", stderr);
    for (int b = 0; b < 256; ++b) {
        int lower = VMClower_entry(b), upper = VMCupper_entry(b);
        fprintf(stderr, "%3d | %3d (%c) | %3d (%c) | %c%c\n", b, lower, shown(lower), upper, shown(upper),
                VMCisspace_byte(b) ? 's' : ' ', VMCisdigit_byte(b) ? 'd' : ' ');
    }
}

}  // namespace

void vmc_add_default_classes(void) {
    for (const char* p = " \t\r\n\v\f"; *p; ++p) VMCset_space(*p);
    for (const char* p = "0123456789"; *p; ++p) VMCset_digit(*p);
}

void VMCload_nls_table(const char* name) {
    if (!defaults_added) {
        vmc_add_default_classes();
        defaults_added = true;
    }
    if (al_startup_mode_a()) return;
    vmc_nls_state &= VMC_NLS_DEBUG;
    al_stream* s = name && plain_file_name(name) ? open_qhv_file("lib/nlsinf/%s", name) : nullptr;
    if (!s) {
        s = open_qhv_file("lib/nlsinf/${SH_TABLE};lib/nlsinf/shift.tab");
        if (!s) return;
        vmc_nls_state |= VMC_NLS_CASE_PAIR;
    }
    char line[VMC_LOCALE_LINE_SIZE];
    int got;
    vmc_nls_line = 0;
    while ((got = vmc_get_line(s, line, VMC_NLS_LINE_MAX)) != 0) {
        ++vmc_nls_line;
        if (got < 0) {
            vmc_error("read_iso_tables", 2, 34, vmc_nls_line, last_explode_path());
            continue;
        }
        const char* p = line;
        while (isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p || *p == '#') continue;
        read_iso_tables(p);
    }
    sclose(s);
    if (vmc_nls_state & VMC_NLS_DEBUG) print_tables();
}
