// Services of other layers that the time-zone module needs. Each has a weak
// stand-in in tz_deps.cpp that the layer's own definition replaces.
#pragma once

#include <cstdint>

// The value of the resource `timezone`, or null when it has none.
const char* tz_resource_timezone(void);
// Reads at most size bytes of a local file opened "rb" as a plain path:
// the count read, or -1 when the file cannot be opened or closed.
int32_t tz_read_zone_file(const char* path, void* buffer, int32_t size);
