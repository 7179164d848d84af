// The binding of the conversion library VmcConvert (libVmcConvert.so, found
// by the shared-library loader): it is loaded and its 71 names are bound
// once, by VmcConvertInitialize or by the first call of any entry point
// below, each of which forwards to the library's function of its name. A
// library or name that cannot be bound ends the process (exit code 1).
//
// The conversion record, its options and results, and the handler types
// are the library's (standins/vmcconvert/vmcconvert_types.h); the iterators
// are declared in convert_iter.h.
#pragma once

#include <cstdint>

#include "standins/vmcconvert/vmcconvert_types.h"

// --- the binding -----------------------------------------------------------------

// 0 not tried (or unloaded), 1 loading, 2 bound.
enum { VMC_CONVERT_UNTRIED = 0, VMC_CONVERT_LOADING = 1, VMC_CONVERT_BOUND = 2 };
int VmcConvertState(void);
// Loads the library and binds every name, once; nothing while loading or
// bound. A missing name is logged ("shl"); any failure logs "Fatal error:
// VmcConvertInitialize failed." (category "VmcConvert") and exits with 1.
void VmcConvertInitialize(void);
// Unloads the library; the state becomes 0 and the next call binds again.
void VmcConvertUnload(void);

// --- conversions (source, destination, record) -> result --------------------------
// Units: bytes, or 16-bit units for UTF-16; UTF-16 bytes are little-endian.

int VmcConvertUtf8ToVmc(const char* source, char* destination, int32_t* record);
int VmcConvertVmcToUtf8(const char* source, char* destination, int32_t* record);
int VmcConvertUtf16ToVmc(const uint16_t* source, char* destination, int32_t* record);
int VmcConvertVmcToUtf16(const char* source, uint16_t* destination, int32_t* record);
int VmcConvertUtf16BytesToVmc(const char* source, char* destination, int32_t* record);
int VmcConvertVmcToUtf16Bytes(const char* source, char* destination, int32_t* record);
int VmcConvertNativeToVmc(const char* source, char* destination, int32_t* record);
int VmcConvertVmcToNative(const char* source, char* destination, int32_t* record);
int VmcConvertUtf8ToUtf16(const char* source, uint16_t* destination, int32_t* record);
int VmcConvertUtf16ToUtf8(const uint16_t* source, char* destination, int32_t* record);
int VmcConvertUtf8ToUtf16Bytes(const char* source, char* destination, int32_t* record);
int VmcConvertUtf16BytesToUtf8(const char* source, char* destination, int32_t* record);
int VmcConvertUtf8ToNative(const char* source, char* destination, int32_t* record);
int VmcConvertNativeToUtf8(const char* source, char* destination, int32_t* record);
int VmcConvertUtf16ToNative(const uint16_t* source, char* destination, int32_t* record);
int VmcConvertNativeToUtf16(const char* source, uint16_t* destination, int32_t* record);
int VmcConvertUtf16BytesToNative(const char* source, char* destination, int32_t* record);
int VmcConvertNativeToUtf16Bytes(const char* source, char* destination, int32_t* record);

// --- handlers and settings: Set returns the previous handler -----------------------

void VmcSetMaximallyCollatingSingleByteVmcPoint(unsigned char point);  // of the current converter
unsigned char VmcGetMaximallyCollatingSingleByteVmcPoint(void);
vmc_metamax_fn VmcSetSingleByteMetaMaxToNativeHandler(vmc_metamax_fn handler);
vmc_metamax_fn VmcGetSingleByteMetaMaxToNativeHandler(void);
vmc_metamax_fn VmcSetMetaMaxToNativeHandler(vmc_metamax_fn handler);
vmc_metamax_fn VmcGetMetaMaxToNativeHandler(void);
vmc_metamax_fn VmcSetSingleByteMetaMaxToVmcHandler(vmc_metamax_fn handler);
vmc_metamax_fn VmcGetSingleByteMetaMaxToVmcHandler(void);
vmc_metamax_fn VmcSetMetaMaxToVmcHandler(vmc_metamax_fn handler);
vmc_metamax_fn VmcGetMetaMaxToVmcHandler(void);
vmc_conv_error_fn VmcSetConversionErrorHandler(vmc_conv_error_fn handler);
vmc_conv_error_fn VmcGetConversionErrorHandler(void);
vmc_utft_mode_fn VmcSetUtftModeHandler(vmc_utft_mode_fn handler);
vmc_utft_mode_fn VmcGetUtftModeHandler(void);
void VmcSetNormalizationIsEnabled(bool enabled);
bool VmcGetNormalizationIsEnabled(void);

// --- converters ------------------------------------------------------------------------

int VmcGetConverterCount(void);
// The index, or the converter count when the name is unknown.
int VmcFindConverter(const char* name);
// The previous index.
int VmcSetCurrentConverterIndex(int index);
int VmcGetCurrentConverterIndex(void);
const char* VmcGetConverterName(int index);
const char* VmcGetConverterDescription(int index);
const char* VmcGetCurrentConverterName(void);
const char* VmcGetCurrentConverterDescription(void);
bool VmcIsMultibyte(void);
bool VmcIsHighAsciiCompatible(int index);
int VmcGetWidthOfAmbiguousEastAsianWidth(void);
int VmcGetEbcdicCCSID(void);
// Blanks the byte sequences of native text (length -1: up to the NUL) that
// the current converter cannot read; how many.
int VmcCleanNative(char* text, int length);
int VmcWcLegacyWidth(VmcChar c);
// The VmcChar of a native code (one byte, or high << 8 | low) of a
// converter, or 0.
int VmcFindVmc(int code, int converter);
