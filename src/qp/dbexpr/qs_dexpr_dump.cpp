// The dump of a database expression: its tables, the conditions the
// database evaluates, the out-columns, and ordering, grouping and HAVING
// when it has them.
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"

namespace {

// A reference without a dictionary column is named by qp_colref_name, and an empty or missing name
// prints as "*". The table name is cut at eight characters.
void colref_line(const QpColRef* r, int depth) {
    const char* col = r->column ? r->column->name : qp_colref_name(r);
    qp_trace(depth, "%.8s(%s).%s\n", r->table ? r->table->name : "", r->table ? r->table->alias : "",
             col && col[0] ? col : "*");
}

}  // namespace

void qp_dump_db_expr(const QpDbSrch* srch, int depth) {
    qp_trace(depth, "DbExpr:\n");
    const db_expr* e = srch ? srch->expr : nullptr;
    if (!e) return;
    const qdb_query_node& q = e->query;
    qp_trace(depth + 1, "Tables:\n");
    // The walk ends at nr_tables or at the first NULL entry, whichever comes first.
    for (int i = 0; q.tables && i < q.nr_tables && q.tables[i]; ++i) qp_dump_table(depth + 2, q.tables[i]);
    qp_trace(depth + 1, "Expression:\n");
    if (q.where) qp_dump_tree(q.where, nullptr, 0, depth + 2);
    qp_trace(depth + 1, "OutCols:\n");
    for (int i = 0; i < q.nr_out; ++i)
        if (q.out_cols[i]) colref_line(q.out_cols[i], depth + 2);
    if (q.nr_order > 0 && q.order_pos) {
        qp_trace(depth + 1, "OrderBy:\n");
        char line[1024] = "";
        size_t at = 0;
        // order_pos holds pairs, a position and a descending flag: {2, 0, 1, 1} prints " 2(A)
        // 1(D)". The longest piece is 15 characters, so a margin of 16 keeps each one whole and
        // the rest of a very long list is left out.
        for (int i = 0; i < q.nr_order && at + 16 < sizeof line; ++i)
            at += static_cast<size_t>(snprintf(line + at, sizeof line - at, " %d(%c)", q.order_pos[2 * i],
                                               q.order_pos[2 * i + 1] ? 'D' : 'A'));
        qp_trace(depth + 2, "%s\n", line);
    }
    if (q.nr_group > 0 && q.group_pos) {
        qp_trace(depth + 1, "GroupBy:\n");
        char line[1024] = "";
        size_t at = 0;
        // The margin is smaller than for OrderBy because a piece is just a blank and a position,
        // without the direction.
        for (int i = 0; i < q.nr_group && at + 8 < sizeof line; ++i)
            at += static_cast<size_t>(snprintf(line + at, sizeof line - at, " %d", q.group_pos[i]));
        qp_trace(depth + 2, "%s\n", line);
    }
    if (q.having) {
        qp_trace(depth + 1, "Having:\n");
        qp_dump_tree(q.having, nullptr, 0, depth + 2);
    }
}
