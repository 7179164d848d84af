// The high-ASCII tolerance: whether bytes above 0x7F may stand for
// themselves, from the resource high_ascii_tolerance or the store mode.
#include <cstring>

#include "platform/res/res.h"
#include "platform/vmc/vmc_init_deps.h"
#include "platform/vmc/vmc_init_internal.h"

namespace {

int tolerance = -1;  // -1 not yet known

}  // namespace

int VMChigh_ascii_tolerance(void) {
    if (tolerance != -1) return tolerance;
    char text[RES_TEXT_SIZE];
    if (resource_to_text(text, "high_ascii_tolerance") == 1 && (strcmp(text, "0") == 0 || strcmp(text, "1") == 0))
        tolerance = text[0] - '0';
    else
        tolerance = VMCget_store_mode() == VMC_STORE_UTFT ? 0 : 1;
    return tolerance;
}

int VMCset_high_ascii_tolerance(int value) {
    int old = tolerance;
    tolerance = value;
    return old;
}

int VMChigh_ascii_ok(void) {
    if (VMCget_store_mode() == VMC_STORE_UTFT)
        return VMChigh_ascii_tolerance() && VmcIsHighAsciiCompatible(VMCstore_converter());
    return !VmcIsMultibyte() && VMChigh_ascii_tolerance();
}
