// Calendar fields of the layer's 64-bit timestamps (seconds since 1970 of a
// wall-clock reading), computed through day numbers so that a reading past
// 2038 has its own date rather than a wrapped one.
#pragma once

#include <cstdint>

struct SQLTimeFields {
    int32_t year, month, day, hour, minute, second;
};

// false for a negative count or a date past 9999-12-31.
bool SQLTimestampToFields(int64_t seconds, SQLTimeFields* fields);
