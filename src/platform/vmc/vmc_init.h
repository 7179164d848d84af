// The multibyte layer's set-up: the store mode of Vmc text (classic or
// UTF-T) read once from lib/vmc_mbstore<version>, the installation's locale
// sets read from lib/vmc_locale<version>, the current locale with its NLS
// locale and extreme characters, the national single-byte tables of
// lib/nlsinf, the high-ASCII tolerance and the normalisation hook.
#pragma once

#include <cstdint>

typedef uint32_t VmcChar;  // one Vmc character (see the character layer)

// Error callback of the layer: severity (1 fatal, 2 an error the caller
// survives) and the message text; its answer is vmc_error's result.
typedef int (*vmc_error_fn)(int severity, const char* text);

// --- locale records ----------------------------------------------------------

// Positions of the eight extremes, in the order the record keeps them.
enum {
    VMC_EXT_MB_DB_MIN,     // multibyte strings, database minimum
    VMC_EXT_MB_DB_MAX,     // multibyte strings, database maximum
    VMC_EXT_MB_FORMS_MIN,  // multibyte strings, forms minimum
    VMC_EXT_MB_FORMS_MAX,  // multibyte strings, forms maximum
    VMC_EXT_SB_DB_MIN,     // single-byte strings, database minimum
    VMC_EXT_SB_DB_MAX,     // single-byte strings, database maximum
    VMC_EXT_SB_FORMS_MIN,  // single-byte strings, forms minimum
    VMC_EXT_SB_FORMS_MAX,  // single-byte strings, forms maximum
    VMC_EXT_COUNT,
};

// Locale flags.
enum {
    VMC_LOCALE_BIDI = 0x1,          // right-to-left
    VMC_LOCALE_NOT_MULTIBYTE = 0x2, // the converter is single-byte (current copy only)
};

// Locale source flags.
enum { VMC_LOCALES_SHARED = 0x2 };  // the locale table was found in shared memory

// One locale set. The same layout in process and shared memory: copies in
// shared memory are read by other processes through these absolute pointers.
struct VmcLocale {
    VmcLocale* next;                   // next record of the same hash bucket
    unsigned char converter;           // converter index of the conversion library
    char* name;                        // locale name, the table key
    char* nls_name;                    // NLS locale of the run-time library; "NULL": none
    char* charset;                     // converter name of the conversion library
    int internal_factor;               // bytes per character held in memory
    int database_factor;               // bytes per character in the database
    VmcChar vmc_ext[VMC_EXT_COUNT];    // extremes as Vmc characters (VMC_EXT_* order)
    int flags;                         // VMC_LOCALE_*
    uint16_t native_ext[VMC_EXT_COUNT];// the same extremes as native codes
};

// --- store mode --------------------------------------------------------------

enum {
    VMC_STORE_UNREAD = 0,
    VMC_STORE_CLASSIC = 1,
    VMC_STORE_UTFT = 2,
    VMC_STORE_FACTOR_MAX = 6,
    VMC_CONVERTER_UNKNOWN = 255,  // store converter not yet looked up
    VMC_FILE_NAME_SIZE = 260,     // bytes of a buffer for VMClocale_file
};

// The store mode; reads lib/vmc_mbstore<version> once (first line only):
// "UTF-T[:f[:charset]]" UTF-T mode, "*:f" classic with factor f, anything
// else or no file classic. Every call publishes the factor and the store
// character set read.
int VMCread_mbstore(void);
int VMCget_store_mode(void);
// Sets the store mode; the previous one.
int VMCset_store_mode(int mode);
int VMCstore_factor(void);
const char* VMCstore_charset(void);
// Takes a copy of name as the store character set; the previous name.
const char* VMCset_store_charset(const char* name);
// The converter of the locale named by the store character set (0 when
// there is none); looked up once per character set.
int VMCstore_converter(void);
// 1 in classic mode; store factor * 4 + 4 in UTF-T mode.
int VMCinternal_factor(void);
int VMCdatabase_factor(void);

// --- initialisation and the current locale -------------------------------------

// Installs the error callback; once per process initialises the layer (the
// library's handlers, the maximally collating points, the locale table).
// 0, or -1 when the locales could not be loaded (a later call tries again).
int VMCinitialize(vmc_error_fn callback);
// Makes a locale current: national tables, the record, the NLS locale.
// NULL or an unknown name makes the built-in locale current. 0 or -1 (the
// NLS locale could not be set).
int VMCsetlocale(const char* name);
// VMCinitialize, then VMCsetlocale, then the converter and the extremes.
// VMCsetlocale's result, or -1 when VMCinitialize failed.
int VMCinitialize_locale(vmc_error_fn callback, const char* name);
// Makes the converter current, marks the current locale single-byte when
// the library says so and recomputes the extremes.
void VMCselect_converter(int index);
// Recomputes the extremes of the current locale for the store mode.
void VMCset_store_extremes(void);

// The current locale (a copy of a table record or of the built-in one); all
// fields zero before any locale was made current.
const VmcLocale* VMCcurrent_locale(void);
// 1 when the current locale is ISO-8859-1 in classic mode (bytes compare
// directly).
int VMCiso88591_locale(void);
// 1 while the built-in locale is current.
int VMCbuiltin_current(void);

// The built-in ISO-8859-1 locale: 1 when it became current, 0 when it was.
int VMCuse_builtin_locale(void);
// The same, then the built-in converter and the extremes.
int VMCbuiltin_locale(void);
// 0, or -1 when the built-in locale was not current.
int VMCleave_builtin_locale(void);

// --- the locale table ----------------------------------------------------------

// Reads the locale file into the table (into shared memory with shared set);
// takes the table from the shared object store when it is there. 0 or -1.
int VMCread_locales(bool shared, bool verbose);
// Rebuilds the table in shared memory and publishes it. 0 or -1.
int VMCload_locales_shm(bool verbose);
// The locale file name relative to the installation root (buffer of
// VMC_FILE_NAME_SIZE bytes).
void VMClocale_file(char* buffer);
// The record of that name, or NULL.
VmcLocale* VMCfind_locale(const char* name);
// Completes the Vmc extremes of a record from its native ones and the
// defaults 1, 255, 32, 122.
void VMCfill_locale_extremes(VmcLocale* record);

typedef void (*vmc_locale_fn)(VmcLocale* record);
typedef int (*vmc_locale_walk_fn)(VmcLocale* record, void* data);
// Calls fn for every loaded locale (nothing for NULL).
void VMCfor_each_locale(vmc_locale_fn fn);
// Calls fn(record, data) for every loaded locale until it returns 0.
void VMCwalk_locales(vmc_locale_walk_fn fn, void* data);
int VMClocale_source_flags(void);
void VMCmark_locales_shared(void);
// Writes the record to the error stream.
void VMCprint_status(const VmcLocale* record);

// --- national tables -----------------------------------------------------------

// Reads lib/nlsinf/<name> (else the SH_TABLE or shift.tab table) on top of
// the current case tables and character sets.
void VMCload_nls_table(const char* name);
// Handles one line of a national table (leading white space removed).
void read_iso_tables(const char* line);

// --- high-ASCII tolerance and normalisation ------------------------------------------

// -1 not yet known, else 0 or 1 (resource high_ascii_tolerance, else 1 in
// classic and 0 in UTF-T mode).
int VMChigh_ascii_tolerance(void);
int VMCset_high_ascii_tolerance(int value);
// Whether bytes above 0x7F may stand for themselves in the current set-up.
int VMChigh_ascii_ok(void);

// Normalises text of length bytes in a buffer of capacity bytes: the new
// length, or -2 with *needed set when the capacity is too small.
typedef int (*vmc_normalize_fn)(char* text, int length, int capacity, int* needed);
int VMCnormalize(char* text, int length, int capacity, int* needed);
// NULL restores the default hook (the length unchanged).
void VMCset_normalize_hook(vmc_normalize_fn fn);
