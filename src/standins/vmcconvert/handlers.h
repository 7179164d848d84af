// The library's view of its host: the handlers the host installed, the
// normalisation switch, and the one way failures are reported.
#pragma once

#include <cstdint>

#include "standins/vmcconvert/vmcconvert_types.h"

namespace vmcconv {

// The handlers and switches of the process; all empty until the host sets
// them.
struct Handlers {
    vmc_metamax_fn single_byte_to_native;  // meta-maximum in native text, single-byte converter
    vmc_metamax_fn to_native;              // the same, multibyte converter
    vmc_metamax_fn single_byte_to_vmc;     // meta-maximum in Unicode, single-byte converter
    vmc_metamax_fn to_vmc;                 // the same, multibyte converter
    vmc_conv_error_fn error;               // receives the failures
    vmc_utft_mode_fn utft;                 // answers non-zero in UTF-T mode
    bool normalize;                        // output into Vmc in normal form C (UTF-T mode only)
};
extern Handlers handlers;

// Passes a failure to the error handler. A failure met while the handler
// runs (it may log, and logging converts) is not passed on: no recursion.
void report(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether text converted into Vmc is to be normalised: asks the UTF-T mode
// handler (every conversion into Vmc does, first) and the switch.
bool normalizing(void);

// The code point that the meta-maximum becomes in Unicode: the character
// the Vmc handler names when it has a code point, else U+FFFF.
uint32_t metamax_code_point(bool high);

}  // namespace vmcconv
