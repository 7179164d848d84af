// A view's evaluation by kind: streaming rows, the fill of subquery views
// (single value, IN set, EXISTS) and materialising views, and the
// completion of a grouped view (COUNT over no rows gives one 0 row).
#include <cstring>

#include "qp/qp_eval.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_types.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/view/qp_view.h"
#include "qp/view/qp_view_int.h"

// Evaluates a view according to its kind. qp_eval_view hands a streaming view to next_row, which
// drives the walk row by row; for the other kinds fill runs the walk and leaves the result in a
// bind, a set or the view's RDS. A materialising view then delivers its stored rows one per call.
// Grouped rows are completed by qp_view_finish_groups after the last one is stored, with averages
// first, then HAVING, then sorting. The view's state ties the calls together: RUNNING means
// started or filled, DONE means exhausted, and another state makes the next call start over.
int qp_binding_to_col(const QpBinding* b, const RDS_COL* col, char* out, uint8_t* state);

namespace {

// The next complete row of the walk: 0 a row, 1 the end, -1 error.
int next_row(QpView* v) {
    if (v->state != QVS_RUNNING) {
        qp_view_clear_stack(v);
        v->state = QVS_RUNNING;
        // A start can already yield a complete row (1), which is passed on as it is. Otherwise the
        // walk begins with mode 0, and later calls use mode 1 to go on behind the row delivered
        // last.
        int d = qp_view_start_walk(v);
        if (d < 0) return -1;
        if (d == 1) return 0;
        return qp_view_walk(v, 0);
    }
    return qp_view_walk(v, 1);
}

const QpBinding* first_binding(const QpView* v) {
    if (v->nr_out > 0 && v->out_cols[0].ref) return static_cast<const QpBinding*>(v->out_cols[0].ref->eval[0]);
    if (v->ext_binds.count > 0) return &v->ext_binds.binds[0];
    return nullptr;
}

QpBind* bind_of(QpView* v) {
    if (!v->operand || v->operand->kind != QP_BINDVAR || !v->operand->value.bind) {
        qs_error("Subquery without a value operand");
        return nullptr;
    }
    return v->operand->value.bind;
}

QPoperand* null_operand() {
    auto* o = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    if (o) o->kind = QP_NULL_VALUE;
    return o;
}

// The binding's value as a new operand of the query's pool.
QPoperand* value_of(const QpBinding* b) {
    if (!b || b->state != QV_VALUE) return null_operand();
    auto* o = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    if (!o) return nullptr;
    QpValueCell cell{nullptr, 0, nullptr, nullptr};
    if (zdbcol_to_iqcol(rdstype_to_dbstype(b->type), &cell, b->width, o, b->value) != 0) return nullptr;
    return o;
}

// The first row of the view's RDS as the value.
QPoperand* value_of_rds_row(QpView* v) {
    RDS* r = v->rds;
    char* row = static_cast<char*>(qp_alloc(r->len + 1));
    if (!row) return nullptr;
    rds_rewind(r);
    if (rds_fetch(r, row) != 0) return null_operand();
    if (!(r->cols[0].state & RDS_VALUE)) return null_operand();
    auto* o = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    if (!o) return nullptr;
    QpValueCell cell{nullptr, 0, nullptr, nullptr};
    if (zdbcol_to_iqcol(rdstype_to_dbstype(r->cols[0].type), &cell, r->cols[0].width, o, row + r->cols[0].offset) != 0)
        return nullptr;
    return o;
}

RDS* set_of(QpView* v) {
    if (v->operand && (v->operand->kind == QP_SET || v->operand->kind == QP_FIX_SET)) return v->operand->value.set;
    qs_error("Subquery set operand of kind %d", v->operand ? v->operand->kind : 0);
    qs_set_errno(215);
    return nullptr;
}

// The view's first column added to the set (a NULL is no member of an
// ordinary set).
int add_to_set(RDS* set, const QpBinding* b) {
    if (!b) return -1;
    char* row = static_cast<char*>(qp_alloc(set->len + 1));
    if (!row) return -1;
    uint8_t state = 0;
    qp_binding_to_col(b, &set->cols[0], row + set->cols[0].offset, &state);
    // A bitmap set can record the NULL state, so it takes the member; in other sets the value is
    // passed over, which still counts as success.
    if (state != RDS_VALUE && !(set->flags & RDS_BITMAP)) return 0;
    set->cols[0].state = state;
    return rds_add_distinct(set, row) < 0 ? -1 : 0;
}

int store(QpView* v) {
    char* row = v->row_buf ? v->row_buf : static_cast<char*>(qp_alloc(v->rds->len + 1));
    if (!row) return -1;
    qp_view_store_row(v, v->rds, row);
    int r;
    // Grouping comes before sorting: a view with both flags folds its rows into groups here, and
    // qp_view_finish_groups sorts the finished groups.
    if (v->flags & QV_GROUPED) r = rds_add_grouped(v->rds, row);
    else if (v->flags & QV_SORTED) r = rds_add_sorted(row, v->rds);
    else r = rds_append(v->rds, row);
    return r < 0 ? -1 : 0;
}

// Fills a subquery or materialising view: 0 a result, 1 none, -1 error.
int fill(QpView* v) {
    const int kind = qp_view_kind(v);
    RDS* set = nullptr;
    if (kind == QV_IN_SET) {
        if (!(set = set_of(v))) return -1;
        if (set->tot_entry > 0) rds_clear(set, 1);
    }
    if (v->rds && v->rds->tot_entry > 0) rds_clear(v->rds, 1);
    QpBind* bind = nullptr;
    if (kind == QV_SINGLE || kind == QV_EXISTS) {
        if (!(bind = bind_of(v))) return -1;
        bind->value = nullptr;
    }
    if (kind == QV_EXISTS) {
        QPoperand* flag = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
        if (!flag) return -1;
        flag->kind = QP_LONG;
        // The flag starts at 0 and is set to 1 by the first row, which also ends the loop, since
        // no further row can change the answer.
        flag->value.l = 0;
        bind->value = flag;
    }
    const bool grouped = (v->flags & QV_GROUPED) && v->rds;
    int rows = 0;
    v->state = QVS_RESET;
    for (;;) {
        int r = next_row(v);
        if (r < 0) return -1;
        if (r == 1) break;
        ++rows;
        if (kind == QV_SINGLE) {
            if (grouped) {
                if (store(v) < 0) return -1;
                // The rows are folded into groups, so any number of them is accepted while they
                // form one group; the second group is the error.
                if (v->rds->tot_entry > 1) {
                    qs_error("Subquery should return just 1 result");
                    return -1;
                }
                continue;
            }
            if (rows > 1) {
                qs_error("Subquery should return just 1 result");
                return -1;
            }
            if (!(bind->value = v->rds ? value_of_rds_row(v) : value_of(first_binding(v)))) return -1;
        } else if (kind == QV_IN_SET) {
            if (grouped) {
                if (store(v) < 0) return -1;
            } else if (add_to_set(set, first_binding(v)) < 0) {
                return -1;
            }
        } else if (kind == QV_EXISTS) {
            bind->value->value.l = 1;
            break;
        } else {
            if (store(v) < 0) return -1;
            // A sorted view sees every row before the first is delivered.
            if (v->row_limit && rows >= v->row_limit && !(v->flags & QV_SORTED)) break;
        }
    }
    if (v->rds) rds_rewind(v->rds);
    // From here the view counts as filled, and qp_eval_view does not run fill again until the
    // state is reset.
    v->state = QVS_RUNNING;
    switch (kind) {
    case QV_SINGLE:
        if (grouped) {
            if (qp_view_finish_groups(v) < 0) return -1;
            // HAVING may have rejected the group; result 1 makes qp_eval_view store a NULL.
            if (v->rds->tot_entry == 0) return 1;
            return (bind->value = value_of_rds_row(v)) ? 0 : -1;
        }
        return rows ? 0 : 1;
    case QV_EXISTS: return 0;
    case QV_IN_SET:
        if (grouped) {
            if (qp_view_finish_groups(v) < 0) return -1;
            // Every group's first column goes into the set.
            char* row = static_cast<char*>(qp_alloc(v->rds->len + 1));
            if (!row) return -1;
            rds_rewind(v->rds);
            while (rds_fetch(v->rds, row) == 0) {
                // The temporary binding points into the fetched group row, so add_to_set can treat
                // a group like a row of the walk, NULL test included.
                QpBinding b{};
                b.value = row + v->rds->cols[0].offset;
                b.width = static_cast<int16_t>(v->rds->cols[0].width);
                b.type = static_cast<int16_t>(v->rds->cols[0].type);
                b.state = (v->rds->cols[0].state & RDS_VALUE) ? QV_VALUE : QV_NULL;
                if (add_to_set(set, &b) < 0) return -1;
            }
        }
        rds_rewind(set);
        return set->tot_entry > 0 ? 0 : 1;
    default:
        if (grouped && qp_view_finish_groups(v) < 0) return -1;
        return 0;
    }
}

}  // namespace

int qp_eval_view(QpView* v) {
    if (!v) {  // a block the optimizer has not completed
        qp_illegal("qp_view", __LINE__);
        qs_set_errno(215);
        return -1;
    }
    if (v->state == QVS_DONE) return 1;
    const int kind = qp_view_kind(v);
    if (kind == QV_STREAM) {
        if (v->row_limit) {
            if (v->row_count >= v->row_limit) {
                v->state = QVS_DONE;
                return 1;
            }
            // The row is counted before it is read, and the count is taken back if the walk has
            // ended. With a limit of 1, the first call delivers and the second finds 1 >= 1 and
            // stops without touching the walk.
            ++v->row_count;
        }
        int r = next_row(v);
        if (r == 1 && v->row_limit) --v->row_count;
        return r;
    }
    if (kind < static_cast<int>(QV_SINGLE) || kind > static_cast<int>(QV_MATERIAL)) {
        qs_error("View of kind %d", kind);
        qs_set_errno(215);
        return -1;
    }
    int filled = 0;
    // EXISTS answers once per round: the first call gives 0 with the flag in the bind, the next
    // gives 1 and resets, and a third evaluates anew. The walk may have been broken off at its
    // first row, so its stack has to be cleared.
    if (v->state == QVS_RUNNING && kind == QV_EXISTS) {
        qp_view_clear_stack(v);
        v->state = QVS_RESET;
        return 1;
    }
    if (v->state != QVS_RUNNING || kind == QV_MATERIAL) {
        if (v->state != QVS_RUNNING) {
            filled = fill(v);
            if (filled < 0) return -1;
        }
    }
    switch (kind) {
    case QV_SINGLE:
        // A single-value subquery over no rows is NULL, not a failure, so the bind gets a NULL
        // operand and the result is 0.
        if (filled == 1) {
            QpBind* b = bind_of(v);
            if (!b || !(b->value = null_operand())) return -1;
        }
        return 0;
    case QV_IN_SET: return filled;
    case QV_EXISTS: return 0;
    default:
        // The limit counts delivered rows here: a sorted view with limit 10 over 50 rows stores
        // all 50, delivers the first 10 and answers the eleventh call with 1.
        if (v->row_limit) {
            if (v->row_count >= v->row_limit) {
                v->state = QVS_DONE;
                return 1;
            }
            ++v->row_count;
        }
        if (!v->row_buf && !(v->row_buf = static_cast<char*>(qp_alloc(v->rds->len + 1)))) return -1;
        if (rds_fetch(v->rds, v->row_buf) != 0) {
            v->state = QVS_DONE;
            return 1;
        }
        return 0;
    }
}

namespace {

// The bindings HAVING reads take the group row in v->row_buf: an
// aggregate's own binding its state, a grouping column's binding (the
// table view's, whose rows are all read) the group's value.
void bind_group_row(QpView* v) {
    RDS* r = v->rds;
    for (int k = 0; k < v->nr_out && k < r->nr_cols; ++k) {
        const QpOutCol& o = v->out_cols[k];
        auto* b = o.ref ? static_cast<QpBinding*>(o.ref->eval[0]) : nullptr;
        if (!b || !b->value) continue;
        const RDS_COL& c = r->cols[k];
        const bool value = (c.state & RDS_STATE_MASK) == RDS_VALUE;
        if (!o.func) {
            const int n = c.width * (c.dept > 0 ? c.dept : 1);
            memcpy(b->value, v->row_buf + c.offset, static_cast<size_t>(n < b->width ? n : b->width));
        }
        b->state = value ? QV_VALUE : QV_NULL;
    }
}

// HAVING on every group: a group it rejects leaves the index. 0 or -1.
int apply_having(QpView* v) {
    RDS* r = v->rds;
    if (!v->row_buf && !(v->row_buf = static_cast<char*>(qp_alloc(r->len + 1)))) return -1;
    // a rejected group leaves the index, not the store: the row numbers
    // stay below the count of rows stored before
    const int32_t stored = r->tot_entry + r->pending;
    // Going down from the last position, a deletion cannot shift the entries still to come: after
    // 2 is dropped, 1 and 0 stand where they were.
    for (int32_t pos = r->tot_entry - 1; pos >= 0; --pos) {
        const int32_t nr = rds_idx_at(r, pos);
        if (nr < 0 || nr >= stored) {
            qs_error("InsIdx too large (rds->tot_entry %d ins_idx %d)\n", r->tot_entry, nr);
            return -1;
        }
        if (rds_get_row(r, nr, v->row_buf) != 0) return -1;
        // HAVING reads through the bindings and not from row_buf, so they must take this group
        // before the conditions are evaluated.
        bind_group_row(v);
        int h = qp_eval_cond_list(v->having);
        if (h < 0) return -1;
        if (h == 0) continue;
        // The comma expression clears an RDS without an index and then yields false, so that this
        // branch is not taken for a failure.
        if (r->idx ? rds_delete_at(r, pos) != 0 : (rds_clear(r, 1), false)) return -1;
    }
    rds_rewind(r);
    return 0;
}

}  // namespace

int qp_complete_averages(RDS* rds, const int16_t* avg_cols, const int16_t* count_cols, char* row) {
    for (int i = 0; avg_cols[i] >= 0; ++i) {
        const RDS_COL& col = rds->cols[avg_cols[i]];
        if (!(col.state & RDS_VALUE)) continue;
        const int64_t n = rds_get_long(&rds->cols[count_cols[i]], row);
        if (n <= 0) continue;
        switch (col.type) {
        // Integer columns get an integer quotient, cut towards zero: a sum of 7 over 2 values
        // gives 3, where a double column gives 3.5.
        case RDS_CHR: case RDS_SHT: case RDS_LNG: rds_put_long(&col, row, rds_get_long(&col, row) / n); break;
        case RDS_FLT: case RDS_DBL: rds_put_double(&col, row, rds_get_double(&col, row) / static_cast<double>(n)); break;
        default:
            qs_error_output("Illegal type %d for AVG\n", col.type);
            return -1;
        }
    }
    return 0;
}

namespace {

// The RDS column of the count of an average's values: the COUNT of its
// column (a NULL or a missing row is no value), else the first COUNT.
int count_of_average(const QpView* v, const QpColRef* avg, int first_count) {
    // AVG ignores NULLs, so its divisor is the count of the same column. With COUNT(b), COUNT(a)
    // and AVG(a), the second column is chosen though COUNT(b) comes first.
    for (int k = 0; avg && avg->column && k < v->nr_out; ++k) {
        const QpColRef* c = v->out_cols[k].ref;
        if (c && (c->usage & 0x1c0) == 0x140 && c->table == avg->table && c->column == avg->column) return v->out_cols[k].rds_col;
    }
    return first_count;
}

// Every group row gets its averages from the sums and the counts. 0 or -1.
int finish_averages(QpView* v) {
    // Must run once per fill, as each average replaces its sum in the stored row and a second pass
    // would divide it again.
    RDS* r = v->rds;
    int first_count = -1;
    for (int i = 0; i < r->group->nr_funcs; ++i)
        if (r->group->funcs[i].func == RDS_FN_COUNT && first_count < 0) first_count = r->group->funcs[i].col;
    int16_t avg[64], count[64];
    int n = 0;
    for (int i = 0; i < r->group->nr_funcs; ++i) {
        const RDS_FUNC& f = r->group->funcs[i];
        // Collecting stops at 63 so that the 64th slot is left for the -1 that ends the list.
        if ((f.func != RDS_FN_AVG_LONG && f.func != RDS_FN_AVG_DBL) || n >= 63) continue;
        const QpColRef* ref = nullptr;
        for (int k = 0; k < v->nr_out; ++k)
            if (v->out_cols[k].rds_col == f.col) ref = v->out_cols[k].ref;
        const int c = count_of_average(v, ref, first_count);
        if (c < 0) continue;
        avg[n] = static_cast<int16_t>(f.col);
        count[n++] = static_cast<int16_t>(c);
    }
    avg[n] = -1;
    if (n == 0) return 0;
    char* row = static_cast<char*>(qp_alloc(r->len + 1));
    if (!row) return -1;
    const int32_t rows = r->tot_entry;
    for (int32_t pos = 0; pos < rows; ++pos) {
        // With an index, pos is a place in the order and nr the number of the stored row; without
        // one the two are the same.
        const int32_t nr = r->idx ? rds_idx_at(r, pos) : pos;
        if (nr == RDS_DELETED) continue;
        if (rds_get_row(r, nr, row) != 0) return -1;
        if (qp_complete_averages(r, avg, count, row) != 0) return -1;
        // The row goes back under its own number, so the index entries need no change here.
        if (rds_put_row_with_states(row, r, nr, (r->flags & RDS_BITMAP) ? r->work_buf : nullptr) != 0) return -1;
    }
    rds_rewind(r);
    return 0;
}

}  // namespace

int qp_view_finish_groups(QpView* v) {
    RDS* r = v->rds;
    if (!r || !r->group) return 0;
    const bool no_input = r->tot_entry == 0;
    if (r->tot_entry > 0 && finish_averages(v) != 0) return -1;
    if (r->tot_entry > 0 && v->having && apply_having(v) != 0) return -1;
    // Sorted only now, because the averages have changed stored values and rejected groups need no
    // sorting.
    if ((v->flags & QV_SORTED) && r->tot_entry > 1) rds_sort_index(r);
    // Set functions without grouping columns over no rows give one row:
    // COUNT 0, the others NULL. HAVING judges it like any group (not when
    // HAVING rejected every group there was).
    if (no_input && r->group->nr_funcs > 0 && r->nr_cols == r->group->nr_funcs) {
        // Reached when each column is a set function: COUNT and MAX make 2 columns and 2 functions
        // and give one row, 0 and NULL, while an added grouping column makes 3 against 2 and gives
        // none.
        char* row = static_cast<char*>(qp_alloc(r->len + 1));
        if (!row) return -1;
        // The zeroed bytes already are the 0 of a COUNT, so only its state has to be set to a
        // value below.
        memset(row, 0, static_cast<size_t>(r->len));
        for (int i = 0; i < r->nr_cols; ++i) r->cols[i].state = RDS_NULL;
        for (int i = 0; i < r->group->nr_funcs; ++i)
            if (r->group->funcs[i].func == RDS_FN_COUNT) r->cols[r->group->funcs[i].col].state = RDS_VALUE;
        if ((r->flags & RDS_SORTED) ? rds_add_sorted(row, r) < 0 : rds_append(r, row) < 0) return -1;
        rds_rewind(r);
        if (v->having && apply_having(v) != 0) return -1;
    }
    return 0;
}
