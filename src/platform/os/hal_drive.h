// Drive information: the kind, volume name and serial number of the file
// system whose root a path names.
#pragma once

#include <cstdint>

// Drive types.
enum {
    HAL_DRIVE_UNKNOWN = 0,
    HAL_DRIVE_NO_ROOT = 1,  // the path is not the root of a mounted file system
    HAL_DRIVE_REMOVABLE = 2,
    HAL_DRIVE_FIXED = 3,
    HAL_DRIVE_REMOTE = 4,
    HAL_DRIVE_CDROM = 5,
    HAL_DRIVE_RAMDISK = 6,
};

// Fills the drive type, the volume name (its label, empty when it has none;
// name may be NULL when size is 0) and the serial number; each out argument
// may be NULL. 0 on success. A path that is no root gives type 1, a file
// system of another kind type 0, both with ENOENT and -1; a failing volume
// query (or a name buffer that is too small, ERANGE) gives -1.
int hal_drive_info(const char* root, int* drive_type, char* name, int size, uint32_t* serial);
