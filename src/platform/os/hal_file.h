// File tests and the plain file operations of the host layer. Every failure
// returns -1 and sets errno and al_last_error to the same number.
#pragma once

// Compatibility flags of HAL_access_ex.
enum {
    HAL_ACCESS_OPEN = 1,     // may the process open it (effective ids; directories too)
    HAL_ACCESS_RUNTIME = 2,  // the run-time library's access test (real ids)
};

// Tests path for the mode bits 2 (write) and 4 (read); 0 tests existence.
// Any other flag logs "No valid HAL compat flag specified." and fails.
int HAL_access_ex(int compat_flag, const char* path, int mode);
// 1 when path exists and is a directory, else 0.
int hal_is_dir(const char* path);

int hal_rmdir(const char* path);
int hal_unlink(const char* path);
// Sets the permission bits to the mode's low 12 bits.
int hal_chmod(const char* path, int mode);
// The run-time access test with the mode's bits 2 and 4 only.
int hal_access(const char* path, int mode);
