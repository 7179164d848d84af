// The exported ICU forwarders: each binds ICU when that has not happened yet,
// ends the process with exit code 1 when its function is still unbound, and
// calls the bound function with its own arguments.
#include "platform/unicode/icu_export.h"

#include <cstdlib>

namespace {

// The bound function of one slot of the binding.
template <class F>
F forward(F icu_functions::*slot) {
    // icu_bound fills the table on the first call from anywhere in the process and afterwards only
    // tests a flag, so wrappers may be called in any order with no set-up call.
    const icu_functions& fn = icu_bound();
    // The slot is a pointer to member, so this one template serves every signature and F is
    // deduced from the argument. The null test comes before the pointer is handed out, which lets
    // each wrapper call the result directly.
    if (!(fn.*slot)) exit(1);
    return fn.*slot;
}

}  // namespace

extern "C" {

// ICU functions that take a status do nothing when it already holds a failure, so the caller must
// set it to U_ZERO_ERROR first.
int32_t u_charName_4_0(UChar32 code, UCharNameChoice choice, char* buffer, int32_t length, UErrorCode* status) {
    return forward(&icu_functions::charName)(code, choice, buffer, length, status);
}

int8_t u_charType_4_0(UChar32 c) { return forward(&icu_functions::charType)(c); }

const char* u_errorName_4_0(UErrorCode code) { return forward(&icu_functions::errorName)(code); }

uint8_t u_getCombiningClass_4_0(UChar32 c) { return forward(&icu_functions::getCombiningClass)(c); }

// The text belongs to ICU and must not be freed by the caller.
const char* u_getDataDirectory_4_0(void) { return forward(&icu_functions::getDataDirectory)(); }

int32_t u_getIntPropertyValue_4_0(UChar32 c, UProperty which) {
    return forward(&icu_functions::getIntPropertyValue)(c, which);
}

UBool u_hasBinaryProperty_4_0(UChar32 c, UProperty which) {
    return forward(&icu_functions::hasBinaryProperty)(c, which);
}

// When this is the first ICU call, u_init runs twice: once inside the binding with a local status,
// then here with the caller's status. ICU allows the repetition.
void u_init_4_0(UErrorCode* status) { forward(&icu_functions::init)(status); }

UBool u_isWhitespace_4_0(UChar32 c) { return forward(&icu_functions::isWhitespace)(c); }

UBool u_isdigit_4_0(UChar32 c) { return forward(&icu_functions::isdigit)(c); }

void u_setDataDirectory_4_0(const char* directory) { forward(&icu_functions::setDataDirectory)(directory); }

// Capacity and lengths count UChar units, not bytes. The return value is the full length needed,
// even when dest is too small, so a caller can ask for the size first with capacity 0.
int32_t u_strToLower_4_0(UChar* dest, int32_t capacity, const UChar* src, int32_t length, const char* locale,
                         UErrorCode* status) {
    return forward(&icu_functions::strToLower)(dest, capacity, src, length, locale, status);
}

// Here capacity and dest_length count bytes while length counts UChar units. The return value is
// dest itself, so the size comes back only through dest_length.
char* u_strToUTF8_4_0(char* dest, int32_t capacity, int32_t* dest_length, const UChar* src, int32_t length,
                      UErrorCode* status) {
    return forward(&icu_functions::strToUTF8)(dest, capacity, dest_length, src, length, status);
}

int32_t u_strToUpper_4_0(UChar* dest, int32_t capacity, const UChar* src, int32_t length, const char* locale,
                         UErrorCode* status) {
    return forward(&icu_functions::strToUpper)(dest, capacity, src, length, locale, status);
}

// The collator belongs to the caller, and the two setters below change it in place for every later
// comparison.
UCollator* ucol_open_4_0(const char* locale, UErrorCode* status) {
    return forward(&icu_functions::colOpen)(locale, status);
}

void ucol_setAttribute_4_0(UCollator* coll, UColAttribute attr, UColAttributeValue value, UErrorCode* status) {
    forward(&icu_functions::colSetAttribute)(coll, attr, value, status);
}

void ucol_setStrength_4_0(UCollator* coll, UCollationStrength strength) {
    forward(&icu_functions::colSetStrength)(coll, strength);
}

UCollationResult ucol_strcollIter_4_0(const UCollator* coll, UCharIterator* s, UCharIterator* t, UErrorCode* status) {
    return forward(&icu_functions::colStrcollIter)(coll, s, t, status);
}

// There is no status argument, so a failure inside the comparison cannot be reported. A length of
// -1 means that the text ends with a NUL.
UCollationResult ucol_strcoll_4_0(const UCollator* coll, const UChar* s, int32_t s_length, const UChar* t,
                                  int32_t t_length) {
    return forward(&icu_functions::colStrcoll)(coll, s, s_length, t, t_length);
}

// Reads without moving the iterator, whereas the next and previous forms move it. All three answer
// U_SENTINEL, which is -1, when there is no character.
UChar32 uiter_current32_4_0(UCharIterator* iter) { return forward(&icu_functions::iterCurrent32)(iter); }

UChar32 uiter_next32_4_0(UCharIterator* iter) { return forward(&icu_functions::iterNext32)(iter); }

UChar32 uiter_previous32_4_0(UCharIterator* iter) { return forward(&icu_functions::iterPrevious32)(iter); }

// The iterator keeps a pointer to s rather than a copy, so s must stay in place and unchanged
// while the iterator is in use.
void uiter_setString_4_0(UCharIterator* iter, const UChar* s, int32_t length) {
    forward(&icu_functions::iterSetString)(iter, s, length);
}

int32_t unorm_normalize_4_0(const UChar* source, int32_t length, UNormalizationMode mode, int32_t options,
                            UChar* result, int32_t capacity, UErrorCode* status) {
    return forward(&icu_functions::normalize)(source, length, mode, options, result, capacity, status);
}

// The answer may be UNORM_MAYBE, which is neither yes nor no; the caller then has to normalise and
// compare.
UNormalizationCheckResult unorm_quickCheck_4_0(const UChar* source, int32_t length, UNormalizationMode mode,
                                               UErrorCode* status) {
    return forward(&icu_functions::quickCheck)(source, length, mode, status);
}

}  // extern "C"
