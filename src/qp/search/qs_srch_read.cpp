// Reading a search operator: the read command from the key parts' states,
// the row read through the table's cursor, the range check of a returned
// row, the reference fallback, and the operator's evaluation as a leaf.
#include <cassert>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/session/dbs_session_ops.h"
#include "platform/log/log.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_state.h"
#include "qp/search/qs_cursor.h"
#include "qp/search/qs_srch_int.h"

namespace {

// Produces the rows of a search operator, one per call. qs_srch_eval first builds the keys and
// sets up row buffer, cursor and index order; read_one then loops until a row qualifies.
// read_command turns the part states into a cursor command and writes key values into the row
// buffer, dbs_exec_row reads a row into that same buffer, and chk_valid_row compares it with the
// bounds and sets the part states for the next command. The buffer is thus both search key and
// result, so its key columns must stay untouched between two reads.
bool ascending(const SrchOper* op) { return (op->flags & SO_ASCENDING) != 0; }

// The start and end bounds of a part in the reading direction.
SrchBound* start_bound(const SrchOper* op, const SrchPart* p) { return ascending(op) ? p->min : p->max; }
SrchBound* end_bound(const SrchOper* op, const SrchPart* p) { return ascending(op) ? p->max : p->min; }
// A descending read starts at the upper bound, so the flag to test swaps with the direction just
// as the bound does.
bool start_exclusive(const SrchOper* op, const SrchPart* p) {
    return !(p->part_flags & (ascending(op) ? SP_LOWER_INCL : SP_UPPER_INCL));
}
bool end_exclusive(const SrchOper* op, const SrchPart* p) {
    return !(p->part_flags & (ascending(op) ? SP_UPPER_INCL : SP_LOWER_INCL));
}
const char* start_key(const SrchOper* op, int part) {
    return (ascending(op) ? op->lower_key : op->upper_key) + qs_part_offset(op, part);
}
const char* end_key(const SrchOper* op, int part) {
    return (ascending(op) ? op->upper_key : op->lower_key) + qs_part_offset(op, part);
}
char* row_at(const SrchOper* op, const dbs_column* c) { return op->table->row_buf + c->offset; }

int phys_compnr(const QPS_TABLE* t) { return t->dd ? t->dd->phys_compnr : qps_current ? qps_current->compnr : 0; }

// Writes the components after a combined-column bound into the parts after
// `part`; the number of parts written.
int write_components(SrchOper* op, int part, const SrchBound* b, int* result) {
    int n = 0;
    // A bound on part 0 with two further components fills parts 1 and 2; surplus components are
    // dropped once the parts run out.
    for (const SrchBound* c = b->next_comp; c && part + 1 + n < op->nr_parts; c = c->next_comp, ++n) {
        const dbs_column* col = op->parts[part + 1 + n].column;
        char* at = row_at(op, col);
        int r = build_key(c->value, col, &at);
        // read_command turns -1 into an error and 1 into the end of the rows.
        if (r != 0) {
            *result = r < 0 ? -1 : 1;
            return n;
        }
    }
    return n;
}

// The next read command, 0 when no more rows can come, -1 on error.
int read_command(SrchOper* op) {
    const bool asc = ascending(op);
    if (op->mode == SM_SCAN) {
        // Clearing the flag makes the first command position the cursor and the later ones step on
        // from there.
        if (op->flags & SO_SCAN_START) {
            op->flags &= static_cast<uint16_t>(~SO_SCAN_START);
            return asc ? R_FIRST : R_LAST;
        }
        return asc ? R_NEXT : R_PREV;
    }
    // The first part leaves SP_POSITION once a row was checked or a reference delivered, so a
    // one-row search is not read twice.
    if (op->parts[0].part_state != SP_POSITION && (op->flags & SO_ONE_ROW)) {
        if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Only one result expected\n");
        return 0;
    }
    bool positioned = false, bounded = false, exclusive = false, all_at_end = true;
    for (int i = 0; i < op->nr_parts; ++i) {
        SrchPart* p = &op->parts[i];
        char* at = row_at(op, p->column);
        if (p->part_state == SP_POSITION) {
            positioned = true;
            const SrchBound* b = start_bound(op, p);
            // Behind an exclusive bound the key must lie after the rows that share the prefix.
            // Ascending, a > 5 on parts (a, b) gives a = 5 with b at its limit, and R_GREAT then
            // skips the rows with a = 5.
            if (exclusive) {
                qs_type_limit(p->column, asc ? 1 : 0, at);
            } else if (b) {
                memcpy(at, start_key(op, i), static_cast<size_t>(dbs_column_total_size(p->column)));
                bounded = true;
                if (start_exclusive(op, p)) exclusive = true;
                if (b->next_comp) {
                    int r = 0;
                    int n = write_components(op, i, b, &r);
                    if (r < 0) return -1;
                    if (r > 0) return 0;
                    // The parts filled from the components are done; visiting them here would
                    // overwrite their values.
                    i += n;
                }
            } else {
                qs_type_limit(p->column, asc ? 0 : 1, at);
            }
        } else if (p->part_state == SP_PAST_END) {
            // With the first part past its end, or the parts before this one standing at theirs,
            // no later prefix can qualify.
            if (i == 0 || all_at_end) {
                if (qp_tracing(QPT_ERRORS)) qp_trace(0, "No more rows expected (MAX)\n");
                return 0;
            }
            // Skips to the next prefix. With a in 1..3 and b in 10..20, row (1, 25) leaves a = 1
            // in the buffer, sets b to its limit and reads with R_GREAT, which lands on a = 2 or
            // higher.
            qs_type_limit(p->column, asc ? 1 : 0, at);
            positioned = bounded = exclusive = true;
        }
        if (p->part_state != SP_AT_END) all_at_end = false;
    }
    if (op->flags & SO_ONE_ROW) return R_EQUAL;
    if (bounded) return exclusive ? (asc ? R_GREAT : R_LESS) : (asc ? R_GTEQ : R_EQLE);
    // No key column was set anew, so the cursor steps on from the row it stands on.
    if (!positioned) return asc ? R_NEXT : R_PREV;
    return asc ? R_FIRST : R_LAST;
}

void set_states(SrchOper* op, int from, uint8_t state) {
    for (int i = from; i < op->nr_parts; ++i) op->parts[i].part_state = state;
}

// The row's key columns from part i on against a bound and its components
// (the components built into scratch): < 0, 0, > 0 in key order.
int compare_part(SrchOper* op, int i, const char* key, const SrchBound* b, int* used) {
    const SrchPart* p = &op->parts[i];
    dbs_column* col = p->column;
    int c = _compare_cols(row_at(op, col), key, &col, 1);
    *used = 1;
    for (const SrchBound* comp = b ? b->next_comp : nullptr; c == 0 && comp && i + *used < op->nr_parts;
         comp = comp->next_comp) {
        dbs_column* next = op->parts[i + *used].column;
        char buf[256];
        char* at = buf;
        // A component too wide for the scratch buffer, or one that cannot be built, ends the
        // comparison with the parts counted as equal so far.
        if (dbs_column_total_size(next) > static_cast<int>(sizeof buf) || build_key(comp->value, next, &at) != 0)
            break;
        c = _compare_cols(row_at(op, next), buf, &next, 1);
        ++*used;
    }
    // The sign flips for descending reads, so a negative result means "before" in reading order
    // for the callers.
    return ascending(op) ? c : -c;
}

int wrong_row(SrchOper* op) {
    QPS_TABLE* t = op->table;
    if (dbs_log_active != 0) {
        qp_trace(0, "!!! Wrong row returned (error %d)\n", 305);
        qp_trace(0, "Search oper:\n");
        qp_dump_srch_oper(op, 1);
        qp_trace(0, "Key values of retrieved row:\n");
        for (int i = 0; i < op->nr_parts; ++i) qp_trace(1, "Col : %8s, Value:\n", op->parts[i].column->name);
    }
    qs_set_errno(305);
    qs_error("Wrong row returned for table %.8s%03d", t->name, phys_compnr(t));
    log_mesg(__FILE__, __LINE__, "chk_valid_row", 0, "Wrong row returned for table %.8s%03d", t->name, phys_compnr(t));
    return -1;
}

}  // namespace

// Returns 1 for a row in range, -1 for a misplaced row, and 0 for a row to skip. On 0 the parts
// from the failing one on hold the state from which read_command computes the jump.
int chk_valid_row(SrchOper* op) {
    bool after_start = false;
    for (int i = 0; i < op->nr_parts; ++i) {
        SrchPart* p = &op->parts[i];
        p->part_state = SP_INSIDE;
        if (const SrchBound* b = start_bound(op, p)) {
            int used = 1;
            int c = compare_part(op, i, start_key(op, i), b, &used);
            // The earlier parts all equal their start here, so the row lies before the position
            // that was asked for.
            if (c < 0 && !after_start) return wrong_row(op);
            // With a in 1..3 and b in 10..20, row (2, 5) keeps a = 2 and positions b again, so the
            // next read starts at (2, 10).
            if (c < 0 || (c == 0 && start_exclusive(op, p))) {
                set_states(op, i, SP_POSITION);
                return 0;
            }
            if (c > 0) after_start = true;
        } else {
            after_start = true;  // an open start: any value may follow
        }
        if (const SrchBound* b = end_bound(op, p)) {
            int used = 1;
            int c = compare_part(op, i, end_key(op, i), b, &used);
            if (c > 0 || (c == 0 && end_exclusive(op, p))) {
                set_states(op, i, SP_PAST_END);
                for (int j = 0; j < i; ++j)
                    if (op->parts[j].part_state == SP_AT_END) op->parts[j].part_state = SP_PAST_END;
                return 0;
            }
            if (c == 0) p->part_state = SP_AT_END;
        }
    }
    return 1;
}

// A part is empty when its bytes in the lower key are all zero; in string types blanks count as
// empty too. An integer 0 is therefore empty.
int qs_key_has_empty_part(const SrchOper* op) {
    for (int i = 0; i < op->nr_parts; ++i) {
        const dbs_column* c = op->parts[i].column;
        const char* v = op->lower_key + qs_part_offset(op, i);
        const int n = dbs_column_total_size(c);
        bool empty = true;
        const bool text = c->type == DBS_T_STRING || c->type == DBS_T_TSTRING;
        for (int k = 0; k < n && empty; ++k) empty = v[k] == 0 || (text && v[k] == ' ');
        if (empty) return 1;
    }
    return 0;
}

namespace {

// Relies on the reference modes being numbered from SM_REF_SETUNREF upwards.
bool ref_fallback(const SrchOper* op) {
    return op->mode >= SM_REF_SETUNREF && !(op->flags & SO_REF_MORE);
}

// Marking the first part past its end makes the next call find no more rows, so the reference is
// answered once.
void deliver_reference(SrchOper* op, uint8_t row_state) {
    op->table->row_state = row_state;
    op->parts[0].part_state = SP_PAST_END;
}

// One result: 0 a row, 1 no more rows, -1 error.
int read_one(SrchOper* op) {
    QPS_TABLE* t = op->table;
    // Taken before the loop, because chk_valid_row overwrites the part states and the fallback
    // below still needs to know whether this was the first read.
    const bool fresh = op->mode != SM_SCAN && op->parts[0].part_state == SP_POSITION;
    if (ref_fallback(op) && fresh &&
        ((op->flags & SO_REF_NULL) || (op->mode == SM_REF_CLRUNREF && qs_key_has_empty_part(op)))) {
        deliver_reference(op, op->mode == SM_REF_SETUNREF ? 3 : 4);
        return 0;
    }
    const int32_t length = t->dd ? t->dd->row_len : 0;
    for (;;) {
        // Tested before every read, so a long run of skipped rows can time out as well.
        if (qps_current && qps_current->deadline && static_cast<int64_t>(time(nullptr)) >= qps_current->deadline) {
            qs_set_errno(313);
            qs_error("Query time out error");
            return -1;
        }
        int cmd = read_command(op);
        if (cmd < 0) return -1;
        if (cmd == 0) break;
        int32_t err = 0;
        // A table without access behaves like an empty one: 111 ends the loop without touching the
        // cursor.
        if (t->tflags & QT_NO_ACCESS) err = 111;
        else if (dbs_exec_row(t->cursor, cmd, t->row_buf, length) != 0) err = dbs_errno ? dbs_errno : 110;
        if (err == 110 || err == 111) break;
        // The part states are unchanged, so a keyed search computes the same command again.
        if (err == 208) continue;
        if (err) {
            qs_set_errno(err);
            qs_error("Read row error %d on %.8s%03d\n", int(err), t->name, phys_compnr(t));
            return -1;
        }
        if (op->mode != SM_SCAN) {
            int c = chk_valid_row(op);
            if (c < 0) return -1;
            if (c == 0) continue;
        }
        if ((t->tflags & QT_ONCE_PER_KEY) && qs_key_seen(t)) continue;
        t->row_state = 2;
        return 0;
    }
    // A reference that found no row answers once with the row unreferenced
    // or cleared.
    if (ref_fallback(op) && fresh) {
        // SM_REF_CLRUNREF gives state 3 here, for a key that found nothing, but state 4 above, for
        // an empty or null key.
        deliver_reference(op, op->mode == SM_REF_CLEAR ? 4 : 3);
        return 0;
    }
    return 1;
}


// The permission conditions follow the table's company numbers. 0 or -1.
int perm_for_compnrs(QPS_TABLE* t) {
    QPoperand* r = t->perm_expr->right;
    auto* rec = r && r->kind == QP_PERM_CHECK ? static_cast<QpPermRecord*>(r->value.p) : nullptr;
    if (!rec || !t->dd) return 0;
    // The conditions are adapted again just when one of the two company numbers differs from the
    // recorded ones.
    if (rec->pcompnr == t->dd->phys_compnr && rec->lcompnr == t->dd->compnr) return 0;
    rec->pcompnr = t->dd->phys_compnr;
    rec->lcompnr = t->dd->compnr;
    if (qs_perm_compnrs(t) != 0) return -1;
    if (qp_tracing(QPT_TREE)) {
        qp_trace(0, "Added Permission Expression (pcompnr: %d, lcompnr: %d):\n", rec->pcompnr, rec->lcompnr);
        qp_dump_expr(1, t->perm_expr);
    }
    return 0;
}

int start(SrchOper* op) {
    QPS_TABLE* t = op->table;
    QpView* v = t->view;
    // A non-zero result goes back to the caller with the state still SS_START, so the next call
    // prepares again.
    int r = qs_srch_keys(op, v, v ? v->flags : 0);
    if (r != 0) return r;
    if (!t->row_buf) {
        t->row_buf = static_cast<char*>(qp_alloc((t->dd ? t->dd->row_len : 0) + 1));
        if (!t->row_buf) return -1;
    }
    if (!t->cursor) {
        char name[9];
        snprintf(name, sizeof name, "%.8s", t->name);
        int32_t id = 0;
        if (dbs_attach_cursor(qps_current ? qps_current->session : 0, &id, name, phys_compnr(t), 1) != 0) {
            qs_set_errno(dbs_errno);
            qs_error("Attach cursor error %d on %.8s%03d", int(dbs_errno), t->name, phys_compnr(t));
            return -1;
        }
        t->cursor = id;
        // No order is selected yet; 0 differs from the default index 1, so the test below sends
        // T_CHORD for a new cursor.
        t->cur_index = 0;
    }
    const int idx = op->index ? op->index->idx_no : 1;
    if (idx != t->cur_index) {
        int32_t arg = idx;
        if (dbs_table_action(&arg, t->cursor, T_CHORD) != 0) {
            qs_set_errno(dbs_errno);
            if (dbs_errno == 506) qs_error("Table %.8s%03d does not exist", t->name, phys_compnr(t));
            else qs_error("Change order (to idx %d) error %d on %.8s%03d", idx, int(dbs_errno), t->name, phys_compnr(t));
            return -1;
        }
        t->cur_index = static_cast<int16_t>(idx);
    }
    if (t->perm_expr && perm_for_compnrs(t) != 0) return -1;
    // Set last, so a failed preparation is repeated; a buffer or cursor already obtained is reused
    // then.
    op->state = SS_READING;
    return 0;
}

}  // namespace

// Returns 0 with a row, 1 at the end and -1 on error. At the end the state returns to SS_START and
// the cursor is detached, so a further call runs the search from the beginning.
int qs_srch_eval(void* srch) {
    SrchOper* op = static_cast<SrchOper*>(srch);
    assert(op && op->table);
    QPS_TABLE* t = op->table;
    if (op->state == SS_START) {
        int r = start(op);
        if (r != 0) return r;
    }
    int r = read_one(op);
    if (r == 0) {
        if (t->view) qp_view_copy_row(t->view);
        return 0;
    }
    if (r == 1) {
        op->state = SS_START;
        qs_detach_table(t);
    }
    return r;
}

// The cursor stays attached, so the restart rebuilds the keys but attaches nothing and changes the
// order only for another index.
void qp_srch_reset(void* srch) {
    SrchOper* op = static_cast<SrchOper*>(srch);
    op->state = SS_START;
}

void qp_table_set_unref(QPS_TABLE* table) {
    table->row_state = 3;
    if (table->view) qp_view_copy_row(table->view);
}

// Zeroing both fields allows repeated calls and makes start attach and select the order anew.
void qs_detach_table(QPS_TABLE* t) {
    if (t->cursor) dbs_detach_cursor(t->cursor);
    t->cursor = 0;
    t->cur_index = 0;
}

void qs_close_cursors(QPS* qps) {
    for (QpView* v = qps->views; v; v = v->next)
        if (v->table) qs_detach_table(v->table);
}
