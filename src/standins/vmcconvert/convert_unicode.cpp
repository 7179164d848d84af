// The conversions between the Unicode forms and between them and the native
// code page.
#include "standins/vmcconvert/convert_core.h"
#include "standins/vmcconvert/vmcconvert.h"

using namespace vmcconv;

// Pairs one source policy with one target policy in each entry point and hands both to the shared
// convert template, which does the conversion and whose result is returned as it is. The record
// and the function's own name travel along with the text. The native pairs first fetch the current
// converter; when there is none they return VMC_CONV_ERROR before convert is called.
int VmcConvertUtf8ToUtf16(const char* source, uint16_t* destination, int32_t* record) {
    return convert(Utf8Source{}, source, Utf16Target<false>{}, destination, record, __func__);
}

int VmcConvertUtf16ToUtf8(const uint16_t* source, char* destination, int32_t* record) {
    return convert(Utf16Source<false>{}, source, Utf8Target{}, destination, record, __func__);
}

// The policy argument and the buffer type go together: true with a char buffer, false with
// uint16_t units.
int VmcConvertUtf8ToUtf16Bytes(const char* source, char* destination, int32_t* record) {
    return convert(Utf8Source{}, source, Utf16Target<true>{}, destination, record, __func__);
}

int VmcConvertUtf16BytesToUtf8(const char* source, char* destination, int32_t* record) {
    return convert(Utf16Source<true>{}, source, Utf8Target{}, destination, record, __func__);
}

// Native text to and from Unicode under the current converter.
#define NATIVE_PAIR(NAME, SRC, SRC_ARG, DST, DST_ARG, SRC_T, DST_T)                        \
    int NAME(const SRC_T* source, DST_T* destination, int32_t* record) {                   \
        vmcnative::Converter* c = current_converter(record, __func__);                     \
        return c ? convert(SRC SRC_ARG, source, DST DST_ARG, destination, record, __func__) \
                 : VMC_CONV_ERROR;                                                         \
    }

// The braced argument lands right behind the policy's type name and becomes its initialiser.
// Braces do not shield commas from the preprocessor, so an initialiser of two values would split
// into two macro arguments.
NATIVE_PAIR(VmcConvertUtf8ToNative, Utf8Source, {}, NativeTarget, {c}, char, char)
NATIVE_PAIR(VmcConvertNativeToUtf8, NativeSource, {c}, Utf8Target, {}, char, char)
NATIVE_PAIR(VmcConvertUtf16ToNative, Utf16Source<false>, {}, NativeTarget, {c}, uint16_t, char)
NATIVE_PAIR(VmcConvertNativeToUtf16, NativeSource, {c}, Utf16Target<false>, {}, char, uint16_t)
NATIVE_PAIR(VmcConvertUtf16BytesToNative, Utf16Source<true>, {}, NativeTarget, {c}, char, char)
NATIVE_PAIR(VmcConvertNativeToUtf16Bytes, NativeSource, {c}, Utf16Target<true>, {}, char, char)
