// The value of an operand: constants, column values of the current row
// (array elements included), HAVING values, sub-expressions, subqueries,
// binds and the company number of a table.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "qp/qp_eval.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_types.h"
#include "qp/qs_state.h"

namespace {

// Reduces an operand to a constant, a set, a list or NULL that the comparisons can use.
// qp_eval_operand is the entry and calls itself for operands that lead to others, such as binds,
// lists of one and subquery values, until it reaches a plain value. Column and HAVING values are
// read from the binding that holds the current row, so they are valid only for that row. A missing
// value is a NULL with return code 0, whereas 1 is kept for a subquery without result. Subqueries
// run through qp_eval_subquery, which decides whether an earlier result can stand.
void set_null(QPoperand* out) {
    out->kind = QP_NULL_VALUE;
    out->value.p = nullptr;
    out->oflags = 0;
}

// The value held by a binding: dbs type and length by its column, or by
// its RDS type for a reference without column.
int binding_value(const QpBinding* b, const dbs_column* column, int offset, int length, QpScratch* scratch,
                  QPoperand* out, const dbs_column* digits_from) {
    if (!b || b->state != QV_VALUE || !b->value) {
        set_null(out);
        return 0;
    }
    const int type = column ? dbs_column_value_type(column) : rdstype_to_dbstype(b->type);
    // A negative length stands for the whole binding; array elements bring an offset and a length
    // of their own.
    if (length < 0) length = b->width;
    // Keeps an element from reaching past the buffer: offset 8 with length 4 in a binding of width
    // 10 ends at 12 and is refused.
    if (offset + length > b->width) {
        qs_error("Value of %d bytes at %d outside its binding of %d", length, offset, b->width);
        return -1;
    }
    QpValueCell cell{nullptr, 0, nullptr, scratch};
    return define_operand(b->value + offset, type, length, &cell, out, digits_from);
}

int eval_subquery_operand(QPoperand* out, QPoperand* op, QpScratch* scratch) {
    QPS_QUERY* block = op->value.query;
    int r = qp_eval_subquery(block);
    if (r != 0) return r;
    QpView* view = block->root_view;
    int kind = qp_view_kind(view);
    QPoperand* value = kind > 0 ? qp_view_value(view) : nullptr;
    // In these two kinds the view yields a single operand, which may itself need evaluating. Kind
    // 2 hands over a set instead.
    if (kind == 1 || kind == 3) {
        if (!value) return -1;
        return qp_eval_operand(out, value, scratch);
    }
    if (kind == 2) {
        // A set the view collected from its own rows is read as it is; a
        // fix set is refilled from its RDS.
        if (qps_current && (qps_current->flags & QPS_FIX_SETS) && !(value && value->kind == QP_SET)) {
            if (!value || value->kind != QP_FIX_SET) {
                qp_illegal("qp_eval_operand", __LINE__);
                qs_set_errno(215);
                return -1;
            }
            if (qp_fix_set_refill(value) != 0) return -1;
        }
        if (!value) return -1;
        *out = *value;
        return 0;
    }
    qp_illegal("qp_eval_operand", __LINE__);
    qs_set_errno(215);
    return -1;
}

}  // namespace

int qp_eval_operand(QPoperand* out, QPoperand* op, QpScratch* scratch) {
    if (!op) {
        qs_error("Missing operand");
        return -1;
    }
    switch (op->kind) {
    // The struct is copied, not what it points to: a text or set in out still belongs to the
    // operand.
    case QP_STRING: case QP_LONG: case QP_DOUBLE: case QP_SET: case QP_NULL_VALUE: case QP_FIX_SET:
        *out = *op;
        return 0;
    case QP_SUBEXPR: return qp_eval_subexpr(op->value.sub, out, scratch);
    case QP_COLREF: return qp_col_value(0, op->value.colref, scratch, out);
    case QP_HAVING_COL: return qp_having_value(op->value.colref, scratch, out);
    case QP_SUBQ: return eval_subquery_operand(out, op, scratch);
    case QP_COMB_ONE_TABLE: case QP_OPERAND_LIST:
        // A list of one element counts as that element. A longer one is passed on as a list, and
        // the caller has to walk it.
        if (op->value.list[0] && !op->value.list[1]) return qp_eval_operand(out, op->value.list[0], scratch);
        *out = *op;
        return 0;
    case QP_INDEX_COL: {
        QPoperand** cols = qp_cost_record_cols(op);
        if (!cols) return -1;
        if (cols[0] && !cols[1]) return qp_eval_operand(out, cols[0], scratch);
        *out = *op;
        return 0;
    }
    case QP_BINDVAR:
        // A bind that never got a value is NULL.
        if (!op->value.bind->value) {
            set_null(out);
            return 0;
        }
        return qp_eval_operand(out, op->value.bind->value, scratch);
    case QP_QPS_COMPNR_TBL: {
        QPS_TABLE* t = op->value.table;
        if (!t->dd) {
            qs_error("No dd for '%.8s'", t->name);
            return -1;
        }
        out->kind = QP_LONG;
        // Read from the dictionary at each evaluation, so it follows every qp_switch_compnr of the
        // table.
        out->value.l = t->dd->compnr;
        out->oflags = 0;
        return 0;
    }
    case QP_QPS_SUBQ_VIEW: {
        QPS_QUERY* block = op->value.query;
        int r = qp_eval_subquery(block);
        if (r != 0) return r;
        QPoperand* value = qp_view_value(block->root_view);
        if (!value) return -1;
        return qp_eval_operand(out, value, scratch);
    }
    default:
        qs_error("Old->type %d not yet implemented\n", op->kind);
        return -1;
    }
}

int qp_col_value(int index, QpColRef* ref, QpScratch* scratch, QPoperand* out) {
    const dbs_column* c = ref->column;
    const char* name = qp_colref_name(ref);
    const bool array = c && (c->flags & DBS_COL_ARRAY);
    int offset = 0, length = -1;
    // Index 0 means "no index". A plain column accepts nothing else, and an array column refuses
    // it; qp_eval_operand passes 0, so a whole array is an error there.
    if (index != 0) {
        if (!array) {
            qs_error("Indexing not allowed for '%s' (arrays only)\n", name);
            return -1;
        }
        if (index < 0) {
            qs_error("Indexing only > 0 (= %d)\n", index);
            return -1;
        }
        if (dbs_column_element(c, index, &offset, &length) != 0) {
            qs_error("Error in indexing: col %s index %d\n", name, index);
            return -1;
        }
    } else if (array) {
        qs_error("Wrong operation on array field '%s'\n", name);
        return -1;
    }
    return binding_value(static_cast<QpBinding*>(ref->eval[0]), c, offset, length, scratch, out, c);
}

int qp_having_value(QpColRef* ref, QpScratch* scratch, QPoperand* out) {
    // The function number sits in bits 6 to 8 of usage, and dividing by 64 moves it down: usage
    // 0x100 gives 4, 0xc0 gives 3.
    const uint32_t function = (ref->usage & 0x1c0) / 64;
    // SUM, AVG and COUNT have digits of their own.
    const bool own_digits = function == 3 || function == 4 || function == 5;
    const auto* b = static_cast<QpBinding*>(ref->eval[0]);
    if (!b || b->state != QV_VALUE || !b->value) {
        set_null(out);
        return 0;
    }
    QpValueCell cell{nullptr, 0, nullptr, scratch};
    // Dropping the column makes the type come from the binding, and define_operand then gets no
    // column to take digits from. Other functions keep the type and digits of their column.
    const dbs_column* column = own_digits ? nullptr : ref->column;
    int type = column ? dbs_column_value_type(column) : rdstype_to_dbstype(b->type);
    if (type == 0) {
        qs_set_errno(215);
        return -1;
    }
    return define_operand(b->value, type, b->width, &cell, out, column);
}

int qp_eval_subquery(QPS_QUERY* block) {
    QpView* view = block->root_view;
    const bool fixed = (block->qflags & QQ_FIXED) != 0;
    // A fixed block that has given a result is not run again; its value is read from the view as
    // it stands.
    if (fixed && (block->qflags & QQ_EVALUATED)) return 0;
    int r = qp_eval_view(view);
    // Other blocks are set back after each run, with or without a row, so that the next evaluation
    // starts from the beginning.
    if (!fixed && r >= 0) qp_view_restart(view);
    // Such a block counts as having a result even when no row was found. This must come before the
    // test for 0 below, which also marks a fixed block as evaluated.
    if (r == 1 && (block->qflags & QQ_ALWAYS)) r = 0;
    if (r < 0) return -1;
    if (r == 0) {
        // A fixed block keeps its result; one without result runs again.
        if (fixed) block->qflags |= QQ_EVALUATED;
        QPoperand* value = qp_view_value(view);
        // A fix set must be refilled before a caller reads it, so a failed refill turns the result
        // into an error.
        if (value && value->kind == QP_FIX_SET && qp_fix_set_refill(value) != 0) return -1;
    }
    return r;
}
