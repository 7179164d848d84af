// Initialising the multibyte layer of a process: the error callback, the
// maximally collating points of the ISO-8859 converters, the handlers that
// the conversion library calls back, shared memory, and the locale table.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/fatal.h"
#include "platform/res/res.h"
#include "platform/text/snprintf.h"
#include "platform/vmc/vmc_init_deps.h"
#include "platform/vmc/vmc_init_internal.h"

namespace {

enum { CONV_ERROR_SIZE = 516 };  // a conversion error text: 515 bytes and the NUL

const char iso_prefix[] = "ISO8859";

// The general MaximallyCollatingIso8859Point, looked up once per process.
bool general_point_read = false;
bool general_point_found = false;
char general_point[RES_TEXT_SIZE];

// The point configured for the converter named name (an ISO-8859 one): its
// own resource into value, else the general one; NULL when neither is set.
const char* collating_point_of(const char* name, char* value) {
    char resource[RES_TEXT_SIZE];
    if (al_snprintf(resource, sizeof resource, "MaximallyCollatingIso8859%sPoint", name + strlen(iso_prefix)) >= 0 &&
        resource_to_text(value, resource) == 1)
        return value;
    if (!general_point_read) {
        general_point_read = true;
        general_point_found = resource_to_text(general_point, "MaximallyCollatingIso8859Point") == 1;
    }
    return general_point_found ? general_point : nullptr;
}

void set_collating_points(void) {
    int remembered = VmcGetCurrentConverterIndex();
    for (int i = VmcGetConverterCount() - 1; i >= 0; --i) {
        const char* name = VmcGetConverterName(i);
        if (!name || strncmp(name, iso_prefix, strlen(iso_prefix)) != 0) continue;
        char own[RES_TEXT_SIZE];
        if (const char* value = collating_point_of(name, own)) {
            VmcSetCurrentConverterIndex(i);
            VmcSetMaximallyCollatingSingleByteVmcPoint(static_cast<unsigned char>(atoi(value)));
        }
    }
    VmcSetCurrentConverterIndex(remembered);
}

void conversion_error_handler(const char* name, const char* format, va_list args) {
    char text[CONV_ERROR_SIZE];
    int n = al_snprintf(text, sizeof text, "%s:\n", name ? name : "");
    if (n < 0) n = static_cast<int>(strlen(text));
    al_vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format ? format : "", args);
    vmc_error(nullptr, 2, 21, text);
}

unsigned int sb_metamax_to_native(void) { return vmc_current.locale.native_ext[VMC_EXT_SB_DB_MAX]; }
unsigned int metamax_to_native(void) { return vmc_current.locale.native_ext[VMC_EXT_MB_DB_MAX]; }
unsigned int sb_metamax_to_vmc(void) { return vmc_current.locale.vmc_ext[VMC_EXT_SB_DB_MAX]; }
unsigned int metamax_to_vmc(void) { return vmc_current.locale.vmc_ext[VMC_EXT_MB_DB_MAX]; }

}  // namespace

int VMCinitialize(vmc_error_fn callback) {
    VMCset_error_callback(callback);
    if (vmc_current.initialised) return 0;
    set_collating_points();
    VmcSetUtftModeHandler(vmc_utft_mode_handler);
    VmcSetConversionErrorHandler(conversion_error_handler);
    VmcSetSingleByteMetaMaxToNativeHandler(sb_metamax_to_native);
    VmcSetMetaMaxToNativeHandler(metamax_to_native);
    VmcSetSingleByteMetaMaxToVmcHandler(sb_metamax_to_vmc);
    VmcSetMetaMaxToVmcHandler(metamax_to_vmc);
    VmcSetNormalizationIsEnabled(VMCget_store_mode() == VMC_STORE_UTFT);
    if (shm_attach_count() > 0) {
        ShmInitGlobals();
    } else {
        vmc_trace("VMCinitialize: no shared memory available\n");
        vmc_trace("\tCharactersets and locales will be loaded in process memory\n");
    }
    VMCleave_builtin_locale();
    if (!al_startup_mode_a() && VMCread_locales(false, false) != 0) return -1;
    vmc_current.initialised = 1;
    return 0;
}

int VMCinitialize_locale(vmc_error_fn callback, const char* name) {
    int result = VMCinitialize(callback) == 0 ? VMCsetlocale(name) : -1;
    int converter = vmc_current.locale.converter;
    if (al_startup_mode_a() || al_startup_mode_b()) {
        converter = name ? VmcFindConverter(name) : 0;
        if (converter >= VmcGetConverterCount()) converter = 0;
    }
    VMCselect_converter(converter);
    return result;
}
