// The conversions between Vmc and the other forms: UTF-8, UTF-16 (units and
// bytes) and the native code page. Into Vmc the UTF-T mode handler is asked
// first, and in UTF-T mode with normalisation on the output is normalised.
#include "standins/vmcconvert/convert_nfc.h"
#include "standins/vmcconvert/vmcconvert.h"

using namespace vmcconv;

namespace {

template <class Src>
int to_vmc(const Src& src, const typename Src::unit* s, char* d, int32_t* rec, const char* name) {
    if (normalizing()) return convert_nfc(src, s, d, rec, name);
    return convert(src, s, VmcTarget{}, d, rec, name);
}

}  // namespace

int VmcConvertUtf8ToVmc(const char* source, char* destination, int32_t* record) {
    return to_vmc(Utf8Source{}, source, destination, record, __func__);
}

int VmcConvertVmcToUtf8(const char* source, char* destination, int32_t* record) {
    return convert(VmcSource{}, source, Utf8Target{}, destination, record, __func__);
}

int VmcConvertUtf16ToVmc(const uint16_t* source, char* destination, int32_t* record) {
    return to_vmc(Utf16Source<false>{}, source, destination, record, __func__);
}

int VmcConvertVmcToUtf16(const char* source, uint16_t* destination, int32_t* record) {
    return convert(VmcSource{}, source, Utf16Target<false>{}, destination, record, __func__);
}

int VmcConvertUtf16BytesToVmc(const char* source, char* destination, int32_t* record) {
    return to_vmc(Utf16Source<true>{}, source, destination, record, __func__);
}

int VmcConvertVmcToUtf16Bytes(const char* source, char* destination, int32_t* record) {
    return convert(VmcSource{}, source, Utf16Target<true>{}, destination, record, __func__);
}

int VmcConvertNativeToVmc(const char* source, char* destination, int32_t* record) {
    vmcnative::Converter* c = current_converter(record, __func__);
    if (!c) return VMC_CONV_ERROR;
    return to_vmc(NativeSource{c}, source, destination, record, __func__);
}

int VmcConvertVmcToNative(const char* source, char* destination, int32_t* record) {
    vmcnative::Converter* c = current_converter(record, __func__);
    if (!c) return VMC_CONV_ERROR;
    return convert(VmcSource{}, source, NativeTarget{c}, destination, record, __func__);
}
