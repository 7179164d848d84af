// Alter table (request 15): the difference between a table's current
// dictionary and a new one as five lists of commands, handed to the
// driver's db_alter_table slot once for the table and once for its shadow
// table, and the combination of the two answers.
#pragma once

#include <cstdint>

struct AlList;
struct dbs_column;
struct dbs_dd;
struct dbs_index;
struct dbs_session;

// Alter modes and results.
enum : int32_t {
    DBSAlterTableModeCheck = 1,
    DBSAlterTableModeAtomic = 2,
    DBSAlterTableModeNotAtomic = 3,
};
enum : int32_t {
    DBSAlterTableError = -1,
    DBSAlterTableOk = 0,
    DBSAlterTableOkNoAction = 1,
    DBSAlterTableNotAtomic = 2,
    DBSAlterTableNotPossible = 3,
};

// Elements of the modify list (old, new) and of the create list (new,
// its default value).
struct alter_column_pair {
    dbs_column* first;
    dbs_column* second;
    const char* value;      // create list: the default value's bytes
};

// The command set handed to db_alter_table. Each list holds its elements in
// the order the comparison found them.
struct alter_cmds {
    dbs_dd* old_dd;         // shadow set: the old shadow dictionary or an empty one
    dbs_dd* new_dd;
    AlList* drop_index;     // dbs_index* of the old dictionary
    AlList* drop_column;    // dbs_column* of the old dictionary
    AlList* modify_column;  // alter_column_pair* (old, new)
    AlList* create_column;  // alter_column_pair* (new, NULL, default)
    AlList* create_index;   // dbs_index* of the new dictionary
    int32_t shadow;         // 1 for the shadow table's set
};

int32_t dbs_alter_table(dbs_dd* new_dd, dbs_dd* old_dd, dbs_session* session, const char* defaults, int32_t mode);
// 1 when the difference is allowed, 0 when not.
int alterTablePossible(const dbs_dd* old_dd, const dbs_dd* new_dd, const char* defaults);
// NULL with 501 when memory runs out.
alter_cmds* build_alter_commands(dbs_dd* new_dd, dbs_dd* old_dd, const char* defaults, int32_t shadow);
int alter_commands_empty(const alter_cmds* set);
void free_alter_commands(alter_cmds* set);
void log_alter_commands(const alter_cmds* set, int32_t shadow);
// The mode's and the result's names for the log ("???" when unknown).
const char* dbs_alter_mode_name(int32_t mode);
const char* dbs_alter_result_name(int32_t result);
// The last character of a value of size bytes starts within its last three
// bytes and is a four-byte multibyte character cut short.
int ends_in_partial_char(const char* value, int size);
