// Weak stand-ins for the services in vmc_init_deps.h, until the conversion
// library binding and shared memory define them. The stand-in library knows
// four converters, each with its maximally collating point.
#include "platform/vmc/vmc_init_deps.h"

#include <cstring>

namespace {

// --- conversion library state ---

struct stand_in_converter {
    const char* name;
    const char* description;
    bool multibyte;
};
const stand_in_converter converters[] = {
    {"ISO88591", "ISO 8859-1 Latin 1", false},
    {"ISO885915", "ISO 8859-15 Latin 9", false},
    {"CP1252", "Windows Latin 1", false},
    {"CP932", "Windows Japanese", true},
};
constexpr int converter_count = sizeof converters / sizeof converters[0];
int current_converter = 0;
unsigned char collating_point[converter_count] = {0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

__attribute__((weak)) int VmcGetConverterCount(void) { return converter_count; }

__attribute__((weak)) int VmcFindConverter(const char* name) {
    for (int i = 0; i < converter_count; ++i)
        if (name && strcmp(converters[i].name, name) == 0) return i;
    return converter_count;
}

__attribute__((weak)) int VmcSetCurrentConverterIndex(int index) {
    int old = current_converter;
    if (index >= 0 && index < converter_count) current_converter = index;
    return old;
}

__attribute__((weak)) int VmcGetCurrentConverterIndex(void) { return current_converter; }

__attribute__((weak)) const char* VmcGetConverterName(int index) {
    return index >= 0 && index < converter_count ? converters[index].name : "";
}

__attribute__((weak)) const char* VmcGetConverterDescription(int index) {
    return index >= 0 && index < converter_count ? converters[index].description : "";
}

__attribute__((weak)) bool VmcIsMultibyte(void) { return converters[current_converter].multibyte; }
__attribute__((weak)) bool VmcIsHighAsciiCompatible(int index) {
    return index >= 0 && index < converter_count && !converters[index].multibyte;
}

__attribute__((weak)) void VmcSetMaximallyCollatingSingleByteVmcPoint(unsigned char point) {
    collating_point[current_converter] = point;
}
__attribute__((weak)) unsigned char VmcGetMaximallyCollatingSingleByteVmcPoint(void) {
    return collating_point[current_converter];
}

__attribute__((weak)) vmc_conv_error_fn VmcSetConversionErrorHandler(vmc_conv_error_fn) { return nullptr; }
__attribute__((weak)) vmc_metamax_fn VmcSetSingleByteMetaMaxToNativeHandler(vmc_metamax_fn) { return nullptr; }
__attribute__((weak)) vmc_metamax_fn VmcSetMetaMaxToNativeHandler(vmc_metamax_fn) { return nullptr; }
__attribute__((weak)) vmc_metamax_fn VmcSetSingleByteMetaMaxToVmcHandler(vmc_metamax_fn) { return nullptr; }
__attribute__((weak)) vmc_metamax_fn VmcSetMetaMaxToVmcHandler(vmc_metamax_fn) { return nullptr; }
__attribute__((weak)) void VmcSetNormalizationIsEnabled(bool) {}

__attribute__((weak)) int shm_attach_count(void) { return 0; }
__attribute__((weak)) void ShmInitGlobals(void) {}
__attribute__((weak)) void* ShmSearchVmcObject(const char*, al_stream*, void*) { return nullptr; }
__attribute__((weak)) int ShmAddOrReplaceObject(void*, const char*, void*) { return -1; }
