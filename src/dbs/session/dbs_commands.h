// The command tables: the flag word that callers combine with a row,
// table or transaction code (code in the low byte, flags above), and the
// display names.
#pragma once

#include <cstdint>

// Row codes 1..25, 31..43, 51..64; another code prints "Wrong command in
// %s: %d command %d" to the error output and gives 0.
int32_t c_row_command_flags(int32_t code);
int32_t c_transaction_command_flags(int32_t code);  // 1..8
int32_t c_table_command_flags(int32_t code);        // 1..13
// Display names ("" for a code without one).
const char* c_command_name(int32_t code);           // row codes and 101..109
const char* c_table_command_name(int32_t code);     // 1..13
const char* c_transaction_command_name(int32_t code);  // 1..9
