// The command tables of rows, tables and transactions.
#include "dbs/session/dbs_commands.h"

#include <cstdio>

namespace {

// Three constant tables turn row, table and transaction codes into flag words and display names.
// Row codes have gaps, so find_row searches them by value; table and transaction codes are dense
// and index their arrays directly after a range check. A flag lookup reports an unusable code
// through wrong and yields 0, while a name lookup yields an empty string without a message.
struct row_entry {
    int32_t code;
    const char* name;
    // -1 marks a code that has a name but no flag word: c_row_command_flags refuses it,
    // c_command_name still answers.
    int32_t flags;
};

// Apart from the -1 entries, the low byte of each flag word is zero and leaves room for the code:
// db_next is 5 with 0x100900, together 0x100905.
const row_entry rows[] = {
    {1, "db_first", 0x900}, {2, "db_first(locked)", 0x7900}, {3, "db_last", 0x900}, {4, "db_last(locked)", 0x7900},
    {5, "db_next", 0x100900}, {6, "db_next(locked)", 0x107900}, {7, "db_prev", 0x100900},
    {8, "db_prev(locked)", 0x107900}, {9, "db_gt", 0xb00}, {10, "db_gt(locked)", 0x7b00}, {11, "db_ge", 0xb00},
    {12, "db_ge(locked)", 0x7b00}, {13, "db_eq", 0xb00}, {14, "db_eq(locked)", 0x7b00}, {15, "db_curr", 0xd00},
    {16, "db_curr(locked)", 0x7d00}, {17, "db_lt", 0xb00}, {18, "db_lt(locked)", 0x7b00}, {19, "db_le", 0xb00},
    {20, "db_le(locked)", 0x7b00}, {21, "db_delete", 0x86400}, {22, "db_insert", 0x36200},
    {23, "db_update", 0x57e00}, {24, "db_lock_ref", 0x6b00}, {25, "db_repair_mlf", 0x300},
    {31, "db_first(delayed)", 0x6900}, {32, "db_last(delayed)", 0x6900}, {33, "db_next(delayed)", 0x106900},
    {34, "db_prev(delayed)", 0x106900}, {35, "db_gt(delayed)", 0x6b00}, {36, "db_ge(delayed)", 0x6b00},
    {37, "db_eq(delayed)", 0x6b00}, {38, "db_curr(delayed)", 0x6500}, {39, "db_lt(delayed)", 0x6b00},
    {40, "db_le(delayed)", 0x6b00}, {41, "db_delete(delayed)", 0x86400}, {42, "db_update(delayed)", 0x56e00},
    {43, "db_check_row_changed", 0x6e00}, {51, "db_first(51)", 0x7900}, {52, "db_last(51)", 0x7900},
    {53, "db_next(51)", 0x107900}, {54, "db_prev(51)", 0x107900}, {55, "db_gt(51)", 0x7b00},
    {56, "db_ge(51)", 0x7b00}, {57, "db_eq(51)", 0x7b00}, {58, "db_curr(51)", 0x7500}, {59, "db_lt(51)", 0x7b00},
    {60, "db_le(51)", 0x7b00}, {61, "db_delete(51)", 0x86200}, {62, "db_insert(51)", 0x36200},
    {63, "db_update(51)", 0x56200}, {64, "db_refcnt(51)", 0x46200},
    {101, "insert(bfrd)", -1}, {102, "delete(bfrd)", -1}, {103, "update(bfrd)", -1}, {104, "refcnt(bfrd)", -1},
    {105, "refresh(bfrd)", -1}, {106, "complex_del(bfrd)", -1}, {107, "complex_upd(bfrd)", -1},
    {108, "read(bfrd)", -1}, {109, "repair(unbfrd)", -1},
};

// Gaps such as 26 to 30 give NULL, so callers must test the result before they read the entry.
const row_entry* find_row(int32_t code) {
    for (const row_entry& e : rows)
        if (e.code == code) return &e;
    return nullptr;
}

const char* const table_names[14] = {"",           "create_index", "drop_index",  "change_order", "create_table",
                                     "clear_table", "drop_table",  "lock_table",  "nr_rows",      "clr_ref_cnt",
                                     "alter_table", "start_import", "end_import", "upd_statistics"};
// Index 0 only fills the place below the first code. A 0 can also be a valid answer: code 8
// (nr_rows) gives 0 silently and code 14 gives 0 after a message, so the result alone does not
// show a bad code.
const int32_t table_flags[14] = {0, 0xc000, 0xc000, 0, 0xc000, 0x6000, 0xc000, 0x6000, 0, 0xe000, 0, 0x4000, 0x4000, 0};
const char* const transaction_names[10] = {"",
                                           "commit_trans",
                                           "set_readonly",
                                           "abort_trans",
                                           "ERROR_prepare_commit",
                                           "trans_not_active",
                                           "start_transaction",
                                           "audit_commit_table_action",
                                           "audit_abort_table_action",
                                           "db_flush"};
// One entry shorter than the names: code 9 (db_flush) has a name but no flags, hence the limit of
// 8 in c_transaction_command_flags.
const int32_t transaction_flags[9] = {0, 0, 0x8000, 0, 0, 0x8000, 0, 0, 0};

// Gives the 0 that the flag lookups return for a refused code. Table code 14 prints "Wrong command
// in c_table_command_flags: 0 command 14".
int32_t wrong(const char* where, int32_t code) {
    fprintf(stderr, "Wrong command in %s: %d command %d\n", where, 0, code);
    return 0;
}

}  // namespace

int32_t c_row_command_flags(int32_t code) {
    const row_entry* e = find_row(code);
    return e && e->flags >= 0 ? e->flags : wrong("c_row_command_flags", code);
}

int32_t c_transaction_command_flags(int32_t code) {
    return code >= 1 && code <= 8 ? transaction_flags[code] : wrong("c_transaction_command_flags", code);
}

int32_t c_table_command_flags(int32_t code) {
    return code >= 1 && code <= 13 ? table_flags[code] : wrong("c_table_command_flags", code);
}

const char* c_command_name(int32_t code) {
    const row_entry* e = find_row(code);
    return e ? e->name : "";
}

const char* c_table_command_name(int32_t code) { return code >= 1 && code <= 13 ? table_names[code] : ""; }

const char* c_transaction_command_name(int32_t code) {
    return code >= 1 && code <= 9 ? transaction_names[code] : "";
}
