// Database expressions: the part of a query block that the database itself
// evaluates. A search record links a leaf of the execution tree (operator
// 31 over a DbSrch operand) to its db_expr (qp/qdb/qdb_cursor.h) and the
// driver statement that reads its rows.
#pragma once

#include <cstdint>

#include "qp/qdb/qdb_cursor.h"
#include "qp/qp_records.h"

// Search record states.
enum : int32_t { QDS_OPEN = 1, QDS_OPENED = 2, QDS_EXECUTED = 3, QDS_END = 7 };
// Flags of the expression's table view that the fetch tests.
enum : uint32_t { QDV_REOPEN = 0x4000, QDV_RESET_MEM = 0x20000 };

struct QpDbSrch {
    QpDbSrch* next;            // in the QPS list
    db_expr* expr;
    dbs_stmt_head* statement;  // NULL while none is open
    int32_t state;             // QDS_*
    QpView* view;              // the expression's table view
    uint32_t view_flags;       // QDV_* of that view
    QpBind** outer_binds;      // NULL-ended: columns of earlier expressions' tables
    QpEvalNode** perm_where;   // per table: its permission condition in where, or NULL
};

// Cuts a query block into database expressions and wires them into its
// root view (the top block from the optimizer, a subquery block from the
// walker). 0 or -1.
int qs_build_db_expr(QPS_QUERY* block, void* data);

// The row fetch of operator 31: 0 a row is in the value holders, 1 no
// more rows for this outer row, -1 error (the query's error is set).
int qp_db_srch_fetch(void* db_srch);
// The statement is stopped: broken off, or closed for a view that reopens.
void qp_db_srch_reset(void* db_srch);
// Closes every statement still open and frees the expressions' memory
// ids (the query closes).
void qp_db_srch_close_all(QPS* q);
// Closes every statement still open and resets the expressions' memory
// ids: the next row opens each again (its connection closes).
void qp_db_srch_release_all(QPS* q);

// A new expression of the query: its record with its own memory id, its
// search record (state 1) chained to the query. NULL with the query's error.
QpDbSrch* qs_dexpr_new(QPS* q, dbs_session* session);

// Hints of an expression: the block's record itself when it has one
// expression, else a copy with the index hints of the expression's tables.
// NULL with the query's error (501).
QpHints* qs_dexpr_hints(QPS* q, QpHints* block_hints, QPS_TABLE* const* tables, int nr_expressions);

// A fix set (kind 78): a subquery result as constants. The operand's value
// stays the result RDS (the set reads use it); the constants hang on the
// query's fix_sets list, one record per operand.
struct QpFixSet {
    QpFixSet* next;
    QPoperand* operand;
    RDS* rds;
    int32_t count;
    char* texts;               // text values, each NUL-ended
    QpBind** binds;            // count pointers, then the bind records
    QPoperand* values;
};
// Turns the subquery variable into a fix set over rds and fills it. 0 or -1.
int qs_dexpr_fix_set(QPoperand* var, RDS* rds);
// The constants of a fix-set operand, or NULL.
QpFixSet* qs_fix_set_of(const QPoperand* op);
// The fix set that replaces a subquery block (qflags 0x4000): the one its
// root view holds, directly or through a bind. NULL for any other block.
QpFixSet* qs_block_fix_set(const QPS_QUERY* block);

