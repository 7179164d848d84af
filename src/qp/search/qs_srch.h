// Search operators: one reads the rows of a table through a driver cursor,
// along an index between a lower and an upper key or as a full table scan,
// and delivers each row inside the range into its table view's bindings.
// Built from a table view's search leaves (qs_srch_make.cpp), evaluated as
// the Search leaf (31) with a search-operator operand (64).
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

struct dbs_index;

// One bound of a key part: a value operand and its operator; a bound on a
// combined column continues on the next key part through next_comp.
struct SrchBound {
    SrchBound* next;
    SrchBound* next_comp;
    QPoperand* value;
    int16_t oper;
};

// part_flags and part_state.
enum : uint8_t {
    SP_LOWER_INCL = 0x1, SP_UPPER_INCL = 0x2, SP_HAS_LOWER = 0x8, SP_HAS_UPPER = 0x10,
    SP_INSIDE = 1, SP_POSITION = 2, SP_PAST_END = 3, SP_AT_END = 4,
};

// One key column: its bound lists, the bounds in force after the last key
// computation, and its flags and state.
struct SrchPart {
    dbs_column* column;
    SrchBound* equal;
    SrchBound* lower;
    SrchBound* upper;
    SrchBound* min;
    SrchBound* max;
    uint8_t part_flags;
    uint8_t part_state;
};

// Operator flags.
enum : uint16_t {
    SO_ASCENDING = 0x1, SO_LOWER = 0x2, SO_UPPER = 0x4, SO_ONE_ROW = 0x8, SO_SCAN_START = 0x20,
    SO_REF = 0x40, SO_REF_MORE = 0x80, SO_REF_NULL = 0x100, SO_HINT_ASC = 0x200, SO_HINT_DESC = 0x400,
    SO_REF_PARTIAL = 0x800,
};
// Modes and states.
enum : uint8_t {
    SM_INDEX = 0, SM_SCAN = 1, SM_REF_SKIP = 3, SM_REF_SETUNREF = 4, SM_REF_CLRUNREF = 5, SM_REF_CLEAR = 6,
    SS_START = 2, SS_READING = 3,
};

// A search operator (in the QPS pool). lower_key and upper_key are the
// concatenated key parts; upper_key == lower_key when every part has an
// equality. key_len is the summed width of the key columns.
struct SrchOper {
    QPS_TABLE* table;
    SrchPart* parts;
    dbs_index* index;
    char* lower_key;
    char* upper_key;
    char* key_buf;
    uint16_t flags;
    int16_t nr_parts;
    uint8_t mode;
    uint8_t state;
    int32_t key_len;
};

// Read commands of the driver's row read.
enum : int32_t {
    R_FIRST = 1, R_LAST = 3, R_NEXT = 5, R_PREV = 7, R_GREAT = 9, R_GTEQ = 11, R_LESS = 17, R_EQLE = 19,
};

// Operators of bounds.
enum : int16_t {
    QP_GT = 3, QP_GE = 4, QP_LT = 5, QP_LE = 6, QP_RGT = 7, QP_RGE = 8, QP_RLT = 9, QP_RLE = 10,
    QP_LIKE = 11, QP_NOT_LIKE = 12, QP_BETWEEN = 17, QP_NOT_BETWEEN = 20, QP_INRANGE = 21,
    QP_NOT_INRANGE = 22, QP_REF_SKIP = 23, QP_REF_SETUNREF = 25,
};

// The open key bounds by column type: [0] minimum, [1] maximum.
void qs_init_type_limits(void);
// The type limit of a key column written at pos (its total width). 0, or
// -1 for a type without limits.
int qs_type_limit(const dbs_column* column, int which, char* pos);

// 0 a row delivered, 1 no (more) rows, -1 error.
int qs_srch_eval(void* srch);
// Writes one key part at *pos and advances *pos by the column's width: 0,
// or 1 for a NULL value (nothing written).
int build_key(QPoperand* value, const dbs_column* column, char** pos);
// 1 the row is inside the range, 0 skip it and read on, -1 wrong row (305).
int chk_valid_row(SrchOper* op);
// Detaches the cursors of every table view of the QPS.
void qs_close_cursors(QPS* qps);
// The table's current row becomes unreferenced (REF conditions).
void qp_table_set_unref(QPS_TABLE* table);
// Back to state 2 (the cursor is the view's).
void qp_srch_reset(void* srch);

// --- construction ---
// A new operator on table (state 2, mode 0) with n key parts.
SrchOper* qs_new_srch_oper(QPS_TABLE* table, int nr_parts);
SrchBound* make_srch_oper_col(SrchBound** list, QPoperand* value, QPS_TABLE* table, SrchPart* part, int oper);
// A condition on a combined column: 1 absorbed, 0 not (it stays a filter).
int make_srch_oper_combined_col(SrchOper* op, QpExpr* cond);
// Turns a leaf of class 1 to 5 into the Search leaf of a new operator and
// absorbs the conditions after it; the rest stay behind it as filters.
// 0, or -1 on an inconsistency.
int qs_make_srch_oper(QpEvalNode* leaf, QPS_QUERY* block);
// A Search leaf of a new full-table-scan operator on table (the MIN or
// MAX of a candidate block chooses its scan index).
QpEvalNode* qs_make_scan_leaf(QPS_TABLE* table, QPS_QUERY* block);
// Puts a company-number leaf at the head of a table view's conditions
// unless they fix the table's company number. 0, or -1 (the table has no
// company-number set).
int make_fts_srch_with_compnr(QpEvalNode** list, QPS_TABLE* table);
// A scan of a table read under several company numbers: the company-number
// leaf as above, then a scan behind it, or, for an OR of company-number
// conditions, UNION elements with a scan behind each one's leaf (two or
// more: rows once per key). 0, or -1.
int qs_make_compnr_scans(QpEvalNode** list, QPS_QUERY* block, QPS_TABLE* table);

// Key parts that hold their column type's empty value (reference mode 5).
int qs_key_has_empty_part(const SrchOper* op);
// Detaches the table's cursor (if any) and forgets it.
void qs_detach_table(QPS_TABLE* table);
