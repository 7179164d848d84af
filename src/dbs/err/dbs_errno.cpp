// The framework's error number.
#include "dbs/err/dbs_errno.h"

int32_t dbs_errno = 0;
