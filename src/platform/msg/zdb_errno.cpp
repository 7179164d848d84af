// The database layer's error number.
#include "platform/msg/zdb_errno.h"

int zdb_errno = 0;
