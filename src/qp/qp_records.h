// The query processor's records: the per-query state QPS, its query blocks
// and tables, operands, binds, conditions and their tree nodes, column
// references, hints and the list type. The SQL layer uses the same header.
// Every record of one query lives in the memory id of its QPS; only lists,
// hints and error texts are freed one by one.
#pragma once

#include <cstdint>

struct dbs_dd;
struct dbs_column;
struct dbs_index;
struct RDS;          // result data set (its own store)
struct QpView;       // view of the execution tree
struct db_expr;      // database expression

// Node-kind ids that the code names (the table holds them all).
enum : int16_t {
    QP_EQ = 1, QP_NE = 2, QP_IN = 13, QP_NOT_IN = 14, QP_EXISTS = 15, QP_NOT_EXISTS = 16,
    QP_REF_CLEAR = 24, QP_REF_CLRUNREF = 26, QP_DBVIEW = 27, QP_COMPNR = 28, QP_COMPNR_CHK = 30, QP_SEARCH = 31,
    QP_ENDQ = 32, QP_STRING = 33, QP_LONG = 34, QP_DOUBLE = 35, QP_SET = 36, QP_SUBEXPR = 37,
    QP_NULL_VALUE = 38, QP_QPS_SUBQ_EXPR = 39, QP_COL = 40, QP_HAVING = 42, QP_HOSTVAR = 43, QP_COMPNR_TBL = 46,
    QP_COMPNR_OPER = 47, QP_SUBQUERY = 48, QP_COMB_COL = 49, QP_COMBINED = 50, QP_SUBQ_VIEW = 52,
    QP_COLREF = 60, QP_HAVING_COL = 62, QP_SRCH_OPER = 64, QP_SUBQ = 65, QP_COMB_ONE_TABLE = 66,
    QP_OPERAND_LIST = 70, QP_TBL_VIEW = 71, QP_INDEX_COL = 72, QP_DB_SRCH = 73, QP_BINDVAR = 74,
    QP_QPS_COMPNR_TBL = 75, QP_QPS_SUBQ_VIEW = 76, QP_FILL_CHK = 77, QP_FIX_SET = 78,
    QP_PERM_CHECK = 79, QP_PERM_OPER = 80, QP_LIKE2 = 111, QP_NOT_LIKE2 = 112,
    QP_ADD = 150, QP_BACKSLASH = 154, QP_RNG = 156, QP_PAREN = 157, QP_INDEXING = 158,
    QP_OR = 160, QP_AND = 161, QP_UNION = 162, QP_NOP = 163, QP_END_EXPR = 164, QP_INCOL = 165,
    QP_END_LIST = 166,
    DBV_TABLES = 170, DBV_OUTCOLS = 171, DBV_INCOLS = 172, DBV_WHERE = 173, DBV_HAVING = 174,
    DBV_HOSTVAR = 175, DBV_ORDERBY = 176, DBV_GROUPBY = 177, DBV_END_QUERY = 178, DBV_QUERY_TBL = 179,
    DBV_MAP_IN_OUT = 181, DBV_SUBQ_VAR = 182, DBV_QID = 183, DBV_UPDATE_SPEC = 184, DBV_RDS_FULL = 185,
    DBV_HINTS = 186,
    DBV_SEND_SEL_STATEMENT = 200, DBV_SEND_HVARS = 201, DBV_SEND_INCOLS = 202, DBV_SEND_FETCH = 203,
    DBV_SEND_BREAK = 204, DBV_SEND_CLOSE = 205, DBV_SEND_END_MSG = 206, DBV_SEND_COMPNR = 207,
    DBV_SEND_NR_ROWS = 208, DBV_SEND_PREPARED = 209, DBV_SEND_SUBQ_RESULT = 210, QP_ALLOWED_COMPNRS = 211,
    DBV_SEND_DEL_STATEMENT = 212, DBV_SEND_UPD_STATEMENT = 213, DBV_SEND_EXEC = 214, DBV_SEND_TIMEOUT = 215,
    DBV_RCV_DD_MISSING = 220, DBV_RCV_FETCH_CONT = 221, DBV_RCV_FETCH_END = 222, DBV_RCV_SUCCESS = 223,
    DBV_RCV_ERROR = 229,
    QP_OPER_SLOTS = 230,
};

// QPS flags.
enum : uint16_t {
    QPS_DD_MISSING = 0x1, QPS_DB_EXPR = 0x4, QPS_PREPARED = 0x8, QPS_FIX_SETS = 0x10, QPS_OUT_DESCS = 0x20,
    QPS_DBMS_UPDATE = 0x200, QPS_PERMS_APPLIED = 0x400, QPS_COUNT_ROWS = 0x800,
};
// QPS status.
enum : uint8_t {
    QPS_STATUS_NEW = 1, QPS_STATUS_DD_MISSING = 2, QPS_STATUS_PREPARE = 3, QPS_STATUS_EXECUTE = 4,
    QPS_STATUS_EVAL = 5, QPS_STATUS_READY = 6, QPS_STATUS_BROKEN = 7, QPS_STATUS_ERROR = 20,
    QPS_STATUS_FAILED = 22, QPS_STATUS_PROTOCOL = 23,
};
enum : uint8_t { QPS_MAGIC = 0xA6 };
// QPS_QUERY qflags.
enum : uint32_t {
    QQ_IN_COMPNR = 0x1, QQ_SUBQUERY = 0x2, QQ_GROUPED = 0x8, QQ_ORDERED = 0x10, QQ_COMPARED = 0x400,
    QQ_IN_SET = 0x800, QQ_EXISTS = 0x1000, QQ_INTERNAL = 0x2000, QQ_SELECT = 0x8000, QQ_DELETE = 0x10000,
    QQ_UPDATE = 0x20000,
    // states of a subquery's evaluation: evaluated once, evaluated, counts as a result
    QQ_FIXED = 0x80, QQ_EVALUATED = 0x200, QQ_ALWAYS = 0x4000,
    // a MIN or a MAX the optimizer may answer by one row in index order
    QQ_MAX_CAND = 0x40000, QQ_MIN_CAND = 0x80000,
};
// QPS_TABLE tflags.
enum : uint32_t {
    QT_CLAIMED = 0x1, QT_NO_ACCESS = 0x2, QT_REF_NO_RIGHT = 0x10, QT_ONCE_PER_KEY = 0x20, QT_COMPNR_COND = 0x40,
    QT_OPER_SUPPORT = 0x100, QT_COMPNR_NOT_BIND = 0x200, QT_REF_NO_RIGHT_A = 0x400, QT_REF_NO_RIGHT_B = 0x800,
    QT_COMPNR_TBL = 0x1000, QT_MULTI_COMPNR = 0x4000, QT_PHYS_CHANGED = 0x8000, QT_ROLE = 0x10000,
    QT_COMPNR_SELECTED = 0x40000, QT_COMPNR_SET = 0x80000,
    QT_PLACED = 0x8, QT_PLACING = 0x80,  // placement states of the optimizer
    QT_FULL_SCAN = 0x4,                 // the optimizer chose a full table scan
};
// Bind flags.
enum : uint16_t { QB_COLUMN = 0x1, QB_CONSTANT = 0x2, QB_LONG = 0x100, QB_DOUBLE = 0x200 };
// Eval-node flags.
enum : uint8_t { QN_AND = 1, QN_OR = 2, QN_UNION = 4, QN_LEAF = 8, QN_HINTED = 0x20, QN_NOT_HINTED = 0x40 };
// Operand flag word: a literal constant of the statement.
enum : uint32_t { QO_LITERAL = 0x20 };
// Hint bits.
enum {
    QH_INDEX = 0, QH_BUFFER_ROWS = 1, QH_ARRAY_FETCH = 2, QH_ARRAY_SIZE = 3, QH_FIRST_ROWS = 4, QH_STRING = 5,
    QH_ORDERED = 6, QH_NO_HINTS = 7,
};

// One list node; insertion puts it in front.
struct QpListNode {
    QpListNode* next;
    void* data;
};
// A list with a current-element cursor: `cursor` is the link cell in front
// of the current element (the list's head field or a node's next field).
struct QpList {
    QpListNode* head;
    QpListNode** cursor;
    uint8_t started;
    int32_t mem_id;
};

// A double value with its digits and rounding.
struct QpDoubleValue {
    uint8_t digits;
    uint8_t rounding;
    double value;
};

struct QPoperand;
struct QpColRef;
struct QPS_QUERY;
struct QPS_TABLE;

// An operand: its kind (a node-kind id), its value (a long inline or a
// pointer by kind) and its flag word.
struct QPoperand {
    int16_t kind;
    union {
        int32_t l;                 // 34 QpLong
        char* s;                   // 33 QpString
        QpDoubleValue* d;          // 35 QpDouble
        RDS* set;                  // 36 QpSet: a one-column RDS
        struct QpSubexpr* sub;     // 37
        struct QpCompnrOper* compnr; // 47
        QpColRef* colref;          // 60, 62
        QPS_QUERY* query;          // 65
        QPoperand** list;          // 66, 70: NULL-ended
        struct QpBind* bind;       // 74
        QPS_TABLE* table;          // 75
        void* p;
    } value;
    uint32_t oflags;
};

// A sub-expression: operator (150-156, 111, 112, 158) and its operands
// (158 "(,,)" has four).
struct QpSubexpr {
    int16_t oper;
    QPoperand* op[4];
    uint8_t cached;            // 1: `cache` holds the constant result
    uint8_t detail;            // type detail of the result (0: not known)
    QPoperand* cache;          // kind, value and flags, in the QPS pool
};

// A company-number operand: the operand, the allowed numbers and the mode.
struct QpCompnrOper {
    QPoperand* operand;
    RDS* allowed;              // lng rows (request 211 appends them)
    int32_t mode;
};

// The value of a "BindVar": its value operand, two reserved words, the bound
// column or (for a constant) a type and length, and the bind flags.
struct QpBind {
    QPoperand* value;
    void* reserved[2];
    QpColRef* column;
    int16_t rds_type;
    int16_t length;
    uint16_t bind_flags;
};

// The binding of one out column of a table view: the dictionary column
// (or none), the value's place in the view's row buffer, its RDS type and
// width, the reference's usage and the value state.
enum : uint8_t { QV_NULL = 1, QV_VALUE = 3, QV_CLEAR = 4, QV_UNREF = 5 };
struct QpBinding {
    dbs_column* column;
    char* value;
    int16_t type;
    int16_t width;
    uint32_t usage;
    uint8_t state;
};

// An index cost record (operand 72, in place of a column or column-list
// operand once costed): the index, the match kind (1 whole unique key, 2
// whole key with duplicates, 3 and 4 a leading part, 5 none), the matched
// key parts, the column operands (60, NULL-ended) and the hint mode (0
// none, 1 ascending, 2 descending).
struct QpCostRecord {
    dbs_index* index;
    int16_t match;
    int16_t parts;
    QPoperand** cols;
    uint8_t hint_mode;
};

// The record of a permission-check leaf: the table and the physical and
// logical company numbers its permission conditions were built for (-1:
// not yet).
struct QpPermRecord {
    QPS_TABLE* table;
    int32_t pcompnr;
    int32_t lcompnr;
};

// A fill check (QpsFillChk): the checked table, the checked value or list
// of values, and the result mode (3 all values set, 7 one is NULL).
struct QpFillCheck {
    QPS_TABLE* table;
    QPoperand* values;
    int32_t mode;
};

// A condition.
struct QpExpr {
    QPoperand* left;
    QPoperand* right;
    int16_t oper;
};

// A node of a condition tree (and of the execution tree).
struct QpEvalNode {
    QpEvalNode* next;
    QpEvalNode* next_eval;
    int16_t number;
    uint8_t cost;
    uint8_t flag;
    void* child;               // first node of the list, or the QpExpr (flag 8)
};

// A column reference of one table.
struct QpColRef {
    QpColRef* next;
    QPS_TABLE* table;
    dbs_column* column;        // with a dictionary; NULL for the row number and "_compnr"
    char* name;                // without a dictionary: a copy of the name
    void* eval[2];             // eval[0]: its QpBinding while a view reads the table
    uint32_t usage;
};

// One index hint.
struct QpIndexHint {
    QPS_TABLE* table;
    uint8_t parts[4];
    uint8_t nr_parts;
    uint8_t mode;              // 0 default, 1 ascending, 2 descending
};

// Hints of a query block.
struct QpHints {
    uint32_t hflags;           // bit n set: hint kind n given
    QpList* index_hints;
    int32_t buffer_rows;
    int32_t array_size;
    uint8_t array_fetch;
    uint8_t first_rows;
    char* hint_string;
    int32_t mem_id;
};

// An update assignment.
struct QpSetItem {
    QpSetItem* next;
    QPoperand* expr;
    QpColRef* target;
};
// A column used in HAVING.
struct QpHavingCol {
    QpHavingCol* next;
    QpColRef* ref;
};
struct QpOrderItem {
    int16_t id;
    uint8_t direction;
};

// One query block: the top query or a subquery.
struct QPS_QUERY {
    QPS_QUERY* next;
    QPS_QUERY* parent;
    QpColRef** out_cols;
    QpSetItem* set_list;
    QpHavingCol* having_cols;
    QPS_TABLE* first_table;
    QpOrderItem* order_by;
    int16_t* group_by;
    QpEvalNode* where;
    QpEvalNode* having;
    QpHints* hints;
    QpView* root_view;
    int16_t nr_out_cols;
    int16_t nr_order_by;
    int16_t nr_group_by;
    uint32_t qflags;
};

// One table of the statement.
struct QPS_TABLE {
    QPS_TABLE* next;
    QPS_QUERY* query;
    char name[8];              // not necessarily NUL-ended
    char alias[3];
    void* compnr_bind;         // the QpBinding of "_compnr" while a view reads the table
    dbs_dd* dd;                // NULL while the dictionary is missing
    QpColRef* colrefs;
    void* key_sets;
    QpList* ref_exprs;
    QpExpr* last_ref;
    int16_t ref_oper;
    struct QpCompnrCond* compnr_conds;
    int16_t* allowed_compnrs;
    int32_t nr_allowed_compnrs;
    uint32_t tflags;
    uint8_t group;
    uint8_t order_no;
    uint64_t languages;
    int32_t cursor;            // the driver cursor that reads the table (0: none)
    // While a table view reads the table: its row buffer (row length + 1),
    // the state of the last read (2 read, 3 unreferenced, 4 cleared), the
    // table view, the index the cursor is ordered by and the one a full scan
    // uses (0: index 1), the count of search operators and the permission
    // expression evaluated per row.
    char* row_buf;
    uint8_t row_state;
    QpView* view;
    int16_t cur_index;
    int16_t scan_index;
    int16_t nr_srch_opers;
    QpExpr* perm_expr;
};

// A company-number condition of a table (newest first).
struct QpCompnrCond {
    QpCompnrCond* next;
    QPoperand* operand;
    QpExpr* expr;
};

// An input column of the statement.
struct QpInCol {
    int16_t number;
    int16_t type;
    int16_t width;
    int16_t depth;
    QPoperand operand;
};
// An input/output column pair.
struct QpMapPair {
    int16_t in;
    int16_t out;
};
// An output-column descriptor from the statement.
struct QpOutDesc {
    int16_t type;
    int16_t width;
    int16_t depth;
};

// The per-query state; one per client query handle.
struct QPS {
    QPS_QUERY* query;
    QPS_QUERY* queries;
    QpView* views;
    db_expr* db_exprs;
    RDS* rds_list;
    int32_t mem_id;
    QpInCol* in_cols;
    int16_t nr_in_cols;
    QPoperand* hostvars;
    int16_t nr_hostvars;
    QPoperand* subq_vars;
    int16_t nr_subq_vars;
    QPS_TABLE* tables;
    int16_t nr_tables;
    QpMapPair* map_in_out;
    int16_t nr_map;
    int32_t qid;
    void* out_operands;        // QpOutOperand[nr_out] (qp/view/rds_view.h)
    int16_t nr_out;
    RDS* out_rds;              // the output rows of the current fetch
    char* out_row;             // its row buffer
    RDS* in_rds;               // the input rows (NULL without input columns)
    QpOutDesc* out_cols;       // descriptors while flags has 0x20
    int32_t session;
    int32_t nr_rows;
    int16_t compnr;
    uint16_t flags;
    uint8_t status;
    uint8_t magic;
    int32_t error_nr;          // the first error number of the current request
    char* errmsg;
    int32_t errmsg_size;
    int32_t rds_full;
    int64_t deadline;
    void* compnr_sets;
    int32_t nr_compnr_sets;
    QpList* text_binds;
    QpList* long_binds;
    QpList* double_binds;
    int32_t handle;            // the client's query handle
    struct QpLikeCache* like_cache; // compiled LIKE patterns of the query
    struct QpDbSrch* db_srchs;      // search records of the database expressions
    struct QpUpdateRec* update;     // the UPDATE or DELETE that the database runs
    struct QpFixSet* fix_sets;      // the constants of the fix sets (kind 78)
    uint8_t perms_prepared;         // the tables are marked and WHERE has the permissions
};

// The current query (valid during one request).
extern QPS* qps_current;
