// The Unicode bridge of the multibyte layer: comparing Vmc strings, testing
// the class and case of Vmc characters and converting case, in both store
// modes. Classic mode works with collation weights from the current
// converter's native code page and with the single-byte case tables; UTF-T
// mode hands the work to ICU, which collates two Vmc strings through
// character iterators that read them as UTF-16 from the conversion library.
//
// Results of the comparisons: below 0, 0, above 0 when s1 sorts before,
// equal to, after s2. Counts are byte counts; -1 means up to the NUL where a
// function says so. The collator and the native work buffers are
// process-wide: no threads, and the comparisons are not reentrant.
#pragma once

#include <cstdint>

#include <unicode/uiter.h>

#include "platform/vmc/vmc.h"

struct VmcIterVmcToUtf16;  // the conversion library's Vmc-to-UTF-16 iterator

// --- collation weights and classic comparisons ------------------------------

// The collation weight of a character, compared as an unsigned value.
uint32_t VmcCollWeight(VmcChar c);
// 1, 0 or -1 by the weights of a and b; traced with bit 0x100000 of debug_level.
int VMCwc_charcmp(VmcChar a, VmcChar b);
// Character by character within n bytes of each string, by weight;
// characters without a weight (0) order by value after it.
int VmcMbsNCmp(int n, const VmcString* s1, const VmcString* s2);
// Through the native code page, or by weight (multibyte code pages).
int VmcNativeNCmp(const VmcString* s1, const VmcString* s2, int n);
int VmcNativeLenCmp(const VmcString* s1, int m, const VmcString* s2, int n, int ignore_case);
// By weight within the counts m and n.
int VmcWeightLenCmp(const VmcString* s1, int m, const VmcString* s2, int n, int ignore_case);

// --- the comparison entry points ----------------------------------------------

// -1, 0 or 1, the shorter string taken as padded with blanks.
int VmcMbsPadCmp(const VmcString* s1, int m, const VmcString* s2, int n);
// True when the common length is byte-equal and the rest of the longer text
// is all blanks.
bool mem_eq_blankpad(const char* s1, int m, const char* s2, int n);
// native = 1: the native-code comparison in classic mode.
int VmcStrLenCmp(const VmcString* s1, int m, const VmcString* s2, int n, int native);
int VmcStrLenCaseCmp(const VmcString* s1, int m, const VmcString* s2, int n, int native);
int VmcStrNCmp(const VmcString* s1, const VmcString* s2, int n, int native);
int VmcStrCmp(const VmcString* s1, const VmcString* s2, int native);
int VmcStrCaseCmp(const VmcString* s1, const VmcString* s2, int native);
// 1 when the first n characters are equal value by value (or both strings
// end together before), else 0.
int VMCmbs_equal(int n, const VmcString* s1, const VmcString* s2);

// --- ICU collation --------------------------------------------------------------

// Collates m bytes of s1 with n bytes of s2 through ICU's root collator;
// with pad the shorter text counts as padded with blanks. -1, 0 or 1.
int ICUStringNNCmp(int pad, int m, int n, const VmcString* s1, const VmcString* s2, int ignore_case);
// Opens the collator: 0, or -1 (logged once per process).
int VmcInitCollator(void);
// Fills an iterator that reads the library's Vmc-to-UTF-16 iterator state
// as UTF-16 units; a NULL state gives an empty iterator. Nothing when
// iterator is NULL.
void VmcUCharIteratorInit(UCharIterator* iterator, VmcIterVmcToUtf16* state);

// --- classes and case ---------------------------------------------------------

int VmcIsSpace(VmcChar c);
int VmcIsLower(const VmcString* p);
int VmcIsUpper(const VmcString* p);
VmcChar VmcToLower(VmcChar c);
VmcChar VmcToUpper(VmcChar c);
// Cuts trailing characters for which VmcIsSpace holds; a.
VmcChar* VmcWcsStripRight(VmcChar* a);
// Case conversion of at most n bytes of s in place: 0, or -1 with s
// unchanged.
int VmcStringConvertCase(int n, VmcString* s, int upper);

// The character at p through ICU: 1 or 0 (0 also when it cannot be
// converted to UTF-16, after logging).
int ICUIsLower(const VmcString* p);
int ICUIsUpper(const VmcString* p);
int ICUIsSpace(const VmcString* p);
// UTF-T case conversion of at most n bytes of s: 0, or -1 with s unchanged.
int ICUVmcStringConvertCase(int n, VmcString* s, int upper);
