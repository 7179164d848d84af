// The 71 names of the conversion library in binding order, as one list:
// X(result type, name, parameters, arguments, result while unbound).
// convert_bind.cpp binds them by name, convert_forward.cpp defines one
// forwarder each.
#pragma once

#include "platform/vmc/convert_iter.h"

// Generates the whole binding from one list: each user passes its own macro as X, and every entry
// expands to a table index, a name string or a forwarding function. A forwarder looks up its
// function through vmc_convert_function at each call, so after an unload the next call binds again
// instead of using an old pointer. Parameters and arguments travel in parentheses so that their
// commas stay within one macro argument. The forwarder casts the bound pointer to the type spelled
// here, so a signature must match the library's exactly; no compiler check covers that.
#define VMC_CONVERT_PAIR(X, NAME, SRC, DST) \
    X(int, NAME, (const SRC* source, DST* destination, int32_t* record), (source, destination, record), VMC_CONV_ERROR)

// Yields the 11 functions of one iterator; KIND is pasted into the names, so Utf16 gives
// VmcIteratorVmcTo Utf16 _HasNext written as one word. UNIT is the type of the delivered units,
// while the InputUnit functions deliver a VmcChar for either kind. The unbound result void() lets
// the forwarder's "return unbound;" compile in a function without a result. HasNext answers false
// while unbound, so a loop guarded by it ends at once.
#define VMC_CONVERT_ITERATOR(X, KIND, STATE, UNIT)                                                            \
    X(void, VmcIteratorVmcTo##KIND##_Initialize, (STATE * state, const char* text, int32_t* record),          \
      (state, text, record), void())                                                                           \
    X(bool, VmcIteratorVmcTo##KIND##_HasNext, (STATE * state), (state), false)                                \
    X(void, VmcIteratorVmcTo##KIND##_SkipCurrent, (STATE * state), (state), void())                           \
    X(UNIT, VmcIteratorVmcTo##KIND##_GetCurrent, (STATE * state), (state), 0)                                 \
    X(UNIT, VmcIteratorVmcTo##KIND##_GetNext, (STATE * state), (state), 0)                                    \
    X(bool, VmcIteratorVmcTo##KIND##_HasNextInputUnit, (STATE * state), (state), false)                       \
    X(void, VmcIteratorVmcTo##KIND##_SkipCurrentInputUnit, (STATE * state), (state), void())                  \
    X(VmcChar, VmcIteratorVmcTo##KIND##_GetCurrentInputUnit, (STATE * state), (state), 0)                     \
    X(VmcChar, VmcIteratorVmcTo##KIND##_GetNextInputUnit, (STATE * state), (state), 0)                        \
    X(void, VmcIteratorVmcTo##KIND##_Reset, (STATE * state), (state), void())                                 \
    X(void, VmcIteratorVmcTo##KIND##_Finalize, (STATE * state, int32_t * record), (state, record), void())

// Yields a Set and Get pair that share one unbound result, NONE. Set returns TYPE because it hands
// back the previous value; setters without a result are therefore listed singly below. TYPE must
// be a name that can stand directly before a parameter, such as a typedef for a function pointer.
#define VMC_CONVERT_SETTING(X, NAME, TYPE, NONE)                                                 \
    X(TYPE, VmcSet##NAME, (TYPE value), (value), NONE)                                           \
    X(TYPE, VmcGet##NAME, (void), (), NONE)

// The order fixes each entry's index: the 18 conversions take 0 to 17, the two iterators 18 to 39,
// the collating point 40 and 41, the six handler pairs 42 to 53 and the single entries 54 to 70.
// Names are looked up in the library exactly as spelled, and one that is not found ends the
// process at binding. Unbound results are chosen to agree with each other: VmcGetConverterCount
// and VmcFindConverter both give 0, and an index equal to the count means an unknown name.
#define VMC_CONVERT_ENTRIES(X)                                                                   \
    VMC_CONVERT_PAIR(X, VmcConvertUtf8ToVmc, char, char)                                         \
    VMC_CONVERT_PAIR(X, VmcConvertVmcToUtf8, char, char)                                         \
    VMC_CONVERT_PAIR(X, VmcConvertUtf16ToVmc, uint16_t, char)                                    \
    VMC_CONVERT_PAIR(X, VmcConvertVmcToUtf16, char, uint16_t)                                    \
    VMC_CONVERT_PAIR(X, VmcConvertUtf16BytesToVmc, char, char)                                   \
    VMC_CONVERT_PAIR(X, VmcConvertVmcToUtf16Bytes, char, char)                                   \
    VMC_CONVERT_PAIR(X, VmcConvertNativeToVmc, char, char)                                       \
    VMC_CONVERT_PAIR(X, VmcConvertVmcToNative, char, char)                                       \
    VMC_CONVERT_PAIR(X, VmcConvertUtf8ToUtf16, char, uint16_t)                                   \
    VMC_CONVERT_PAIR(X, VmcConvertUtf16ToUtf8, uint16_t, char)                                   \
    VMC_CONVERT_PAIR(X, VmcConvertUtf8ToUtf16Bytes, char, char)                                  \
    VMC_CONVERT_PAIR(X, VmcConvertUtf16BytesToUtf8, char, char)                                  \
    VMC_CONVERT_PAIR(X, VmcConvertUtf8ToNative, char, char)                                      \
    VMC_CONVERT_PAIR(X, VmcConvertNativeToUtf8, char, char)                                      \
    VMC_CONVERT_PAIR(X, VmcConvertUtf16ToNative, uint16_t, char)                                 \
    VMC_CONVERT_PAIR(X, VmcConvertNativeToUtf16, char, uint16_t)                                 \
    VMC_CONVERT_PAIR(X, VmcConvertUtf16BytesToNative, char, char)                                \
    VMC_CONVERT_PAIR(X, VmcConvertNativeToUtf16Bytes, char, char)                                \
    VMC_CONVERT_ITERATOR(X, Utf16, VmcIterVmcToUtf16, uint16_t)                                  \
    VMC_CONVERT_ITERATOR(X, Utf32, VmcIterVmcToUtf32, uint32_t)                                  \
    X(void, VmcSetMaximallyCollatingSingleByteVmcPoint, (unsigned char point), (point), void())  \
    X(unsigned char, VmcGetMaximallyCollatingSingleByteVmcPoint, (void), (), 0)                  \
    VMC_CONVERT_SETTING(X, SingleByteMetaMaxToNativeHandler, vmc_metamax_fn, nullptr)            \
    VMC_CONVERT_SETTING(X, MetaMaxToNativeHandler, vmc_metamax_fn, nullptr)                      \
    VMC_CONVERT_SETTING(X, SingleByteMetaMaxToVmcHandler, vmc_metamax_fn, nullptr)               \
    VMC_CONVERT_SETTING(X, MetaMaxToVmcHandler, vmc_metamax_fn, nullptr)                         \
    VMC_CONVERT_SETTING(X, ConversionErrorHandler, vmc_conv_error_fn, nullptr)                   \
    VMC_CONVERT_SETTING(X, UtftModeHandler, vmc_utft_mode_fn, nullptr)                           \
    X(void, VmcSetNormalizationIsEnabled, (bool enabled), (enabled), void())                     \
    X(bool, VmcGetNormalizationIsEnabled, (void), (), false)                                     \
    X(int, VmcGetConverterCount, (void), (), 0)                                                  \
    X(int, VmcFindConverter, (const char* name), (name), 0)                                      \
    X(int, VmcSetCurrentConverterIndex, (int index), (index), 0)                                 \
    X(int, VmcGetCurrentConverterIndex, (void), (), 0)                                           \
    X(const char*, VmcGetConverterName, (int index), (index), "")                                \
    X(const char*, VmcGetConverterDescription, (int index), (index), "")                         \
    X(const char*, VmcGetCurrentConverterName, (void), (), "")                                   \
    X(bool, VmcIsMultibyte, (void), (), false)                                                   \
    X(bool, VmcIsHighAsciiCompatible, (int index), (index), false)                               \
    X(const char*, VmcGetCurrentConverterDescription, (void), (), "")                            \
    X(int, VmcGetWidthOfAmbiguousEastAsianWidth, (void), (), 1)                                  \
    X(int, VmcGetEbcdicCCSID, (void), (), 0)                                                     \
    X(int, VmcCleanNative, (char* text, int length), (text, length), -1)                         \
    X(int, VmcWcLegacyWidth, (VmcChar c), (c), -1)                                               \
    X(int, VmcFindVmc, (int code, int converter), (code, converter), 0)

// Indices into the table of bound functions.
enum vmc_convert_entry {
// The comma belongs to this macro because the list puts nothing between its entries;
// convert_forward.cpp expands the same list into function bodies, where a comma would not compile.
#define VMC_CONVERT_INDEX(ret, name, params, args, unbound) VMCB_##name,
    // Enumerators count up from 0, so VMCB_VmcConvertUtf8ToVmc is 0, VMCB_VmcFindVmc is 70 and
    // VMCB_COUNT is the size of the pointer and name tables. Both tables follow the same list, so
    // an entry can be moved or added without renumbering anything.
    VMC_CONVERT_ENTRIES(VMC_CONVERT_INDEX)
#undef VMC_CONVERT_INDEX
    VMCB_COUNT
};
// Adds up as 18 conversions, 2 * 11 iterator functions, 2 for the collating point, 6 * 2 for the
// handlers and 17 single entries. It catches an entry dropped or added by accident, but not a
// misspelt name, which shows only when the library is bound. Change the number together with the
// list.
static_assert(VMCB_COUNT == 71);

// The library's function of an entry, binding the library first when it
// is not yet bound; NULL only while it is being loaded.
void* vmc_convert_function(vmc_convert_entry entry);
