// Helpers shared by the layers of the walker.
#pragma once

#include "qp/qp_walk.h"

// The internal error of a mode without a rule for a kind (or an unknown
// mode); the walk counts it as 0.
int qp_walk_error(const char* where, int mode, int kind);
inline bool qp_table_placed(const QPS_TABLE* t) { return (t->tflags & QT_PLACED) != 0; }
inline bool qp_table_placing(const QPS_TABLE* t) { return (t->tflags & QT_PLACING) != 0; }
inline QPS_TABLE* qp_ctx_table(const QpWalkCtx* ctx) { return static_cast<QPS_TABLE*>(ctx->w[0]); }
// Marks the block's tables placed (those not placed yet are remembered in
// *marked) and takes the marks away again.
void qp_mark_block_placed(QPS_QUERY* block, uint64_t marked[4]);
void qp_unmark_block_placed(QPS_QUERY* block, const uint64_t marked[4]);
