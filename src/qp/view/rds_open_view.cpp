// The RDS a view collects its rows in (columns by its out columns or, for a
// table view of a database expression, by its DD columns; group
// functions and grouping columns, the ORDER BY sort description) and the
// statement's packed output RDS in the client's out-column layout.
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/detail_error.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/view/rds_view.h"
#include "qp/view/qp_view.h"

namespace {

int32_t col_bytes(const RDS_COL& c) { return static_cast<int32_t>(c.width) * (c.dept > 0 ? c.dept : 1); }

// Packed: the row, three bytes a column, two more for a variable one.
int32_t packed_row_size(const std::vector<RDS_COL>& cols, int32_t len) {
    int32_t v = 0;
    for (const RDS_COL& c : cols) v += c.type == RDS_VSTR || c.type == RDS_VRAW;
    return len + 3 * static_cast<int32_t>(cols.size()) + 2 * v + 4;
}

// The column of one view item at offset at, and its group function. 0 or -1.
int view_column(const QpColRef* r, RDS_COL* col, int32_t at, int* code) {
    if (!r) {  // not a column reference: a count
        *code = RDS_FN_COUNT;
        return rds_col_from_dd(3, nullptr, col, at);
    }
    if (r->column) {
        if (rds_col_from_dd(0, r->column, col, at) != 0) return -1;
        *code = group_func_of_bits(r->usage, col->type);
        switch (*code) {
        case RDS_FN_COUNT: case RDS_FN_SUM_LONG: case RDS_FN_AVG_LONG: case RDS_FN_EXISTS:
            return rds_col_from_dd(3, nullptr, col, at);
        case RDS_FN_SUM_DBL: case RDS_FN_AVG_DBL: return rds_col_from_dd(5, nullptr, col, at);
        default: return 0;
        }
    }
    int kind;
    switch (r->usage & 0x38) {
    case 0x10: kind = 3; break;
    case 0x18: kind = 5; break;
    case 0x28: kind = 2; break;
    default: return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, static_cast<int>(r->usage));
    }
    if (rds_col_from_dd(kind, nullptr, col, at) != 0) return -1;
    *code = group_func_of_bits(r->usage, col->type);
    return 0;
}

template <class T>
T* pool_array(size_t n) {
    return static_cast<T*>(qp_alloc(static_cast<int32_t>(sizeof(T) * (n ? n : 1))));
}

// Table flags that give a DBMS view's RDS its company-number column.
constexpr uint32_t kCompnrColumn = 0x2000 | QT_MULTI_COMPNR;

// The database expression whose rows view v delivers, or NULL.
const db_expr* expr_of_view(const QPS* qps, const QpView* v) {
    for (const QpDbSrch* s = qps->db_srchs; s; s = s->next)
        if (s->view == v) return s->expr;
    return nullptr;
}

// The columns of a DBMS view: the expression's plain DD columns (an array's
// elements are bytes of its base column), then a sht company number when
// the view's table needs it. dd[i] is the DD column of RDS column i (NULL
// for the company number). 0 or -1.
int dbms_columns(const QpView* v, const db_expr* e, std::vector<RDS_COL>* cols, std::vector<const dbs_column*>* dd,
                 int32_t* at) {
    for (int i = 0; i < e->query.nr_out; ++i) {
        const QpColRef* r = e->query.out_cols[i];
        if (!r || !r->column || (r->usage & 0x38) != 0x08 || !(r->column->flags & DBS_COL_BASE)) continue;
        RDS_COL c;
        if (rds_col_from_dd(0, r->column, &c, *at) != 0) return -1;
        *at += col_bytes(c);
        cols->push_back(c);
        dd->push_back(r->column);
    }
    if (v->table && (v->table->tflags & kCompnrColumn)) {
        RDS_COL c;
        if (rds_col_from_dd(2, nullptr, &c, *at) != 0) return -1;
        *at += col_bytes(c);
        cols->push_back(c);
        dd->push_back(nullptr);
    }
    return *at > RDS_SIZE_LIMIT ? -1 : 0;
}

// The 1-based RDS column of ORDER BY operand r, 0 when there is none: a
// DBMS view's by its DD column (value kind 0x28 the company number), any
// other's by the out column.
int sort_column(const QpView* v, const QpColRef* r, const std::vector<const dbs_column*>& dd, bool dbms) {
    if (!r) return 0;
    if (dbms) {
        const dbs_column* want = (r->usage & 0x38) == 0x28 ? nullptr : r->column;
        if (!want && (r->usage & 0x38) != 0x28) return 0;
        for (size_t k = 0; k < dd.size(); ++k)
            if (dd[k] == want) return static_cast<int>(k) + 1;
        return 0;
    }
    for (int k = 0; k < v->nr_out; ++k)
        if (v->out_cols[k].ref == r) return k + 1;
    return 0;
}

RDS* failed() {
    detail_error_flush(__FILE__, __LINE__);
    if (qps_current && !qps_current->error_nr) qs_set_errno(215);
    return nullptr;
}

}  // namespace

RDS* rds_open_for_view(QpView* v, QPS_QUERY* b) {
    QPS* qps = qps_current;
    if (!qps || !v || !b) return failed();
    const bool dbms = (v->flags & QV_TABLE) != 0;
    const bool grouped = !dbms && (v->flags & QV_GROUPED) != 0;
    const bool sorted = (v->flags & QV_SORTED) != 0;
    std::vector<RDS_COL> cols;
    std::vector<const dbs_column*> dd;
    std::vector<RDS_FUNC> funcs;
    std::vector<int16_t> group_index;
    int32_t at = 0;
    if (dbms) {
        const db_expr* e = expr_of_view(qps, v);
        if (!e) {
            qp_illegal("rds_open_for_view", __LINE__);
            return failed();
        }
        if (dbms_columns(v, e, &cols, &dd, &at) != 0) return failed();
    } else {
        cols.resize(static_cast<size_t>(v->nr_out));
    }
    for (int i = 0; !dbms && i < v->nr_out; ++i) {
        int code = 0;
        if (view_column(v->out_cols[i].ref, &cols[static_cast<size_t>(i)], at, &code) != 0) return failed();
        at += col_bytes(cols[static_cast<size_t>(i)]);
        if (at > RDS_SIZE_LIMIT) return failed();
        v->out_cols[i].rds_col = static_cast<int16_t>(i);
        v->out_cols[i].func = static_cast<int16_t>(code);
        if (!grouped) continue;
        if (code != RDS_FN_NONE) funcs.push_back({static_cast<int16_t>(i), static_cast<int16_t>(code)});
        else group_index.push_back(static_cast<int16_t>(i + 1));
    }
    const int nr = static_cast<int>(cols.size());
    RDS* rds;
    if (!sorted && !grouped && qp_view_kind(v) != static_cast<int>(QV_IN_SET)) {
        rds = rds_open_packed(RDS_PACKED, qps->mem_id, packed_row_size(cols, at), at, nr, cols.data());
    } else {
        const uint32_t flags = qp_view_kind(v) == static_cast<int>(QV_STREAM) ? RDS_PLAIN : RDS_PLAIN | RDS_SORTED | RDS_BITMAP;
        rds = rds_open(flags, qps->mem_id, at, at, nr, cols.data());
    }
    if (!rds) return failed();
    rds->next = qps->rds_list;
    qps->rds_list = rds;
    if (sorted) {
        auto* sort = pool_array<int16_t>(static_cast<size_t>(b->nr_order_by) + 1);
        if (!sort) return nullptr;
        int n = 0;
        for (int i = 0; i < b->nr_order_by; ++i) {
            const int id = b->order_by[i].id;
            const QpColRef* r = id >= 0 && id < b->nr_out_cols ? b->out_cols[id] : nullptr;
            const int k = sort_column(v, r, dd, dbms);
            if (k == 0) {
                qp_illegal("rds_func", __LINE__);
                continue;
            }
            sort[n++] = static_cast<int16_t>(b->order_by[i].direction ? -k : k);
        }
        sort[n] = 0;
        rds->sort_index = sort;
    }
    if (grouped) {
        auto* g = pool_array<RDS_GROUP>(1);
        auto* f = pool_array<RDS_FUNC>(funcs.size());
        auto* gi = pool_array<int16_t>(group_index.size() + 1);
        if (!g || !f || !gi) return nullptr;
        if (!funcs.empty()) memcpy(f, funcs.data(), funcs.size() * sizeof(RDS_FUNC));
        if (!group_index.empty()) memcpy(gi, group_index.data(), group_index.size() * sizeof(int16_t));
        gi[group_index.size()] = 0;
        *g = {group_index.empty() ? nullptr : gi, static_cast<int32_t>(funcs.size()), f};
        rds->group = g;
        // Without an ORDER BY the groups come in the order of their columns.
        if (!rds->sort_index) rds->sort_index = g->group_index;
    }
    return rds;
}

RDS* rds_open_for_output(QpOutOperand* out, QpBinding** values, int32_t count, const QpOutDesc* descs) {
    QPS* qps = qps_current;
    if (!qps || count < 0 || count > 1024 || (count > 0 && (!out || !descs))) return failed();
    std::vector<RDS_COL> cols(static_cast<size_t>(count));
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        const QpOutDesc& d = descs[i];
        if (d.type < RDS_CHR || d.type > RDS_VRAW || d.width <= 0 || d.depth < 0) {
            qs_error("Out column %d: type %d width %d depth %d", i + 1, d.type, d.width, d.depth);
            return nullptr;
        }
        RDS_COL& c = cols[static_cast<size_t>(i)];
        c = RDS_COL{d.type, RDS_VALUE, 0, static_cast<uint16_t>(d.width), static_cast<uint16_t>(at),
                    static_cast<int16_t>(d.depth > 0 ? d.depth : 1)};
        at += col_bytes(c);
        if (at > RDS_SIZE_LIMIT) {
            qs_error("Out columns of %d bytes exceed the row limit", at);
            return nullptr;
        }
    }
    RDS* rds = rds_open_packed(RDS_PACKED, qps->mem_id, packed_row_size(cols, at), at, count, cols.data());
    if (!rds) return failed();
    rds->next = qps->rds_list;
    qps->rds_list = rds;
    for (int32_t i = 0; i < count; ++i) out[i] = {&rds->cols[i], values ? values[i] : nullptr, static_cast<int16_t>(i), nullptr, -1};
    if (rds_client_float_format() != 2 && rds_note_float_cols(rds) != 0) return nullptr;
    return rds;
}
