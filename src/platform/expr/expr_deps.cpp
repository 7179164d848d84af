// Weak stand-ins for the services of expr_deps.h.
#include "platform/expr/expr_deps.h"

__attribute__((weak)) int DT_has_7_6(void) { return 1; }
