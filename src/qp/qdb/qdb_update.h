// An UPDATE or DELETE of the query protocol run by the database as one
// statement: the description built from the top block, the statement
// opened through the driver (owner kinds 3 and 4), executed, broken off and
// closed. The record lives in the QPS memory id until the query closes.
#pragma once

#include <cstdint>

#include "qp/qdb/qdb_cursor.h"

struct QPS;

// ukind bits: the kind in 0-2 (2 update, 4 delete) and the life state.
enum : uint32_t {
    QU_UPDATE = 0x2, QU_DELETE = 0x4, QU_KIND = 0x7,
    QU_BUILT = 0x8, QU_OPENED = 0x10, QU_EXECUTED = 0x18, QU_BROKEN = 0x20, QU_CLOSED = 0x28,
};
// ustate.
enum : int32_t { QU_S_BUILT = 1, QU_S_OPENED = 2, QU_S_EXECUTED = 4 };

struct QpUpdateRec {
    uint32_t ukind;
    qdb_change_desc* description;
    dbs_stmt_head* statement;  // NULL while none is open
    int32_t ustate;
};

int update_query_handled_by_dbms(const QPS* q);
int driver_handle_update_query(QPS* q);
int break_update_query(QPS* q);
int close_update_query(QPS* q);

// The steps, by their names.
int prepare_update_db_expr_for_exec(QPS* q);
int build_update_db_expr(QPS* q);
int init_update_db_expr(QPS* q);
void re_init_update_db_expr(QPS* q);
int close_update_db_expr(QPS* q);
int open_update_db_expr_cursor(QPS* q);
int exec_update_db_expr_cursor(QPS* q);
int break_update_db_expr_cursor(QPS* q);
int close_update_db_expr_cursor(QPS* q);
qdb_bind_list* make_input_binds(QPS* q);
