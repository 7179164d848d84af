// The operand layer of the walker: what each mode answers for each operand
// kind, and the walk of sub-expressions.
#include <cstring>

#include "dbsbase/err/detail_error.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_types.h"
#include "qp/qp_walk_internal.h"
#include "qp/qs_state.h"

// Answers a walk's question for one operand and for whatever lies beneath it. do_on_operand picks
// a handler by operand kind, the handler picks its rule by mode, and a subquery sends its block's
// WHERE back into qp_walk_list, so the recursion crosses between operands and conditions. What a
// result means depends on the mode: the cost modes give a class from 0 upwards or a negative
// failure, others give yes or no, and some work by side effect. The context words must be laid out
// for the mode, and QT_PLACED marks set for a block's walk are taken off after it.
void qp_mark_block_placed(QPS_QUERY* block, uint64_t marked[4]) {
    memset(marked, 0, 4 * sizeof(uint64_t));
    int i = 0;
    // Bit i of the bitmap stands for the block's table at position i, counted from 0, so table 70
    // is bit 6 of word 1. Four words hold 256 bits, hence the bound on i.
    for (QPS_TABLE* t = block->first_table; t && i < 256; t = t->next, ++i)
        if (!(t->tflags & QT_PLACED)) {
            t->tflags |= QT_PLACED;
            marked[i / 64] |= uint64_t(1) << (i % 64);
        }
}

// Only tables whose bit is set lose the mark, so one that was placed before the walk stays placed.
// The table list must be in the order it had when it was marked, because the bits go by position.
void qp_unmark_block_placed(QPS_QUERY* block, const uint64_t marked[4]) {
    int i = 0;
    for (QPS_TABLE* t = block->first_table; t && i < 256; t = t->next, ++i)
        if (marked[i / 64] & (uint64_t(1) << (i % 64))) t->tflags &= ~QT_PLACED;
}

namespace {

int rule_missing(int mode, int kind) { return qp_walk_error("do_on_operand", mode, kind); }

bool among_ctx_tables(const QpWalkCtx* ctx, const QPS_TABLE* t) {
    // In mode 12 this word is a count carried in a pointer, not an address, and the next word is
    // the array it measures.
    const intptr_t n = reinterpret_cast<intptr_t>(ctx->w[0]);
    auto* const* tables = static_cast<QPS_TABLE* const*>(ctx->w[1]);
    for (intptr_t i = 0; tables && i < n; ++i)
        if (tables[i] == t) return true;
    return false;
}

void add_column(QpWalkCtx* ctx, QpColRef* ref) {
    auto* cols = static_cast<QpColList*>(ctx->w[2]);
    if (cols && qp_col_list_add(cols, ref) < 0) qs_error("No memory for a column list");
}

// The cost class of a column of table t outside its own rule.
int table_class(const QpWalkCtx* ctx, const QPS_TABLE* t) {
    (void)ctx;
    // Placed is tested first, so a table carrying both marks costs 0. A table being placed gives
    // 3, and one with neither mark gives 8.
    if (qp_table_placed(t)) return 0;
    if (qp_table_placing(t)) return 3;
    return 8;
}

int column(QPoperand* op, int mode, QpWalkCtx* ctx, int flag) {
    QpColRef* ref = op->value.colref;
    QPS_TABLE* t = ref->table;
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST:
        // The context table is tested before any placement mark, so its columns get their class
        // from qps_cost_of_column even while a block walk has it marked placed.
        if (t == qp_ctx_table(ctx))
            return qps_cost_of_column(ref, t, static_cast<QPS_QUERY*>(ctx->w[1]));
        return table_class(ctx, t);
    case QW_USES: return t == qp_ctx_table(ctx);
    case QW_COLLECT:
        // In this mode the table sits in the second context word, the first being view data. A
        // nonzero flag takes columns of every table, as qp_collect_operand_cols needs.
        if (flag || t == ctx->w[1]) add_column(ctx, ref);
        return 0;
    case QW_CONTAINS: case QW_DB_EXPR: case QW_RESET: case QW_COMPNR_FIXED: return 0;
    case QW_LOCAL: return 1;
    case QW_FIXED: return among_ctx_tables(ctx, t);
    case QW_BIND_OUTER:
        if (qp_table_placed(t)) qp_make_bindvar(op);
        return 0;
    case QW_PLACED: return qp_table_placed(t);
    default: return rule_missing(mode, op->kind);
    }
}

int walk_where(QPS_QUERY* b, int mode, QpWalkCtx* ctx, int flag) { return qp_walk_list(b->where, mode, ctx, flag); }

void reset_view(QpView* view) {
    if (!view) return;
    qp_view_reset(view);
    QpWalkCtx none{};
    qp_walk_list(qp_view_conditions(view), QW_RESET, &none, 0);
}

int subquery(QPoperand* op, int mode, QpWalkCtx* ctx, int flag) {
    QPS_QUERY* b = op->value.query;
    uint64_t marked[4];
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST: {
        if (b->qflags & QQ_ALWAYS) return 0;
        // A block with database expressions of its own gave them its
        // conditions: its text would reach the database without them, so
        // the processor evaluates it through its root view.
        if (b->root_view && qps_current && (qps_current->flags & QPS_DB_EXPR)) return 8;
        // The block's own tables count as placed while its WHERE is walked, so their columns cost
        // 0 there unless they belong to the context table. The marks come off before a negative
        // result is returned, so a failure leaves none behind.
        qp_mark_block_placed(b, marked);
        int r = walk_where(b, QW_SUBQ_COST, ctx, flag);
        qp_unmark_block_placed(b, marked);
        if (r < 0) return r;
        QpWalkCtx none{};
        // A block whose WHERE and HAVING both pass the local test costs at least 6, even when its
        // WHERE came to 0 or 3, and a class of 8 is kept. If either list fails the test, the block
        // costs 8.
        if (qp_walk_list(b->where, QW_LOCAL, &none, 0) && qp_walk_list(b->having, QW_LOCAL, &none, 0))
            return r > 7 ? r : 6;
        return 8;
    }
    case QW_CONTAINS:
        if (b == ctx->w[0]) return 1;
        return walk_where(b, QW_CONTAINS, ctx, 0);
    case QW_USES: case QW_COLLECT: case QW_COMPNR_FIXED: return walk_where(b, mode, ctx, flag);
    case QW_LOCAL: return walk_where(b, QW_LOCAL, ctx, flag);
    case QW_DB_EXPR:
        if (qs_build_db_expr(b, ctx->w[1]) != 0) return -1;
        // The block's link goes on the list the walk was given, if any.
        return ctx->w[2] ? qp_add_subquery_link(static_cast<QpEvalNode***>(ctx->w[2]), b) : 0;
    case QW_FIXED: {
        // The block's own tables count for its WHERE only.
        const intptr_t n = reinterpret_cast<intptr_t>(ctx->w[0]);
        int count = 0;
        for (QPS_TABLE* t = b->first_table; t; t = t->next) ++count;
        // The longer list is a fresh array, so conditions beside this subquery do not see the
        // block's tables: with 2 outer tables and 3 in the block, the WHERE is walked with 5 while
        // the caller's context keeps its 2. Without memory the answer is 0, not fixed.
        auto* tables = static_cast<QPS_TABLE**>(qp_alloc(static_cast<int32_t>((n + count) * sizeof(QPS_TABLE*))));
        if (!tables) {
            qs_error("No memory for a table list");
            return 0;
        }
        if (n) memcpy(tables, ctx->w[1], static_cast<size_t>(n) * sizeof(QPS_TABLE*));
        int i = static_cast<int>(n);
        for (QPS_TABLE* t = b->first_table; t; t = t->next) tables[i++] = t;
        QpWalkCtx inner{{reinterpret_cast<void*>(static_cast<intptr_t>(i)), tables, ctx->w[2]}};
        return walk_where(b, QW_FIXED, &inner, flag);
    }
    case QW_RESET:
        reset_view(b->root_view);
        walk_where(b, QW_RESET, ctx, flag);
        return 0;
    case QW_BIND_OUTER:
        if (b->qflags & QQ_ALWAYS) return 1;
        // The walk is done for its effect on the columns and its result is dropped. Unlike mode
        // 16, this mode does not mark the block's own tables, so being in the block does not make
        // a table count as placed.
        return b->where ? (walk_where(b, QW_BIND_OUTER, ctx, flag), 0) : 1;
    case QW_PLACED: {
        if (b->qflags & QQ_ALWAYS) return 1;
        qp_mark_block_placed(b, marked);
        int r = walk_where(b, QW_PLACED, ctx, flag);
        qp_unmark_block_placed(b, marked);
        return r;
    }
    default: return rule_missing(mode, op->kind);
    }
}

int combined(QPoperand* op, int mode, QpWalkCtx* ctx, int flag) {
    QPoperand* first = op->value.list[0];
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST: case QW_USES: case QW_PLACED: case QW_FIXED:
        // The first component answers for the whole list in these modes, and an empty list gives
        // 0.
        return first ? do_on_operand(first, mode, ctx, flag) : 0;
    case QW_COLLECT: case QW_BIND_OUTER:
        for (QPoperand** p = op->value.list; *p; ++p) do_on_operand(*p, mode, ctx, flag);
        return 0;
    case QW_CONTAINS: case QW_RESET: return 0;
    case QW_LOCAL: case QW_COMPNR_FIXED: return 1;
    default: return rule_missing(mode, op->kind);
    }
}

int operand_list(QPoperand* op, int mode, QpWalkCtx* ctx, int flag) {
    int best = 0;
    for (QPoperand** p = op->value.list; *p; ++p) {
        int r = do_on_operand(*p, mode, ctx, flag);
        switch (mode) {
        case QW_COST: case QW_SUBQ_COST:
            if (r < 0) return r;
            // A class above 7 makes the list 8, and any other positive one makes it at least 6:
            // results 0, 3, 0 give 6, and a later 8 raises that to 8. An empty list costs 0.
            if (r > 7) best = 8;
            else if (r > 0 && best < 8) best = 6;
            break;
        case QW_USES:
            if (r != 0) return 1;
            break;
        case QW_FIXED: case QW_PLACED:
            if (r == 0) return 0;
            break;
        case QW_COMPNR_FIXED:
            if (r != 1) return r;
            break;
        default: break;
        }
    }
    if (mode == QW_COST || mode == QW_SUBQ_COST) return best;
    return mode == QW_LOCAL || mode == QW_FIXED || mode == QW_PLACED || mode == QW_COMPNR_FIXED;
}

int cost_record(QPoperand* op, int mode, QpWalkCtx* ctx, int flag) {
    QPoperand** cols = qp_cost_record_cols(op);
    QPoperand* first = cols ? cols[0] : nullptr;
    // The record's table is read from its first column. It stays null when there is no column list
    // or the first entry is not a plain column, and the cost is then 8.
    QPS_TABLE* t = first && first->kind == QP_COLREF ? first->value.colref->table : nullptr;
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST:
        if (t && t == qp_ctx_table(ctx)) return qp_cost_record_class(op);
        return t ? table_class(ctx, t) : 8;
    case QW_CONTAINS: case QW_COMPNR_FIXED: return 0;
    case QW_LOCAL: return 1;
    case QW_FIXED: return first ? do_on_operand(first, mode, ctx, flag) : 0;
    case QW_PLACED: return t && qp_table_placed(t);
    default:
        for (QPoperand** p = cols; p && *p; ++p) do_on_operand(*p, mode, ctx, flag);
        return 0;
    }
}

int compnr_table(QPoperand* op, int mode, QpWalkCtx* ctx) {
    QPS_TABLE* t = op->value.table;
    const bool own = t == qp_ctx_table(ctx);
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST:
        if (qp_table_placed(t)) return 0;
        return own ? 1 : 8;
    case QW_USES: case QW_COMPNR_OF: case QW_COLLECT: return own;
    case QW_CONTAINS: case QW_DB_EXPR: case QW_RESET: return 0;
    case QW_LOCAL: return 1;
    case QW_FIXED: return among_ctx_tables(ctx, t);
    // The value 2 marks the context table's own company number and is what qp_compnr_is_fixed
    // looks for; another table's number gives 1.
    case QW_COMPNR_FIXED: return own ? 2 : 1;
    case QW_PLACED: return qp_table_placed(t);
    default: return rule_missing(mode, op->kind);
    }
}

int fill_check(QPoperand* op, int mode, QpWalkCtx* ctx, int flag) {
    auto* f = static_cast<QpFillCheck*>(op->value.p);
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST: case QW_COMPNR_OF: case QW_COLLECT:
        return fill_check(op, QW_USES, ctx, flag) != 0 ? 2 : 0;
    case QW_USES: return f && f->table == qp_ctx_table(ctx);
    case QW_CONTAINS: case QW_COMPNR_FIXED: return 0;
    case QW_LOCAL: case QW_FIXED: return 1;
    case QW_RESET:
        if (f) f->mode = 2;
        return 0;
    default: return rule_missing(mode, op->kind);
    }
}

}  // namespace

int do_on_operand(QPoperand* op, int mode, QpWalkCtx* ctx, int flag) {
    // A missing operand is treated like a constant: it costs 0 and counts as local, fixed and
    // placed.
    const int kind = op ? op->kind : 0;
    switch (kind) {
    case 0: case QP_STRING: case QP_LONG: case QP_DOUBLE: case QP_SET: case QP_BINDVAR: case QP_FIX_SET:
        if (mode == QW_CONST || mode == QW_LOCAL || mode == QW_FIXED || mode == QW_PLACED) return 1;
        if (mode == 7 || mode == 11) return rule_missing(mode, kind);
        return 0;
    case QP_SUBEXPR: return qp_walk_subexpr(op->value.sub, flag, mode, ctx);
    case QP_COMPNR_OPER: return do_on_operand(op->value.compnr->operand, mode, ctx, flag);
    case 53: case QP_PERM_CHECK: return 0;
    case QP_COLREF: return column(op, mode, ctx, flag);
    case QP_SRCH_OPER:
        if (mode == QW_COLLECT) return 0;
        if (mode == QW_RESET) {
            auto* srch = static_cast<SrchOper*>(op->value.p);
            // A search in state 1 or already at its start keeps its state, but its bounds are
            // reset in either case.
            if (srch->state != 1 && srch->state != SS_START) srch->state = SS_START;
            for (int i = 0; i < srch->nr_parts; ++i) {
                qp_reset_tree(srch->parts[i].equal);
                qp_reset_tree(srch->parts[i].lower);
                qp_reset_tree(srch->parts[i].upper);
            }
            return 0;
        }
        return rule_missing(mode, kind);
    case QP_SUBQ: return subquery(op, mode, ctx, flag);
    case QP_COMB_ONE_TABLE: return combined(op, mode, ctx, flag);
    case QP_OPERAND_LIST: return operand_list(op, mode, ctx, flag);
    case QP_TBL_VIEW:
        if (mode != QW_RESET) return rule_missing(mode, kind);
        reset_view(static_cast<QpView*>(op->value.p));
        return 0;
    case QP_INDEX_COL: return cost_record(op, mode, ctx, flag);
    case QP_DB_SRCH:
        if (mode != QW_RESET) return rule_missing(mode, kind);
        qp_db_srch_reset(op->value.p);
        return 0;
    case QP_QPS_COMPNR_TBL: return compnr_table(op, mode, ctx);
    case QP_QPS_SUBQ_VIEW:
        if (mode != QW_RESET) return rule_missing(mode, kind);
        reset_view(op->value.query ? op->value.query->root_view : nullptr);
        return 0;
    case QP_FILL_CHK: return fill_check(op, mode, ctx, flag);
    default:
        qp_trace(0, "Unexpected type %d in do_on_operand in %s, fmode %d \n", kind, "Server", mode);
        return rule_missing(mode, kind);
    }
}

int qp_walk_subexpr(QpSubexpr* sub, int flag, int mode, QpWalkCtx* ctx) {
    if (sub->oper == QP_PAREN) return do_on_operand(sub->op[0], mode, ctx, flag);
    int n;
    if (sub->oper == QP_INDEXING) n = 4;
    else if (sub->oper == QP_LIKE2 || sub->oper == QP_NOT_LIKE2 || (sub->oper >= 150 && sub->oper <= 156)) n = 2;
    else {
        qp_walk_error("qp_walk_subexpr", mode, sub->oper);
        return -1;
    }
    if (mode == 7 || mode == 11) return qp_walk_error("qp_walk_subexpr", mode, sub->oper);
    int r[4] = {0, 0, 0, 0};
    // Every operand is walked before the results are combined, with no early exit, because modes
    // such as collect, reset and bind do their work during the walk and must reach each operand.
    for (int i = 0; i < n; ++i) r[i] = do_on_operand(sub->op[i], mode, ctx, flag);
    bool any = false, all = true, negative = false;
    int top = 0;
    for (int i = 0; i < n; ++i) {
        any = any || r[i] != 0;
        all = all && r[i] != 0;
        negative = negative || r[i] < 0;
        if (r[i] > top) top = r[i];
    }
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST:
        if (negative) return -1;
        // Indexing goes by the highest of its four results: 0, 3, 0, 0 gives 6, and a single 8
        // gives 8.
        if (n == 4) return top >= 8 ? 8 : any ? 6 : 0;
        for (int i = 0; i < n; ++i)
            if (r[i] > 0) return r[i] < 8 ? 6 : 8;
        return 0;
    case QW_SUBEXPR: return 0;
    case QW_USES: case QW_CONTAINS: case QW_COMPNR_FIXED: return any ? 1 : 0;
    case QW_CONST: case QW_LOCAL: case QW_FIXED: case QW_PLACED: return all ? 1 : 0;
    default: return negative ? -1 : 0;
    }
}
