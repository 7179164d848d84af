// Internal queries: built straight from a dictionary (one table, alias a,
// the primary-key parts as output, WHERE the given columns "=" their
// binds), driven through the query states, and cached per session table.
// A failed build closes its QPS; a company-number switch that fails fails
// the exec, so a check never reads another company's rows.
#include "qp/qdb/qs_select.h"

#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "platform/mem/mem.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_types.h"
#include "qp/qs_state.h"

namespace {

// Keeps the current QPS across a call.
struct KeepCurrent {
    // Saved on construction and put back by the destructor, which covers the early error returns
    // too.
    QPS* saved = qps_current;
    ~KeepCurrent() { qps_current = saved; }
};

// Answers null for an unknown handle or a wrong magic word. On success it also makes the query
// current, which is why its callers hold a KeepCurrent.
QPS* query_of(int32_t handle) {
    auto* q = static_cast<QPS*>(dbs_handle_get(DBS_H_QUERY, handle));
    if (!q || q->magic != QPS_MAGIC) return nullptr;
    qps_current = q;
    return q;
}

void* alloc(QPS* q, int64_t n) {
    // A request for 0 bytes becomes 1, so an empty column list still gets a block and null can be
    // read as failure.
    void* p = mal_alloc(static_cast<int32_t>(n > 0 ? n : 1), MAL_BY_ID | MAL_ZERO, q->mem_id);
    if (!p) dbs_errno = DBS_E_MEMORY;
    return p;
}

// Elements of a column record: the count of an array (compressed or one
// record per element), else 1.
int elements_of(const dbs_column* c) { return (c->flags & (DBS_COL_ARRAY | DBS_COL_COMPR)) && c->dept > 1 ? c->dept : 1; }

// The RDS type and width of a dictionary column's value: a text or raw
// column takes its element size times its element count.
void out_desc(const dbs_column* c, QpOutDesc* d) {
    const int n = elements_of(c);
    // A compressed array keeps its element size in elem, other columns in size. A compressed text
    // with elem 10 and dept 3 gives width 30 and depth 3.
    const int element = (c->flags & DBS_COL_COMPR) ? c->elem : c->size;
    d->depth = static_cast<int16_t>(n);
    switch (c->type) {
        case DBS_T_CHAR: d->type = 1; d->width = 1; break;
        case DBS_T_SHORT: d->type = 2; d->width = 2; break;
        case DBS_T_LONG: case DBS_T_DATE: case DBS_T_TIME: d->type = 3; d->width = 4; break;
        case DBS_T_FLOAT: d->type = 4; d->width = 4; break;
        case DBS_T_DOUBLE: d->type = 5; d->width = 8; break;
        case DBS_T_RAW: d->type = 8; d->width = static_cast<int16_t>(element * n); break;
        default: d->type = 6; d->width = static_cast<int16_t>(element * n); break;
    }
}

// Bytes of a given column's value in the caller's row: a split column with
// its continuation parts, an array its elements.
int32_t value_size(const dbs_column* c) { return dbs_column_total_size(c); }

// Bytes of the bind area a column's value takes, at *at (moved on).
int32_t bind_piece(const dbs_column* c, int32_t* at) {
    // Both build_where, which sizes the area, and qs_select_bind, which fills it, walk the columns
    // through this function, so the offsets agree. A 4-byte string takes 0 to 4; a double after it
    // moves from 5 up to 8 and takes 16, ending at 24. Types in the default case take no room.
    switch (c->type) {
        case DBS_T_FLOAT: case DBS_T_DOUBLE:
            *at = (*at + 7) & ~7;
            return 16;
        case DBS_T_STRING: case DBS_T_TSTRING: case DBS_T_BLOB: return value_size(c) + 1;
        case DBS_T_RAW: return value_size(c);
        default: return 0;
    }
}

// The output columns are the parts of index 1, in index order, or just its first part with
// one_column. A table without such an index cannot be queried this way.
int build_outcols(QPS* q, QPS_TABLE* t, int one_column) {
    dbs_index* primary = dbs_dd_find_index(t->dd, 1);
    if (!primary || primary->n_parts == 0) {
        dbs_errno = DBS_E_NO_TABLE;
        return -1;
    }
    int n = one_column ? 1 : primary->n_parts;
    // The extra slot stays null behind the last reference.
    q->query->out_cols = static_cast<QpColRef**>(alloc(q, static_cast<int64_t>(sizeof(QpColRef*)) * (n + 1)));
    q->out_cols = static_cast<QpOutDesc*>(alloc(q, static_cast<int64_t>(sizeof(QpOutDesc)) * n));
    if (!q->query->out_cols || !q->out_cols) return -1;
    for (int i = 0; i < n; ++i) {
        dbs_column* c = primary->parts[i];
        QpColRef* ref = qp_find_colref(t, c->name, QP_KIND_PLAIN, c);
        if (!ref) return dbs_errno = DBS_E_MEMORY, -1;
        q->query->out_cols[i] = ref;
        out_desc(c, &q->out_cols[i]);
    }
    q->query->nr_out_cols = static_cast<int16_t>(n);
    q->nr_out = static_cast<int16_t>(n);
    q->flags |= QPS_OUT_DESCS;
    return 0;
}

// Builds one leaf condition comparing a list of columns with a list of bind variables. Each host
// variable leads to a QpBind and from there to a value operand, which starts as null and is filled
// later by qs_select_bind.
int build_where(QPS* q, QPS_TABLE* t, dbs_column* const* columns, char** bind_area) {
    int n = 0;
    while (columns[n]) ++n;
    auto* cols = static_cast<QPoperand**>(alloc(q, static_cast<int64_t>(sizeof(QPoperand*)) * (n + 1)));
    auto* vars = static_cast<QPoperand**>(alloc(q, static_cast<int64_t>(sizeof(QPoperand*)) * (n + 1)));
    // One block holds all operands: n columns, n values, the left and right lists, then n host
    // variables. With n = 2 that is 8 operands: columns 0-1, values 2-3, lists 4 and 5, host
    // variables 6-7.
    auto* ops = static_cast<QPoperand*>(alloc(q, static_cast<int64_t>(sizeof(QPoperand)) * (3 * n + 2)));
    auto* binds = static_cast<QpBind*>(alloc(q, static_cast<int64_t>(sizeof(QpBind)) * n));
    auto* expr = static_cast<QpExpr*>(alloc(q, sizeof(QpExpr)));
    auto* node = static_cast<QpEvalNode*>(alloc(q, sizeof(QpEvalNode)));
    if (!cols || !vars || !ops || !binds || !expr || !node) return -1;
    QPoperand* hostvars = ops + 2 * n + 2;  // n BindVar operands
    int32_t area = 0;
    for (int i = 0; i < n; ++i) {
        QpColRef* ref = qp_find_colref(t, columns[i]->name, QP_KIND_PLAIN, columns[i]);
        if (!ref) return dbs_errno = DBS_E_MEMORY, -1;
        QPoperand* c = &ops[i];
        c->kind = QP_COLREF;
        c->value.colref = ref;
        cols[i] = c;
        QPoperand* value = &ops[n + i];
        value->kind = QP_NULL_VALUE;
        binds[i].value = value;
        binds[i].column = ref;
        binds[i].bind_flags = QB_COLUMN;
        hostvars[i].kind = QP_BINDVAR;
        hostvars[i].value.bind = &binds[i];
        vars[i] = &hostvars[i];
        area += bind_piece(columns[i], &area);
    }
    QPoperand* left = &ops[2 * n];
    QPoperand* right = &ops[2 * n + 1];
    left->kind = QP_COMB_ONE_TABLE;
    left->value.list = cols;
    right->kind = QP_OPERAND_LIST;
    right->value.list = vars;
    expr->left = left;
    expr->right = right;
    expr->oper = QP_EQ;
    node->flag = QN_AND | QN_LEAF;
    node->child = expr;
    node->number = qp_next_node_number();
    q->query->where = node;
    // The host variables lie next to each other in the block, so the query can index them as an
    // array in the order of columns.
    q->hostvars = hostvars;
    q->nr_hostvars = static_cast<int16_t>(n);
    // The 8 spare bytes also give a usable area when no column needs room in it.
    char* a = static_cast<char*>(alloc(q, area + 8));
    if (!a) return -1;
    if (bind_area) *bind_area = a;
    return 0;
}

// The QPS of an internal query; 0, or -1 with the QPS closed.
int build(dbs_session_table* table, int32_t* handle, dbs_dd* dd, dbs_column* const* columns, int32_t compnr,
          char** bind_area, int one_column) {
    *handle = 0;
    // Checked before a QPS exists, so there is nothing to close on this path.
    if (!table || !table->session || !dd) return dbs_errno = DBS_E_NO_TABLE, -1;
    int32_t h = 0;
    QPS* q = get_qps_top(&h, table->session->session_id);
    if (!q) return dbs_errno = DBS_E_MEMORY, -1;
    auto* t = static_cast<QPS_TABLE*>(alloc(q, sizeof(QPS_TABLE)));
    bool ok = t != nullptr;
    if (ok) {
        std::memcpy(t->name, dd->tname, sizeof t->name);
        t->alias[0] = 'a';
        t->group = 1;
        t->dd = dd;
        t->query = q->query;
        q->tables = t;
        q->nr_tables = 1;
        q->query->first_table = t;
        q->query->qflags |= QQ_INTERNAL | QQ_SELECT;
        q->query->hints = qp_hints_create(q->mem_id);
        q->compnr = static_cast<int16_t>(compnr);
        // An existence check needs one row: the driver fetches no more.
        if (one_column) q->rds_full = 1;
        ok = q->query->hints && build_outcols(q, t, one_column) == 0 &&
             (!columns || build_where(q, t, columns, bind_area) == 0);
    }
    if (!ok) {
        // Kept across the close, which may change dbs_errno, so the caller sees why the build
        // failed.
        int32_t e = dbs_errno;
        qs_close_query(q, h);
        dbs_errno = e ? e : DBS_E_MEMORY;
        return -1;
    }
    *handle = h;
    return 0;
}

}  // namespace

// Builds the query and puts it at the head of the table's list, already marked in use. The entry
// comes from the table's memory id rather than the query's, so it outlives the QPS.
int qs_select_open(dbs_session_table* table, int32_t* handle, const void* ref_key, dbs_dd* dd,
                   dbs_column* const* columns, int32_t compnr, char** bind_area, int one_column) {
    KeepCurrent keep;
    char* area = nullptr;
    if (build(table, handle, dd, columns, compnr, &area, one_column) != 0) return -1;
    auto* e = static_cast<QpSelectEntry*>(mal_alloc(sizeof(QpSelectEntry), MAL_BY_ID | MAL_ZERO, table->mem_id));
    if (!e) {
        // Without an entry nothing would remember the query, so it is closed and the handle given
        // back as 0.
        qs_close_query(static_cast<QPS*>(dbs_handle_get(DBS_H_QUERY, *handle)), *handle);
        *handle = 0;
        return dbs_errno = DBS_E_MEMORY, -1;
    }
    e->handle = *handle;
    e->bind_area = area;
    e->ref_key = ref_key;
    e->in_use = 1;
    e->next = static_cast<QpSelectEntry*>(table->query_handles);
    table->query_handles = e;
    if (bind_area) *bind_area = area;
    return 0;
}

// Selects without a WHERE, so there is no bind area, and no cache entry is made: the caller has to
// close the handle itself.
int qs_select_open_all(dbs_session_table* table, int32_t* handle, int32_t compnr, int one_column) {
    KeepCurrent keep;
    return build(table, handle, table ? table->dd : nullptr, nullptr, compnr, nullptr, one_column);
}

// An entry in use is passed over, so nested work on the same reference gets a query of its own.
// Finding one marks it in use until qs_select_release; 0 tells the caller to open a new one.
int32_t qs_select_find(dbs_session_table* table, const void* ref_key, char** bind_area) {
    for (auto* e = static_cast<QpSelectEntry*>(table->query_handles); e; e = e->next)
        if (!e->in_use && e->ref_key == ref_key) {
            e->in_use = 1;
            if (bind_area) *bind_area = e->bind_area;
            return e->handle;
        }
    return 0;
}

// Only the mark is cleared. The query may still be in the middle of its rows, as qs_select_exec
// breaks it off before the next run.
void qs_select_release(dbs_session_table* table, int32_t handle) {
    for (auto* e = static_cast<QpSelectEntry*>(table->query_handles); e; e = e->next)
        if (e->handle == handle) e->in_use = 0;
}

// The columns must come in the order given at open, since the offsets in the bind area are worked
// out again from them. The row holds the values back to back in that same order.
int qs_select_bind(int32_t handle, dbs_column* const* columns, int count, const char* row, char* bind_area) {
    KeepCurrent keep;
    QPS* q = query_of(handle);
    // Fewer values than host variables are accepted; the remaining ones keep what they had.
    if (!q || count > q->nr_hostvars) return -1;
    int32_t at = 0;
    for (int i = 0; i < count; ++i) {
        const dbs_column* c = columns[i];
        int32_t piece = bind_piece(c, &at);
        QpValueCell cell{};
        // bind_piece has already moved at to a multiple of 8 for these two types, so it is read
        // only after that call.
        if (c->type == DBS_T_FLOAT || c->type == DBS_T_DOUBLE) cell.dbl = reinterpret_cast<QpDoubleValue*>(bind_area + at);
        else if (piece > 0) {
            cell.text = bind_area + at;
            cell.capacity = piece;
        }
        QPoperand* value = q->hostvars[i].value.bind->value;
        // A failure here leaves the earlier columns bound to the new row, so the query should not
        // be executed after -1.
        if (define_operand(row, c->type, value_size(c), &cell, value, c) != 0) return -1;
        at += piece;
        row += value_size(c);
    }
    return 0;
}

// Moves the query to EVAL from whatever state the last use left. A new query is optimized once;
// later runs find it evaluated or at its end, break it off and start again from BROKEN without
// optimizing.
int qs_select_exec(int32_t handle, int32_t compnr) {
    KeepCurrent keep;
    QPS* q = query_of(handle);
    if (!q) return -1;
    if (q->status == QPS_STATUS_EVAL || q->status == QPS_STATUS_READY) qs_break_query(q);
    if (q->status == QPS_STATUS_NEW) q->status = QPS_STATUS_PREPARE;
    if (q->status == QPS_STATUS_PREPARE) {
        if (qs_optimize(q) != 0) {
            q->status = QPS_STATUS_FAILED;
            return -1;
        }
        q->status = QPS_STATUS_EVAL;
    }
    if (q->status == QPS_STATUS_BROKEN) {
        // compnr is applied on this path only; the first run uses the number that build stored in
        // the QPS.
        if (qs_set_compnr(q, compnr) != 0) {
            q->status = QPS_STATUS_ERROR;
            return -1;
        }
        q->status = QPS_STATUS_EVAL;
    }
    return 0;
}

int qs_select_fetch(int32_t handle, char* row) {
    KeepCurrent keep;
    QPS* q = query_of(handle);
    if (!q) return -1;
    // Reading on after the last row lands here, as the end sets READY, and answers end of file
    // again.
    if (q->status != QPS_STATUS_EVAL) {
        if (!q->error_nr) dbs_errno = DBS_E_ENDFILE;
        return -1;
    }
    // 0 is a row, 1 is the end of the rows, and other results are errors.
    int r = qp_eval_view(q->query->root_view);
    if (r == 0) {
        for (int i = 0; i < q->query->nr_out_cols; ++i) {
            QpColRef* ref = q->query->out_cols[i];
            // The dictionary size decides how far the row moves on; the output width serves only a
            // reference without a column.
            int size = ref->column ? ref->column->size : q->out_cols[i].width;
            auto* b = static_cast<QpBinding*>(ref->eval[0]);
            if (b && b->state == QV_VALUE && b->value) std::memcpy(row, b->value, static_cast<size_t>(size));
            else if (!b || b->state != 2) std::memset(row, 0, static_cast<size_t>(size));
            // Done for skipped parts too, so the parts behind them keep their offsets.
            row += size;
        }
        if (q->query->nr_out_cols != q->nr_out) qp_illegal("qs_selct", 271);
        return 0;
    }
    // The searches are reset at the end of the rows and after an error alike, before the status is
    // set.
    for (QpDbSrch* s = q->db_srchs; s; s = s->next) qp_db_srch_reset(s);
    if (r == 1) {
        q->status = QPS_STATUS_READY;
        dbs_errno = DBS_E_ENDFILE;
    } else {
        q->status = QPS_STATUS_ERROR;
    }
    return -1;
}

int qs_select_break(int32_t handle) {
    KeepCurrent keep;
    QPS* q = query_of(handle);
    if (!q) return -1;
    qs_break_query(q);
    return 0;
}

// Closes the query only. An entry in a table's list is not unlinked here; qs_select_close_all
// drops the whole list after its closes.
int qs_select_close(int32_t handle) {
    KeepCurrent keep;
    QPS* q = query_of(handle);
    if (!q) return -1;
    qs_close_query(q, handle);
    return 0;
}

void qs_select_close_all(dbs_session_table* table) {
    // Closing a query does not free its entry, so e->next can still be read afterwards. Entries
    // marked in use are closed as well.
    for (auto* e = static_cast<QpSelectEntry*>(table->query_handles); e; e = e->next) qs_select_close(e->handle);
    table->query_handles = nullptr;  // the entries live in the table's memory id
}
