// Checks of the chunk sizes and paths given for a dbspace.
#include <cstdint>

#include "dbadm_informix/inf.h"

int infChunkSizeKb(int64_t size_mb, int32_t* size_kb) {
    if (size_mb <= 0 || size_mb > INT32_MAX / 1024) return -1;
    *size_kb = static_cast<int32_t>(size_mb * 1024);
    return 0;
}

int infChunkPathValid(const char* path) { return path && path[0] == '/' ? 1 : 0; }
