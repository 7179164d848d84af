// The database error codes and their texts: one constant table shared by the
// platform's error-text lookup and the driver framework.
#pragma once

#include <cstdint>

// One code and its text; the table ends with the pair whose code is 0.
struct zdb_error_entry {
    int32_t code;      // error code, 1 to 1000
    const char* text;  // its text
};

// The pairs in their fixed order. Codes 600 and 850 appear twice: the first
// pair (the range-marker text) answers for them.
extern const zdb_error_entry zdb_error_table[];

// Codes named by the driver framework.
enum : int32_t {
    E_ZDB_TABLE_EXIST = 507,
    E_ZDB_BAD_CURSOR = 509,
    E_ZDB_REFERENCE_START = 600,
    E_ZDB_REFERENCE_END = 649,
    E_ZDB_FATAL_START = 850,
    E_ZDB_FATAL_END = 899,
};
