// The steps of cutting a query block into database expressions that stand
// on the query records alone: the next group of tables, the hand-over of
// grouping and ordering, and the split of conditions by cost class.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

enum { QP_GROUP_MAX = 1024 };
struct QpGroup {
    QPS_TABLE* tables[QP_GROUP_MAX];
    int n;
    QPS_TABLE* nested;         // result 2: the inner block's table whose condition joins
};

// The next group of the block from group number *g on (tables get 0x80).
// 0 a group, 1 no table left, 2 a joining condition of an inner block.
int qs_dexpr_next_group(QPS* q, QPS_QUERY* block, int* g, QpGroup* out);

// What the database takes of the block's grouping and ordering (first
// group only); the _KEPT bits are the root view's flags 0x80 and 0x40.
enum : uint32_t { QDX_GROUP_DB = 0x1, QDX_ORDER_DB = 0x2, QDX_GROUP_KEPT = 0x80, QDX_ORDER_KEPT = 0x40 };
uint32_t qs_dexpr_handover(const QPS* q, const QPS_QUERY* block, const QpGroup* group);

// The view's conditions split: of an AND list, class 1 before the
// statement, class 7 on each row after it, the rest to the database; a
// single condition or an OR list goes whole to the database unless a node
// has class 7, when it is kept whole. 0, or -1 for a class above 8.
struct QpSplit {
    QpEvalNode* before;
    QpEvalNode* in;
    QpEvalNode* after;
    QpEvalNode* kept;
};
int qs_dexpr_split(QpEvalNode* list, QpSplit* out);

// Steps of one group's expression: its table view (flags 0x10005) with the
// fill check, the group's conditions (class below 8), the out-columns in
// their three runs, the split into before-, in- and after-lists with one
// permission node per table, and the db_expr with its search record. The
// DBView leaf of the view, or NULL with the query's error. *handover says
// what of grouping and ordering this expression takes; QDX_GROUP_DB (and
// QDX_ORDER_DB with it) is cleared when the processor must group after all.
QpEvalNode* qs_dexpr_make(QPS* q, QPS_QUERY* block, QpGroup* group, uint32_t* handover, void* data);
