// Table and row requests: the table command path (request 4 and the
// check-and-dispatch that other modules share), read by key (request 12),
// the float conversions of key and non-key columns.
#pragma once

#include <cstdint>

struct dbs_column;
struct dbs_cursor;
struct dbs_dd;

// Read commands of a row read.
enum : int32_t { R_EQUAL = 13, R_EQUAL_LOCK = 14, R_REF_LOCK = 24 };
enum : int32_t {
    DBS_CMD_IN_TRANS = 0x2000,   // the command runs inside the session's transaction
    DBS_CMD_NOT_READONLY = 0x4000,
    DBS_CMD_NO_TRANS = 0x8000,   // refused while the transaction is started
    DBS_ARG_CHECK_PERM = 0x80000,
    CRT_HIDDEN_INDEXES = 9998,
};

int dbs_table_action(int32_t* argument, int32_t cursor_id, int32_t command);
int dbs_check_table_action(dbs_cursor* cursor, int32_t command, int32_t* argument);
int dbs_read_by_primary_key(dbs_cursor* cursor, int32_t command, const char* key);
// The option word of the select that reads a row by its primary key for a
// read command: R_EQUAL 0x248, R_EQUAL* 0x348, R_REF* 0x288 (0x688 while
// bit 0x1 of the resource dbsinit is clear); 0x800 more for a table with
// multi-language columns. 0 for another command.
uint32_t dbs_read_option(int32_t command, const dbs_dd* dd);
int dbs_lock_row_by_key(dbs_cursor* cursor, const char* key, int32_t command);
int dbs_check_refcount(dbs_cursor* cursor, int32_t mode, const struct dbs_index* primary, const char* key);
// Converts the listed float columns of row in place, from format from to format to.
void dbs_convert_float_keys(int from, int to, const dbs_dd* dd, char* row);
void dbs_convert_float_nonkeys(int from, int to, const dbs_dd* dd, char* row);
// A column's value (at value) and the key values of a row as text for
// messages, cut at room bytes; the key values are joined by separator.
enum { DBS_KEY_TEXT = 1024 };
void format_column_value(char* out, int room, const dbs_column* column, const char* value);
void format_key_values(dbs_column* const* columns, int count, const dbs_dd* dd, const char* row, char* out, int room,
                       char separator);
