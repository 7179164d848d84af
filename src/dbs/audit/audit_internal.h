// The audit table's operations that the file reader uses.
#pragma once

#include <cstdint>

int audit_table_make(void);                          // 0, or -1
int audit_table_add(const char* key, int32_t level); // a new entry; 0 or -1
int audit_table_raise(const char* key, int32_t level);  // add, or raise an existing key
int audit_table_has(const char* key);
void audit_table_set_mtime(int32_t mtime);
void audit_table_set_loaded(void);
