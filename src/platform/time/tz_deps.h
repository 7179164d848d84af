// The service of the resource layer that the time-zone module needs; its
// definition lives with the process's main resources (res_main.cpp).
#pragma once

// The value of the resource `timezone`, or null when it has none.
const char* tz_resource_timezone(void);
