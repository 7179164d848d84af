// VmcConvert: the character-conversion library. It converts text between
// Vmc, the system's multibyte form, and UTF-8, UTF-16 (units, or bytes in
// little-endian order) and the native code page of the current converter,
// keeps the converter table, and calls back into its host through handlers.
// The platform layer loads it at run time and binds these names.
//
// The multibyte form. Every Unicode scalar value has exactly one Vmc form,
// and the forms follow code-point order (a bijection that keeps the order):
//   - U+0001..U+00FF except U+009B: one byte, the value itself;
//   - U+0000 is the terminator and has no form; surrogates (U+D800..U+DFFF)
//     have none either and are refused;
//   - U+009B and U+0100..U+10FFFF: the escape byte 0x9B and three bytes
//     b1 b2 b3, read as the VmcChar 0x9B000000 | b1 << 16 | b2 << 8 | b3.
// The three bytes are digits of a mixed-radix number. b1 is one of the 47
// bytes 0x80..0x8A, 0x9C..0xBF. Under b1 = 0x80..0x8A, b2 and b3 come from
// the 111 bytes H = 0x80..0x8A, 0x9C..0xFF; under b1 = 0x9C..0xBF from the
// 173 bytes T = '0'..'9', 'A'..'Z', 'a'..'z' and H. The n-th multibyte
// character in code-point order (U+009B first, then U+0100 ...) takes the
// n-th of these values in numeric order, skipping the 173 values
// 0x9B9C9Dxx. So U+009B is 9B 80 80 80, U+0100 is 9B 80 80 81, the whole of
// planes 0 and 1 (and up to U+21A69) use only bytes 0x80..0xFF, and U+10FFFF
// is 9B BC BF 63.
// Ranges kept free because other parts of the system give them a meaning:
//   - no byte of a multibyte character after 0x9B is 0x00 (terminator),
//     0x9B (its own escape: a text scanned backwards, or for a cut last
//     character, finds it only as a lead byte), 0x8B..0x9A (the code-feature
//     bytes of right-to-left layout), a control byte, a blank (fields padded
//     and cut at blanks) or ASCII punctuation ('%' of printf formats, the
//     bracket pairs mirrored for right-to-left text, quotes, separators);
//   - 0x9B 0x9C 0x9D xx is the family of characters that collate as blanks;
//   - every form lies below the meta-maximum 0x9BBFFFF8, the character that
//     sorts above every other. It has no code point of its own: leaving Vmc
//     it becomes the answer of the meta-maximum handlers (native targets:
//     the native code; Unicode targets: the Vmc character they name), else
//     U+FFFF in Unicode and -3 in native text.
// No form has a second byte of 0xC0 or above (that would lie above the
// meta-maximum).
//
// The conversion record (vmcconvert_types.h) bounds each call: a source
// length, a character limit, a destination capacity and options; it gets
// back the source units consumed, the units of the text left unread and the
// units produced. A NUL ends the source (and counts as consumed); decoding
// never reads past it. After the output a terminator is written when the
// capacity leaves room for it (not counted); other bytes after the output
// within the capacity may be overwritten. Results: the characters
// converted (the units produced with VMC_OPT_TEXT), or -1 for an illegal
// source sequence, -2 when the destination is too small (the output ends
// with the last whole character that fits), -3 for a character without a
// form in the target (the output ends before it, or with VMC_OPT_SUBSTITUTE
// / VMC_OPT_TEXT it became a substitute and the conversion went on). The
// first failure of a call is reported to the conversion error handler
// unless VMC_OPT_QUIET is set. Conversions into Vmc ask the UTF-T mode
// handler first; in UTF-T mode with normalisation enabled their output is
// in Unicode normal form C.
//
// State: the converter table with its current index, the handlers and the
// normalisation switch are process-wide and unlocked, like the rest of the
// multibyte layer; the conversions between Vmc and UTF need no state.
#pragma once

#include <cstdint>

#include "standins/vmcconvert/vmcconvert_iter.h"
#include "standins/vmcconvert/vmcconvert_types.h"

#define VMC_API extern "C" __attribute__((visibility("default")))

// --- conversions: (source, destination, record) -> result ------------------
// UTF-16 bytes are little-endian and need no alignment.

VMC_API int VmcConvertUtf8ToVmc(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertVmcToUtf8(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertUtf16ToVmc(const uint16_t* source, char* destination, int32_t* record);
VMC_API int VmcConvertVmcToUtf16(const char* source, uint16_t* destination, int32_t* record);
VMC_API int VmcConvertUtf16BytesToVmc(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertVmcToUtf16Bytes(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertNativeToVmc(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertVmcToNative(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertUtf8ToUtf16(const char* source, uint16_t* destination, int32_t* record);
VMC_API int VmcConvertUtf16ToUtf8(const uint16_t* source, char* destination, int32_t* record);
VMC_API int VmcConvertUtf8ToUtf16Bytes(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertUtf16BytesToUtf8(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertUtf8ToNative(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertNativeToUtf8(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertUtf16ToNative(const uint16_t* source, char* destination, int32_t* record);
VMC_API int VmcConvertNativeToUtf16(const char* source, uint16_t* destination, int32_t* record);
VMC_API int VmcConvertUtf16BytesToNative(const char* source, char* destination, int32_t* record);
VMC_API int VmcConvertNativeToUtf16Bytes(const char* source, char* destination, int32_t* record);

// --- iterators over the UTF-16 units / code points of a Vmc text -----------
// Initialize takes the record's source length, character limit, capacity
// (units to deliver at most; with VMC_OPT_PAD, blanks follow the text up to
// it) and options; without a text or record the iteration is empty.
// GetCurrent and GetNext answer 0 at the end. The input-unit functions work
// on whole Vmc characters, the one under the cursor (a character half
// delivered as a surrogate pair is dropped by a skip). Finalize writes the
// bytes consumed and the units delivered into the record.

VMC_API void VmcIteratorVmcToUtf16_Initialize(VmcIterVmcToUtf16* state, const char* text, int32_t* record);
VMC_API bool VmcIteratorVmcToUtf16_HasNext(VmcIterVmcToUtf16* state);
VMC_API void VmcIteratorVmcToUtf16_SkipCurrent(VmcIterVmcToUtf16* state);
VMC_API uint16_t VmcIteratorVmcToUtf16_GetCurrent(VmcIterVmcToUtf16* state);
VMC_API uint16_t VmcIteratorVmcToUtf16_GetNext(VmcIterVmcToUtf16* state);
VMC_API bool VmcIteratorVmcToUtf16_HasNextInputUnit(VmcIterVmcToUtf16* state);
VMC_API void VmcIteratorVmcToUtf16_SkipCurrentInputUnit(VmcIterVmcToUtf16* state);
VMC_API VmcChar VmcIteratorVmcToUtf16_GetCurrentInputUnit(VmcIterVmcToUtf16* state);
VMC_API VmcChar VmcIteratorVmcToUtf16_GetNextInputUnit(VmcIterVmcToUtf16* state);
VMC_API void VmcIteratorVmcToUtf16_Reset(VmcIterVmcToUtf16* state);
VMC_API void VmcIteratorVmcToUtf16_Finalize(VmcIterVmcToUtf16* state, int32_t* record);

VMC_API void VmcIteratorVmcToUtf32_Initialize(VmcIterVmcToUtf32* state, const char* text, int32_t* record);
VMC_API bool VmcIteratorVmcToUtf32_HasNext(VmcIterVmcToUtf32* state);
VMC_API void VmcIteratorVmcToUtf32_SkipCurrent(VmcIterVmcToUtf32* state);
VMC_API uint32_t VmcIteratorVmcToUtf32_GetCurrent(VmcIterVmcToUtf32* state);
VMC_API uint32_t VmcIteratorVmcToUtf32_GetNext(VmcIterVmcToUtf32* state);
VMC_API bool VmcIteratorVmcToUtf32_HasNextInputUnit(VmcIterVmcToUtf32* state);
VMC_API void VmcIteratorVmcToUtf32_SkipCurrentInputUnit(VmcIterVmcToUtf32* state);
VMC_API VmcChar VmcIteratorVmcToUtf32_GetCurrentInputUnit(VmcIterVmcToUtf32* state);
VMC_API VmcChar VmcIteratorVmcToUtf32_GetNextInputUnit(VmcIterVmcToUtf32* state);
VMC_API void VmcIteratorVmcToUtf32_Reset(VmcIterVmcToUtf32* state);
VMC_API void VmcIteratorVmcToUtf32_Finalize(VmcIterVmcToUtf32* state, int32_t* record);

// --- handlers and settings: Set returns the previous value ------------------

// The single-byte Vmc character that collates highest in the current
// converter's code page: set by the host, else found from the code page.
VMC_API void VmcSetMaximallyCollatingSingleByteVmcPoint(unsigned char point);
VMC_API unsigned char VmcGetMaximallyCollatingSingleByteVmcPoint(void);
// Meta-maximum replacements. Native targets ask the single-byte handler
// while the current converter is single-byte, else the other; Unicode
// targets ask the Vmc handlers the same way.
VMC_API vmc_metamax_fn VmcSetSingleByteMetaMaxToNativeHandler(vmc_metamax_fn handler);
VMC_API vmc_metamax_fn VmcGetSingleByteMetaMaxToNativeHandler(void);
VMC_API vmc_metamax_fn VmcSetMetaMaxToNativeHandler(vmc_metamax_fn handler);
VMC_API vmc_metamax_fn VmcGetMetaMaxToNativeHandler(void);
VMC_API vmc_metamax_fn VmcSetSingleByteMetaMaxToVmcHandler(vmc_metamax_fn handler);
VMC_API vmc_metamax_fn VmcGetSingleByteMetaMaxToVmcHandler(void);
VMC_API vmc_metamax_fn VmcSetMetaMaxToVmcHandler(vmc_metamax_fn handler);
VMC_API vmc_metamax_fn VmcGetMetaMaxToVmcHandler(void);
VMC_API vmc_conv_error_fn VmcSetConversionErrorHandler(vmc_conv_error_fn handler);
VMC_API vmc_conv_error_fn VmcGetConversionErrorHandler(void);
VMC_API vmc_utft_mode_fn VmcSetUtftModeHandler(vmc_utft_mode_fn handler);
VMC_API vmc_utft_mode_fn VmcGetUtftModeHandler(void);
VMC_API void VmcSetNormalizationIsEnabled(bool enabled);
VMC_API bool VmcGetNormalizationIsEnabled(void);

// --- converters --------------------------------------------------------------

VMC_API int VmcGetConverterCount(void);
// The index of a converter by name, compared without regard to case, '-',
// '_', '.' and blanks ("ISO-8859-1" finds ISO88591); the count when none.
VMC_API int VmcFindConverter(const char* name);
// Makes a converter current (an index out of range changes nothing); the
// previous index.
VMC_API int VmcSetCurrentConverterIndex(int index);
VMC_API int VmcGetCurrentConverterIndex(void);
// Name and description; "" for an index out of range.
VMC_API const char* VmcGetConverterName(int index);
VMC_API const char* VmcGetConverterDescription(int index);
VMC_API const char* VmcGetCurrentConverterName(void);
VMC_API const char* VmcGetCurrentConverterDescription(void);
// Whether a native character of the current converter may take more than
// one byte.
VMC_API bool VmcIsMultibyte(void);
// Whether a converter is single-byte with ASCII in its lower half, so that
// every byte of 0x80 and above is a character of its own.
VMC_API bool VmcIsHighAsciiCompatible(int index);
// Columns of an East Asian ambiguous-width character under the current
// converter: 2 for the East Asian code pages, else 1.
VMC_API int VmcGetWidthOfAmbiguousEastAsianWidth(void);
// The CCSID of the current converter when it is an EBCDIC code page, else 0.
VMC_API int VmcGetEbcdicCCSID(void);
// Overwrites with blanks, in place, every byte sequence of native text
// (length bytes, -1 up to the NUL) that the current converter cannot read
// as a character; the number of sequences replaced, -1 without converter.
VMC_API int VmcCleanNative(char* text, int length);
// Display columns of a character: 0 for combining and zero-width ones, 2
// for wide ones (ambiguous ones as above), else 1; -1 for control
// characters and values that are no character.
VMC_API int VmcWcLegacyWidth(VmcChar c);
// The VmcChar of a native code (one byte, or two as high << 8 | low) of a
// converter, as an int; 0 when it has none.
VMC_API int VmcFindVmc(int code, int converter);
