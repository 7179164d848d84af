// The handlers that the host installs, their Set and Get entry points, the
// normalisation switch, the maximally collating single-byte point, and the
// reporting of failures.
#include "standins/vmcconvert/handlers.h"

#include "standins/vmcconvert/native.h"
#include "standins/vmcconvert/vmc_form.h"
#include "standins/vmcconvert/vmcconvert.h"

namespace vmcconv {

// Holds the process-wide handler table and the code that reads it. The Set functions swap a slot
// and return its former value, and the conversions reach the table through report, normalizing and
// metamax_code_point. The collating point is different: it is kept in the current converter and
// worked out on first request.
Handlers handlers = {};

namespace {

bool reporting = false;  // the error handler is running

// Returning the former value lets the host put a handler back, or chain to it, later.
template <class T>
T exchange(T& slot, T value) {
    T old = slot;
    slot = value;
    return old;
}

// The Vmc single-byte point whose native byte is highest in a code page
// (printable points only), '~' when none has a single byte.
int find_collating_point(vmcnative::Converter* c) {
    // Starting at -1 lets any single byte win the first comparison, even byte 0.
    int best = '~', best_byte = -1;
    for (int p = 0x20; p <= 0xFF; ++p) {
        // Leaves out DEL and the control range 0x80 to 0x9F.
        if ((p >= 0x7F && p < 0xA0)) continue;
        unsigned char out[4];
        // On equal bytes the later point wins because of >=. If 0x7E encodes to 0x7E and 0xFF to
        // 0xFF, the result is 0xFF.
        if (vmcnative::encode(c, static_cast<uint32_t>(p), out) == 1 && out[0] >= best_byte) {
            best = p;
            best_byte = out[0];
        }
    }
    return best;
}

}  // namespace

void report(const char* name, const char* format, ...) {
    // Without an error handler the failure is dropped here; the caller still has to set its own
    // result code.
    if (!handlers.error || reporting) return;
    reporting = true;
    va_list args;
    va_start(args, format);
    handlers.error(name, format, args);
    va_end(args);
    reporting = false;
}

bool normalizing(void) {
    // The handler is called before the switch is read, so it is asked even while normalisation is
    // off. Testing the switch first would skip that call.
    bool utft = handlers.utft && handlers.utft() != 0;
    return utft && handlers.normalize;
}

uint32_t metamax_code_point(bool high) {
    vmc_metamax_fn fn = vmcnative::current_is_single_byte() ? handlers.single_byte_to_vmc : handlers.to_vmc;
    // With high set the handler is not called at all.
    if (high || !fn) return 0xFFFF;
    int32_t cp = vmcform::code_point_of_char(fn());
    // Zero counts as no code point too, so the meta-maximum never turns into a NUL in the output.
    return cp > 0 ? static_cast<uint32_t>(cp) : 0xFFFF;
}

}  // namespace vmcconv

using vmcconv::exchange;
using vmcconv::handlers;

void VmcSetMaximallyCollatingSingleByteVmcPoint(unsigned char point) {
    // Without a current converter the point is dropped, as there is nowhere to keep it.
    if (vmcnative::Converter* c = vmcnative::current()) c->collating_point = point;
}

unsigned char VmcGetMaximallyCollatingSingleByteVmcPoint(void) {
    vmcnative::Converter* c = vmcnative::current();
    if (!c) return '~';
    // A negative value means not yet known. The search over the code page runs once per converter,
    // and a point set by the host, never negative, prevents it.
    if (c->collating_point < 0) c->collating_point = vmcconv::find_collating_point(c);
    return static_cast<unsigned char>(c->collating_point);
}

vmc_metamax_fn VmcSetSingleByteMetaMaxToNativeHandler(vmc_metamax_fn handler) {
    return exchange(handlers.single_byte_to_native, handler);
}
vmc_metamax_fn VmcGetSingleByteMetaMaxToNativeHandler(void) { return handlers.single_byte_to_native; }
vmc_metamax_fn VmcSetMetaMaxToNativeHandler(vmc_metamax_fn handler) { return exchange(handlers.to_native, handler); }
vmc_metamax_fn VmcGetMetaMaxToNativeHandler(void) { return handlers.to_native; }
vmc_metamax_fn VmcSetSingleByteMetaMaxToVmcHandler(vmc_metamax_fn handler) {
    return exchange(handlers.single_byte_to_vmc, handler);
}
vmc_metamax_fn VmcGetSingleByteMetaMaxToVmcHandler(void) { return handlers.single_byte_to_vmc; }
vmc_metamax_fn VmcSetMetaMaxToVmcHandler(vmc_metamax_fn handler) { return exchange(handlers.to_vmc, handler); }
vmc_metamax_fn VmcGetMetaMaxToVmcHandler(void) { return handlers.to_vmc; }
vmc_conv_error_fn VmcSetConversionErrorHandler(vmc_conv_error_fn handler) { return exchange(handlers.error, handler); }
vmc_conv_error_fn VmcGetConversionErrorHandler(void) { return handlers.error; }
vmc_utft_mode_fn VmcSetUtftModeHandler(vmc_utft_mode_fn handler) { return exchange(handlers.utft, handler); }
vmc_utft_mode_fn VmcGetUtftModeHandler(void) { return handlers.utft; }
void VmcSetNormalizationIsEnabled(bool enabled) { handlers.normalize = enabled; }
bool VmcGetNormalizationIsEnabled(void) { return handlers.normalize; }
