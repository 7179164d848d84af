// The 25 ICU functions exported again under their ICU 4.0 names, so that
// modules loaded into the process find them here. Each takes and returns
// exactly what the ICU function of that name does, binding ICU on first use.
#pragma once

#include "platform/unicode/icu_wrapper.h"

extern "C" {

// Declares C-linkage entry points with fixed names, so that a module can resolve them as plain
// symbols without C++ name mangling. Each call passes through the process-wide table of the
// wrapper, so the platform and the loaded modules share one ICU and its settings. ICU errors come
// back through the status argument where there is one, but a failed initialisation during binding
// ends the process instead of returning.
int32_t u_charName_4_0(UChar32 code, UCharNameChoice choice, char* buffer, int32_t length, UErrorCode* status);
int8_t u_charType_4_0(UChar32 c);
const char* u_errorName_4_0(UErrorCode code);
uint8_t u_getCombiningClass_4_0(UChar32 c);
const char* u_getDataDirectory_4_0(void);
int32_t u_getIntPropertyValue_4_0(UChar32 c, UProperty which);
UBool u_hasBinaryProperty_4_0(UChar32 c, UProperty which);
void u_init_4_0(UErrorCode* status);
UBool u_isWhitespace_4_0(UChar32 c);
UBool u_isdigit_4_0(UChar32 c);
// Changes the data directory for the whole process, not just for the calling module.
void u_setDataDirectory_4_0(const char* directory);
int32_t u_strToLower_4_0(UChar* dest, int32_t capacity, const UChar* src, int32_t length, const char* locale,
                         UErrorCode* status);
char* u_strToUTF8_4_0(char* dest, int32_t capacity, int32_t* dest_length, const UChar* src, int32_t length,
                      UErrorCode* status);
int32_t u_strToUpper_4_0(UChar* dest, int32_t capacity, const UChar* src, int32_t length, const char* locale,
                         UErrorCode* status);
// A null result goes with a failure in status, so test status before handing the collator to the
// functions below.
UCollator* ucol_open_4_0(const char* locale, UErrorCode* status);
void ucol_setAttribute_4_0(UCollator* coll, UColAttribute attr, UColAttributeValue value, UErrorCode* status);
void ucol_setStrength_4_0(UCollator* coll, UCollationStrength strength);
UCollationResult ucol_strcollIter_4_0(const UCollator* coll, UCharIterator* s, UCharIterator* t, UErrorCode* status);
UCollationResult ucol_strcoll_4_0(const UCollator* coll, const UChar* s, int32_t s_length, const UChar* t,
                                  int32_t t_length);
UChar32 uiter_current32_4_0(UCharIterator* iter);
UChar32 uiter_next32_4_0(UCharIterator* iter);
UChar32 uiter_previous32_4_0(UCharIterator* iter);
// Must prepare an iterator before the three functions above can read from it.
void uiter_setString_4_0(UCharIterator* iter, const UChar* s, int32_t length);
int32_t unorm_normalize_4_0(const UChar* source, int32_t length, UNormalizationMode mode, int32_t options,
                            UChar* result, int32_t capacity, UErrorCode* status);
UNormalizationCheckResult unorm_quickCheck_4_0(const UChar* source, int32_t length, UNormalizationMode mode,
                                               UErrorCode* status);

}  // extern "C"
