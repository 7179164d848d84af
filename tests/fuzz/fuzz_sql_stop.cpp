// The SQL layer's internal-error stop under a harness: linked in place of the
// library's end, it aborts through the fuzzer's SIGABRT handler, which keeps
// the input as a crash (the library's end would bypass it).
#include <cstdlib>

#include "sql/common/sqlinternalerror.h"

void sql_internal_abort() { abort(); }
