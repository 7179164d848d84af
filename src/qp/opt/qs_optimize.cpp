// The optimizer's entry: a re-execution resets the views; a QPS for the
// database goes to its database expression; otherwise every block is
// completed and gets its root view (kind, out columns, row limit, the
// result operand of a subquery).
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "qp/opt/qs_optim.h"
#include "qp/qp_dump.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/qs_rds.h"
#include "qp/view/rds_view.h"
#include "qp/view/qp_view.h"

namespace {

int illegal(int line) {
    qp_trace(0, "Illegal condition at %s:%d\n", "qs_optim", line);
    qs_set_errno(215);
    return -1;
}

template <class T>
T* alloc(int n = 1) {
    return static_cast<T*>(qp_alloc(static_cast<int32_t>(sizeof(T)) * n));
}

// The RDS type class and total width of a dictionary column.
bool column_class(const dbs_column* c, int* type, int* width) {
    RDS_COL col;
    if (!c || rds_col_from_dd(0, c, &col, 0) < 0) return false;
    *type = col.type;
    *width = col.width * (col.dept > 0 ? col.dept : 1);
    return true;
}

// The result operand of a subquery block's root view. 0 or -1.
int subquery_operand(QPS_QUERY* b, QpView* v) {
    QPS* qps = qps_current;
    auto* op = alloc<QPoperand>();
    auto* bind = alloc<QpBind>();
    if (!op || !bind) return -1;
    op->kind = QP_BINDVAR;
    op->value.bind = bind;
    v->operand = op;
    int set_type = RDS_LNG, set_width = 4;
    if (b->qflags & QQ_EXISTS) {
        bind->rds_type = RDS_LNG, bind->length = 4, bind->bind_flags = QB_CONSTANT;
        v->flags = (v->flags & ~QV_KIND) | QV_EXISTS;
        return 0;
    }
    QpColRef* first = b->nr_out_cols > 0 ? b->out_cols[0] : nullptr;
    const uint32_t kind = first ? first->usage & 0x38 : 0;
    if (kind == 0x08 && first->column && !(first->usage & 0x1c0)) {
        bind->column = first;
        bind->bind_flags = QB_COLUMN;
        if (!column_class(first->column, &set_type, &set_width)) return illegal(__LINE__);
    } else if (kind == 0x18) {
        bind->rds_type = RDS_DBL, bind->length = 8, bind->bind_flags = QB_CONSTANT;
        set_type = RDS_DBL, set_width = 8;
    } else {
        bind->rds_type = RDS_LNG, bind->length = 4, bind->bind_flags = QB_CONSTANT;
    }
    if (b->qflags & QQ_IN_SET) {
        RDS* set = rds_open_set(1, set_width, set_type);
        if (!set) return -1;
        set->next = qps->rds_list;
        qps->rds_list = set;
        op->kind = QP_SET;
        op->value.set = set;
        v->flags = (v->flags & ~QV_KIND) | QV_IN_SET;
        return 0;
    }
    if (b->qflags & 0x400) {
        v->flags = (v->flags & ~QV_KIND) | QV_SINGLE;
        return 0;
    }
    return illegal(__LINE__);
}

// The binding an aggregate's input comes from: the plain reference of its
// column, which the table view binds (NULL for a count without column).
QpBinding* aggregate_input(QpColRef* r) {
    if (!(r->usage & 0x1c0) || !r->column || !r->table) return nullptr;
    QpColRef* plain = qp_find_colref(r->table, r->column->name, QP_KIND_PLAIN, r->column);
    return plain ? static_cast<QpBinding*>(plain->eval[0]) : nullptr;
}

// Adds r to the view's out columns unless it is one already (capacity is
// the caller's).
void add_out_col(QpView* v, QpColRef* r) {
    for (int i = 0; i < v->nr_out; ++i)
        if (v->out_cols[i].ref == r) return;
    QpOutCol* o = &v->out_cols[v->nr_out];
    o->ref = r;
    o->rds_col = static_cast<int16_t>(v->nr_out);
    o->func = (r->usage & 0x1c0) == 0x140 ? RDS_FN_COUNT : 0;
    o->input = aggregate_input(r);
    ++v->nr_out;
}

// The extra items of a grouped view: the HAVING columns that are not out
// columns, and a count when there is an average but none. 0 or -1.
int add_group_extras(QPS_QUERY* b, QpView* v) {
    for (QpHavingCol* h = b->having_cols; h; h = h->next)
        if (h->ref && h->ref->usage != 0x10) add_out_col(v, h->ref);
    // an average divides by the count of its column's values
    bool avg = false, count = false;
    for (int i = 0, n = v->nr_out; i < n; ++i) {
        QpColRef* r = v->out_cols[i].ref;
        const uint32_t f = r->usage & 0x1c0;
        if (f == 0x100 && r->column && r->table) {
            QpColRef* c = qp_find_colref(r->table, r->column->name, QP_KIND_COUNT, r->column);
            if (!c) return -1;
            add_out_col(v, c);
        }
        avg = avg || f == 0x100;
        count = count || f == 0x140;
    }
    if (avg && !count && b->first_table) {
        QpColRef* c = qp_find_colref(b->first_table, "", QP_KIND_COUNT, nullptr);
        if (!c) return -1;
        add_out_col(v, c);
    }
    return 0;
}

// Every aggregate of a grouped view gets a binding over its column of the
// group row in the view's row buffer, for HAVING. 0 or -1.
int group_bindings(QpView* v) {
    if (!v->row_buf && !(v->row_buf = alloc<char>(v->rds->len + 4))) return -1;
    for (int k = 0; k < v->nr_out; ++k) {
        QpColRef* r = v->out_cols[k].ref;
        if (!r || !(r->usage & 0x1c0) || r->eval[0]) continue;
        const RDS_COL& c = v->rds->cols[k];
        auto* b = alloc<QpBinding>();
        if (!b) return -1;
        b->column = r->column;
        b->value = v->row_buf + c.offset;
        b->type = static_cast<int16_t>(c.type);
        b->width = static_cast<int16_t>(c.width * (c.dept > 0 ? c.dept : 1));
        b->usage = r->usage;
        b->state = QV_NULL;
        r->eval[0] = b;
    }
    return 0;
}

void reset_views(QPS* qps) {
    // A statement still reading is stopped: the next fetch runs it again.
    for (QpDbSrch* s = qps->db_srchs; s; s = s->next) qp_db_srch_reset(s);
    for (QpView* v = qps->views; v; v = v->next) {
        v->stack_top = v->stack_base;
        v->row_count = 0;
        if (v->flags & QV_ROOT) v->state = QVS_NEW;
        else if (v->state != QVS_NEW) v->state = QVS_RESET;
    }
}

}  // namespace

int qs_setup_root_view(QPS_QUERY* b) {
    QPS* qps = qps_current;
    QpView* v = b->root_view;
    if (!v || !qps) return illegal(__LINE__);
    if (v->flags & QV_COMPLETE) return 0;
    v->flags |= QV_COMPLETE | QV_ROOT;
    const bool sub = (b->qflags & (QQ_SUBQUERY | QQ_EXISTS)) != 0;
    if ((qps->flags & 8) && !sub) v->flags |= QV_MATERIALISED;
    if (!sub) v->row_limit = qps->nr_rows;
    // Out columns: every one but the row number; a grouped view adds its
    // extra items behind them.
    // each average may add the count of its column
    int room = 2 * b->nr_out_cols + 1;
    for (QpHavingCol* h = b->having_cols; h; h = h->next) room += 2;
    v->out_cols = alloc<QpOutCol>(room);
    if (!v->out_cols) return -1;
    v->nr_out = 0;
    for (int i = 0; i < b->nr_out_cols; ++i) {
        QpColRef* r = b->out_cols[i];
        if (!r || r->usage == 0x10) continue;
        add_out_col(v, r);
    }
    if (sub && subquery_operand(b, v) < 0) return -1;
    // An existence answer needs no groups: its first row decides.
    if (qp_view_kind(v) == static_cast<int>(QV_EXISTS)) v->flags &= ~QV_GROUPED;
    if (v->flags & QV_GROUPED) {
        if (add_group_extras(b, v) < 0) return -1;
        if (!(v->rds = rds_open_for_view(v, b))) return -1;
        v->having = b->having;
        if (group_bindings(v) < 0) return -1;
        if (!sub) v->flags = (v->flags & ~QV_KIND) | QV_MATERIAL;
    } else if (v->flags & (QV_SORTED | QV_MATERIALISED)) {
        if (!(v->rds = rds_open_for_view(v, b))) return -1;
        v->flags = (v->flags & ~QV_KIND) | QV_MATERIAL;
    }
    if (!(v->flags & QV_KIND)) v->flags |= QV_STREAM;
    v->state = QVS_NEW;
    return 0;
}

int qs_optimize(QPS* qps) {
    if (qps->views) {
        reset_views(qps);
        return 0;
    }
    if (qps->flags & QPS_DB_EXPR) {
        if (qs_build_db_expr(qps->query, nullptr) != 0) {
            qs_error("Complete sql failed");
            return -1;
        }
        // Every block that got expressions has its root view set up.
        for (QPS_QUERY* b = qps->queries; b; b = b->next)
            if (b->root_view && qs_setup_root_view(b) != 0) return -1;
    } else {
        for (QPS_QUERY* b = qps->queries; b; b = b->next) {
            if (complete_tree(b) != 0) {
                qs_error("Complete sql failed");
                return -1;
            }
            if (qs_setup_root_view(b) != 0) return -1;
        }
    }
    if (qp_tracing(QPT_QPS)) {
        qp_trace(0, "Generated Query Execution Tree:\n");
        qp_dump_qps(qps);
    }
    return 0;
}
