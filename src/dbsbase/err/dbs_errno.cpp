// The framework's error number.
#include "dbsbase/err/dbs_errno.h"

int32_t dbs_errno = 0;
