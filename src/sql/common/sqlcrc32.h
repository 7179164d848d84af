// CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial value all
// ones, final complement) over a byte range; hashes the SQL layer's keys.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t SQLCrc32(const void* data, size_t length);
