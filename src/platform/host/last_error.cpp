// Process-wide last error.
#include "platform/host/last_error.h"

#include <cerrno>

// al_set_error stores one code twice: in errno, which is per thread, and here, shared by the
// threads.
int al_last_error = 0;

void al_set_error(int err) {
    errno = err;
    al_last_error = err;
}
