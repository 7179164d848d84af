// Which operating system the process runs on, in the terms of the system's
// version codes.
#pragma once

// Platform families.
enum {
    HAL_PLATFORM_OTHER = 0,
    HAL_PLATFORM_NT = 1,
    HAL_PLATFORM_9X = 2,
    HAL_PLATFORM_WIN32S = 4,
};

// The family of the running system; 0 for any other or when unknown.
int hal_platform_id(void);
// 1 when the running system is at least the version that code (1 .. 10)
// names, else 0.
int hal_os_version_is(int code);
