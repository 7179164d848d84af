// The character layer of Vmc, the multibyte form in which the system holds
// every text in memory: single characters and strings, lengths, copies and
// searches, the single-byte case and class tables, byte comparisons, field
// filling with the extreme characters of the current locale, right-to-left
// layout, printf-format protection, the debugging printer and the error
// reporter vmc_error with its VMCABORT switch.
//
// Form of a string: a byte other than 0x9B is one character; 0x9B and the
// three non-zero bytes after it are one multibyte character. No function
// here reads past a string's NUL, also not inside a cut multibyte character.
// All state (tables, callbacks, mirror pairs, allocation slot) is
// process-wide and unlocked: no threads.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// A character: 1 to 255 except 0x9B is a single byte; a multibyte character
// is 0x9B000000 | b1 << 16 | b2 << 8 | b3 with b1, b2, b3 non-zero; 0 ends
// an array of characters.
typedef uint32_t VmcChar;
// One byte of a Vmc string; a string is a NUL-terminated array of them.
typedef char VmcString;

enum : uint32_t {
    VMC_ESCAPE = 0x9B,         // first byte of a multibyte character
    VMC_METAMAX = 0x9BBFFFF8,  // sorts above every other character
};

enum {
    VMC_SCAN_MAX = 32767,        // bytes examined by the bounded functions
    VMC_CODE_FEATURE_MAX = 256,  // code features kept by VMCreverse_vmcmbs
};

// --- characters and strings ---------------------------------------------------

// The character at p; a multibyte character cut by a zero byte reports
// error 40 and gives 0.
VmcChar VMCmbs2wc(const VmcString* p);
// The character after the one at p; NULL at the NUL, and after error 40 for
// a cut multibyte character.
const VmcString* VMCmbs_next(const VmcString* p);
// Characters in s within VMC_SCAN_MAX bytes; a cut last character is not
// counted and reports error 39.
int VMCmblen_n(const VmcString* s);
// Every character of s and a 0 into a; the number of characters. A cut
// multibyte character at the end ends the conversion.
int VMCmbstowcs(VmcChar* a, const VmcString* s);
// At most n characters and the 0 (a holds n + 1 entries).
int VMCmbstowcs_n(int n, VmcChar* a, const VmcString* s);
// At most n - 1 characters and the 0 (a holds n entries) within
// VMC_SCAN_MAX bytes of s; s NULL gives 0 and writes nothing.
int VMCmbstowcs_max(int n, VmcChar* a, const VmcString* s);
// c as 1 byte (below 256) or 4 bytes, high byte first; 1 or 4.
int VMCwctomb(VmcChar c, VmcString* out);
// Every character of a and a NUL; the bytes without the NUL.
int VMCwcstombs_all(const VmcChar* a, VmcString* out);
// At most n characters in at most len bytes; a character that would pass len
// ends the copy; the NUL only when fewer than len bytes were written. The
// bytes written.
int VMCwcstombs(const VmcChar* a, int len, VmcString* out, int n);
int VMCwcstombs_n(int n, VmcString* out, const VmcChar* a);  // len VMC_SCAN_MAX
int VMCwcstombs_b(VmcString* out, const VmcChar* a, int len); // n VMC_SCAN_MAX
// Bytes that a takes as a string, without the NUL.
int VMCwcs_mblen(const VmcChar* a);
// Bytes of the first n characters of s; -1 when len runs out first. Missing
// characters after the end of s count one byte each.
int VMCmbs_nbytes(int n, const VmcString* s, int len);
int VMCwcslen(const VmcChar* a);
const VmcChar* VMCwcschr(const VmcChar* a, VmcChar c);
VmcChar* VMCwcscpy(VmcChar* dst, const VmcChar* a);  // dst
// The first character of s equal to c (or to the character at p), or NULL.
const VmcString* VMCmbschr(const VmcString* s, VmcChar c);
const VmcString* VMCmbschr_mb(const VmcString* s, const VmcString* p);
int VMCwc_valid(VmcChar c);  // 1 or 0

// --- single-byte case and classes ----------------------------------------------

// The table entry for b, or b when it is 0.
unsigned char VMCtolower_byte(unsigned char b);
unsigned char VMCtoupper_byte(unsigned char b);
// The same mappings as callbacks on an int; only its low byte is used.
int VMCtolower_int(int b);
int VMCtoupper_int(int b);
int VMCislower_byte(int b);  // upper-case entry non-zero and not b
int VMCisupper_byte(int b);  // lower-case entry non-zero and not b
int VMCisspace_byte(int b);
int VMCisdigit_byte(int b);
void VMCset_lower(int b, int l);
void VMCset_upper(int b, int u);
void VMCset_space(int b);
void VMCset_digit(int b);
// For the national-table loader: the raw table entries (0 when none is
// set), and emptying the space and digit sets.
int VMClower_entry(int b);
int VMCupper_entry(int b);
void VMCclear_spaces(void);
void VMCclear_digits(void);
// Every byte of s in place through the table; s.
char* VMCtolower_str(char* s);
char* VMCtoupper_str(char* s);
char* VMCtolower_strn(char* s, int n);
char* VMCtoupper_strn(char* s, int n);

// --- byte comparisons (unsigned bytes) -----------------------------------------

int mb_strncmp(int n, const VmcString* s1, const VmcString* s2);
int mb_lencmp(const VmcString* s1, int m, const VmcString* s2, int n);
int mb_lencmp_lower(const VmcString* s1, int m, const VmcString* s2, int n);
int VMCbytecmp(const VmcString* s1, const VmcString* s2);
int VMCstrcmp_lower(const VmcString* s1, const VmcString* s2);
int VMCstricmp_pad(const VmcString* s1, const VmcString* s2);

// --- fill, extremes and meta-maximum -------------------------------------------

// Kinds of VmcStringSetUltim; bit 1 set means a single byte.
enum {
    VMC_ULTIM_MB_DB_MAX = 0,
    VMC_ULTIM_MB_FORMS_MAX = 1,
    VMC_ULTIM_SB_DB_MAX = 2,
    VMC_ULTIM_SB_FORMS_MAX = 3,
    VMC_ULTIM_MB_DB_MIN = 4,
    VMC_ULTIM_MB_FORMS_MIN = 5,
    VMC_ULTIM_SB_DB_MIN = 6,
    VMC_ULTIM_SB_FORMS_MIN = 7,
};

// len bytes of buf with the character at p; a multibyte character len / 4
// times and blanks after it. No NUL.
void VmcStringFill(VmcString* buf, int len, const VmcString* p);
void VmcStringSetUltim(int kind, VmcString* buf, int len);
// Every meta-maximum character of s becomes the multibyte character c.
void VMCreplace_metamax(VmcString* s, VmcChar c);

// --- conversions through the conversion library ---------------------------------

// The native code of c in the current converter: one byte, or two as
// high << 8 | low.
int VMCwc_to_native(VmcChar c);
// The character of a native code (below 256 one byte, else high and low).
VmcChar VMCnative_to_wc(unsigned int code);
// s in the native code page, one byte per character, with NUL (out holds
// strlen(s) + 1 bytes); with metamax the meta-maximum becomes the highest
// single-byte database character. The bytes written, or -1 when a
// character fails (out is then not terminated).
int VMCmbs_to_native(char* out, const VmcString* s, int metamax);
// Blanks the characters among the first count bytes of s that have no
// native code; the 1-based position of the first, or 0.
int VMCblank_unconvertible(VmcString* s, int count);
int VMCclean_native(char* text, int length);  // VmcCleanNative

// One converter of the library, as VMCconverter_info gives it.
struct VmcConverterInfo {
    int reserved1;            // 0
    const char* name;         // VmcGetConverterName
    const char* description;  // VmcGetConverterDescription
    int reserved2;            // 0
};

int VMCconverter_count(void);
const VmcConverterInfo* VMCconverter_info(int index);
int VMCconverter_index(const char* name);
int VMCfind_vmc(int x);
int VMCcodepage_charset(unsigned code_page);
int VMCconverter_charset(void);

// --- right-to-left text ---------------------------------------------------------

int VMCis_bidi(void);
// The first n bytes of s (to its NUL) in reverse character order into out,
// with NUL; escape sequences and multibyte characters keep their inner
// order, code features their sequence. out holds n + 1 bytes and is not s.
void VMCreverse_vmcmbs(VmcString* out, const VmcString* s, int n);
int VMCmirror(VmcString* s, int n);
void VMCset_mirror_pairs(const char* text);

// --- formats, diagnostics and allocation -----------------------------------------

int VMCprotect_format(int n, const char* fmt, char* out, int protect);
void VMCdebug_print(int mode, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int VMCis_ascii(const VmcString* s, int n);
void* VMCalloc(size_t size);
char* VMCstrdup(const char* text);
void VMCuse_shm_alloc(void);

// --- errors ---------------------------------------------------------------------

enum {
    VMC_SEV_FATAL = 1,  // the process ends (callback or exit code 1)
    VMC_SEV_ERROR = 2,  // the caller goes on
};

enum {
    VMC_ERR_IN_FUNCTION = 21,
    VMC_ERR_CANT_OPEN = 23,
    VMC_ERR_NO_CHARSET = 25,
    VMC_ERR_NLS_LOCALE = 26,
    VMC_ERR_BAD_LINE = 27,
    VMC_ERR_NO_LOCALE = 28,
    VMC_ERR_LINE_OF = 34,
    VMC_ERR_PARTIAL_AT_END = 39,
    VMC_ERR_INCOMPLETE = 40,
    VMC_ERR_CODE_FEATURES = 45,
    VMC_ERR_INTERNAL_FACTOR = 48,
    VMC_ERR_EXTERNAL_FACTOR = 49,
    VMC_ERR_MAX = 53,
};

enum { VMC_ERROR_TEXT_MAX = 515 };  // bytes of a report given to the callback

typedef int (*vmc_error_fn)(int severity, const char* text);

// Reports code with the printf arguments of its message; fname may be NULL
// or empty. The callback's result, or 0 without one.
int vmc_error(const char* fname, int severity, int code, ...);
int vmc_verror(const char* fname, int severity, int code, va_list args);
const char* VMCerror_text(int code);
void VMCset_error_callback(vmc_error_fn cb);
void VMCsave_error_callback(void);
void VMCrestore_error_callback(void);
// The locale name shown while no locale is current; the text must stay.
void VMCset_error_locale(const char* name);
void VMCkeep_error_callback(int flag);
void VMCexit_on_fatal(int on);
