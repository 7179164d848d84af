// hal_platform_id and hal_os_version_is. This layer provides every service
// of the NT family up to version 6.1 on a workstation, so that is the version
// it reports.
#include "platform/os/hal_os_version.h"

namespace {

enum { PRODUCT_ANY = 0, PRODUCT_WORKSTATION = 1, PRODUCT_NOT_WORKSTATION = 2 };

struct os_version {
    int family;
    int major;
    int minor;
    bool workstation;
};

// The running system, as the version query reports it.
const os_version running = {HAL_PLATFORM_NT, 6, 1, true};

struct version_need {
    int family;
    int major;
    int minor;
    int product;
};

// Indexed by code - 1.
const version_need needs[] = {
    {HAL_PLATFORM_9X, 4, 1, PRODUCT_ANY},           {HAL_PLATFORM_9X, 4, 1, PRODUCT_ANY},
    {HAL_PLATFORM_NT, 5, 0, PRODUCT_ANY},           {HAL_PLATFORM_NT, 5, 0, PRODUCT_ANY},
    {HAL_PLATFORM_NT, 5, 1, PRODUCT_ANY},           {HAL_PLATFORM_NT, 5, 2, PRODUCT_ANY},
    {HAL_PLATFORM_NT, 6, 0, PRODUCT_WORKSTATION},   {HAL_PLATFORM_NT, 6, 0, PRODUCT_NOT_WORKSTATION},
    {HAL_PLATFORM_NT, 6, 1, PRODUCT_NOT_WORKSTATION}, {HAL_PLATFORM_NT, 6, 1, PRODUCT_WORKSTATION},
};

}  // namespace

int hal_platform_id(void) {
    switch (running.family) {
    case HAL_PLATFORM_NT: case HAL_PLATFORM_9X: case HAL_PLATFORM_WIN32S:
        return running.family;
    default:
        return HAL_PLATFORM_OTHER;
    }
}

int hal_os_version_is(int code) {
    if (code < 1 || code > static_cast<int>(sizeof needs / sizeof needs[0])) return 0;
    const os_version& v = running;
    const version_need& n = needs[code - 1];
    if (v.family != n.family) return 0;
    if (n.product == PRODUCT_WORKSTATION && !v.workstation) return 0;
    if (n.product == PRODUCT_NOT_WORKSTATION && v.workstation) return 0;
    return v.major > n.major || (v.major == n.major && v.minor >= n.minor) ? 1 : 0;
}
