// The driver log's name tables: row, table and transaction commands,
// storage types, lock kinds and the short names of error codes.
#include <cstdint>

#include "dbsbase/log/dbs_log.h"
#include "platform/text/snprintf.h"

namespace {

// Turns numeric codes into short names for log lines. Dense codes index a table through by_code,
// while the scattered error codes are searched one by one. Each public function returns this same
// buffer, so two of them in one print call would show the same name twice; copy a name that must
// outlive the next call.
char name_buffer[64];  // the last name given

// Position is meaning in this and the next two tables: codes start at 1, so R_FIRST is 1, R_DEL is
// 21 and R_REF* is 24. Insert nothing in the middle.
const char* const row_names[] = {
    "R_FIRST", "R_FIRST*", "R_LAST", "R_LAST*", "R_NEXT", "R_NEXT*", "R_PREV", "R_PREV*",
    "R_GREAT", "R_GREAT*", "R_GTEQ", "R_GTEQ*", "R_EQUAL", "R_EQUAL*", "R_CURR", "R_CURR*",
    "R_LESS", "R_LESS*", "R_EQLE", "R_EQLE*", "R_DEL", "R_INS", "R_UPD", "R_REF*",
};
const char* const table_names[] = {
    "T_CRIDX", "T_DRIDX", "T_CHORD", "T_CRTBL", "T_CLTBL", "T_DRTBL", "T_LOCK",
    "T_NRROWS", "T_CLREF", "T_ALTER", "T_LD_START", "T_LD_END", "T_STATS",
};
const char* const transaction_names[] = {
    "D_COMMIT", "D_READONLY", "D_ABORT", "D_PREPARE", "D_NOTACTIVE", "D_START_TRANS",
    "D_AUDIT_COMMIT_TABLE_ACTION", "D_AUDIT_ABORT_TABLE_ACTION",
};
const char* const type_names[] = {
    "", "char", "short", "long", "float", "double", "string", "date", "raw", "Tstring", "", "", "time", "blob",
    "RECORD", "HIGH",
};

struct errno_name {
    int32_t code;
    const char* name;
};
const errno_name errno_names[] = {
    {100, "DUPL"},        {103, "BADKEY"},       {106, "NOTEXCL"},     {107, "LOCKED"},
    {108, "KEXISTS"},     {110, "ENDFILE"},      {111, "NOREC"},       {112, "NOCURR"},
    {113, "FLOCKED"},     {201, "ROW_CHANGED"},  {203, "TRANSACTION_IS_ON"}, {204, "READ_ONLY"},
    {206, "NOT_LOCKED"},  {506, "NO_TABLE"},     {507, "TABLE_EXIST"}, {509, "BAD_CURSOR"},
    {510, "DB_NOT_ON"},
};

template <int N>
const char* by_code(const char* const (&table)[N], int code, int first) {
    int i = code - first;
    const char* name = i >= 0 && i < N ? table[i] : "???";
    al_snprintf(name_buffer, sizeof name_buffer, "%s", name);
    return name_buffer;
}

}  // namespace

const char* dbs_row_command_name(int code) { return by_code(row_names, code, 1); }
const char* dbs_table_command_name(int code) { return by_code(table_names, code, 1); }
const char* dbs_transaction_command_name(int code) { return by_code(transaction_names, code, 1); }
const char* dbs_type_name(int type) { return by_code(type_names, type, 0); }

const char* dbs_lock_kind_name(int kind) {
    static const char* const kinds[] = {"RECORD", "LOW", "HIGH"};
    return by_code(kinds, kind, 0);
}

const char* dbs_errno_names(int32_t code) {
    for (const errno_name& e : errno_names) {
        if (e.code == code) {
            al_snprintf(name_buffer, sizeof name_buffer, "%d %s", code, e.name);
            return name_buffer;
        }
    }
    // An unlisted code still shows its number, followed by a blank: 107 gives "107 LOCKED", 999
    // gives "999 ".
    al_snprintf(name_buffer, sizeof name_buffer, "%d ", code);
    return name_buffer;
}
