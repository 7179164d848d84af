// hal_fp_traps_on over the C library's floating-point environment.
#include "platform/os/hal_fp.h"

#include <fenv.h>

void hal_fp_traps_on(void) {
    feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_OVERFLOW);
}
