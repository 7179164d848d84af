// The fill check (operator 18 over a QpsFillChk operand): whether the
// values that join a table by its reference are all present. A NULL value
// gives mode 7 and the table's row cleared, otherwise mode 3 and the row
// read; the leaf itself always holds, the expression's fetch acts on it.
#include <cstddef>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/detail_error.h"
#include "qp/qp_pending.h"
#include "qp/qs_state.h"
#include "qp/search/qs_srch.h"

namespace {

enum { PARTS_MAX = 64 };

int bad(int kind, int line) {
    dbs_internal_error(__FILE__, line, DBS_ILLEGAL, 1, DBS_ARG_INT, kind);
    qs_set_errno(215);
    return -1;
}

// The dictionary column a checked value is typed by, or NULL.
const dbs_column* column_of(const QPoperand* v) {
    if (v->kind == QP_COLREF) return v->value.colref ? v->value.colref->column : nullptr;
    if (v->kind == QP_BINDVAR && v->value.bind && (v->value.bind->bind_flags & QB_COLUMN) && v->value.bind->column)
        return v->value.bind->column->column;
    return nullptr;
}

}  // namespace

int qp_eval_fill_check(QpExpr* e) {
    auto* f = e && e->left && e->left->kind == QP_FILL_CHK ? static_cast<QpFillCheck*>(e->left->value.p) : nullptr;
    if (!f || !f->table || !f->values) return bad(e && e->left ? e->left->kind : 0, __LINE__);
    QPoperand* parts[PARTS_MAX];
    int n = 0;
    QPoperand* v = f->values;
    if (v->kind == QP_OPERAND_LIST || v->kind == QP_COMB_ONE_TABLE || v->kind == QP_INDEX_COL) {
        QPoperand** list = v->kind == QP_INDEX_COL ? qp_cost_record_cols(v) : v->value.list;
        for (QPoperand** p = list; p && *p; ++p) {
            if (n == PARTS_MAX) return bad(v->kind, __LINE__);
            parts[n++] = *p;
        }
    } else {
        parts[n++] = v;
    }
    bool null = false;
    std::vector<char> key;
    for (int i = 0; i < n && !null; ++i) {
        const dbs_column* c = column_of(parts[i]);
        if (!c) return bad(parts[i]->kind, __LINE__);
        key.assign(static_cast<size_t>(dbs_column_total_size(c)) + 1, 0);
        char* at = key.data();
        const int r = build_key(parts[i], c, &at);
        if (r < 0) return -1;
        null = r == 1;
    }
    f->mode = null ? 7 : 3;
    f->table->row_state = null ? 4 : 2;
    return 0;
}
