// State shared by the files of the multibyte set-up: the locale table, the
// current locale and the tracing switch.
#pragma once

#include "platform/vmc/vmc_init.h"

struct AlHashTable;
struct al_stream;

enum {
    VMC_TRACE_BIT = 0x100000,   // debug_level bit of the multibyte layer
    VMC_TABLE_BUCKETS = 19,     // buckets of the locale table
    VMC_LOCALE_LINE_MAX = 255,  // bytes of a locale file line
    VMC_NLS_LINE_MAX = 254,     // bytes of a national table line
    VMC_LOCALE_LINE_SIZE = VMC_LOCALE_LINE_MAX + 2,  // a line buffer for vmc_get_line
    VMC_MAX_FIELDS = 49,        // fields after the locale name
};

// The current locale with its flags.
struct vmc_current_state {
    VmcLocale locale;  // copy of a table record or of the built-in one
    int iso88591;      // 1: ISO-8859-1 in classic mode, bytes compare directly
    int builtin;       // 1: the built-in locale is current
    int initialised;   // VMCinitialize has completed
};
extern vmc_current_state vmc_current;

// The locale table (NULL before the first load) and its source flags.
extern AlHashTable* vmc_locale_table;
extern int vmc_locale_sources;
// Forgets the locale table and the current locale, as before VMCinitialize
// (the records are left to their pool): for a harness that reads one locale
// file after another in a process.
void VMCreset_locales(void);

// State of the national-table reader: the VMC_NLS_* bits and the number of
// the line being read.
enum : unsigned char {
    VMC_NLS_DEBUG = 0x1,      // debugging lines on
    VMC_NLS_CASE_PAIR = 0x2,  // lines are "lower upper" pairs
    VMC_NLS_DIGIT = 0x8,      // lines are digit characters
    VMC_NLS_SPACE = 0x10,     // lines are space characters
};
extern unsigned char vmc_nls_state;
extern int vmc_nls_line;

// True while bit 0x100000 of debug_level is on.
bool vmc_tracing(void);
// Writes a trace line to the error stream while tracing.
void vmc_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads one line of at most max_chars bytes into buffer (max_chars + 2
// bytes): 1, 0 at the end, -1 for a longer line (its first max_chars bytes kept, the rest
// skipped).
int vmc_get_line(al_stream* s, char* buffer, int max_chars);

// Store factor * 4 + 4: both factors of every locale in UTF-T mode.
int vmc_utft_factor(void);
// Adds " \t\r\n\v\f" to the space set and the ten digits to the digit set.
void vmc_add_default_classes(void);
// The UTF-T mode handler given to the conversion library.
int vmc_utft_mode_handler(void);
