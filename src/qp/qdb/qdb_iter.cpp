// The child statements of an iterated select: step 1 is the statement
// itself, step k >= 2 the child k-2, opened from the description's copy the
// first time its step is reached. Only one statement of the family counts
// as executed at a time.
#include <cassert>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/mem/mem.h"
#include "qp/qdb/qdb_cursor.h"

namespace {

// Runs the steps of an iterated select one after another, so that the caller sees a single stream
// of rows. The parent's cur_step says where the stream stands, and QDB_S_EXECUTED on each record
// says whether that step must be executed before its next fetch. A parent has both plan bits; a
// child has no QDB_P_CHILDREN, so these functions treat it as a plain statement.
// qdb_iteration_step chooses between staying and advancing, and qdb_do_child_iteration opens,
// executes and fetches. Closing, breaking and restarting deal with the children and leave step 1's
// own statement alone.
bool is_parent(const qdb_cursor* p) {
    return (p->plan & (QDB_P_ITERATE | QDB_P_CHILDREN)) == (QDB_P_ITERATE | QDB_P_CHILDREN);
}

// The statement of step k and its record (NULL while not opened).
dbs_stmt_head* step_head(qdb_cursor* p, int k) { return k == 1 ? p->head : &p->iter_children[k - 2]->head; }
// NULL covers both a slot not yet created and a child whose open has registered no record.
qdb_cursor* step_cursor(qdb_cursor* p, int k) {
    if (k == 1) return p;
    qdb_child* c = p->iter_children[k - 2];
    return c ? c->cursor : nullptr;
}

// Clears the mark without calling the driver; a step that lost it is executed again when next
// reached.
void only_executed(qdb_cursor* p, int k) {
    for (int j = 1; j <= p->iter_steps; ++j) {
        if (j == k) continue;
        qdb_cursor* c = step_cursor(p, j);
        if (c) c->state &= ~QDB_S_EXECUTED;
    }
}

}  // namespace

int qdb_do_child_iteration(qdb_cursor* p) {
    assert(p);
    if (dbs_log_on(DBS_LOG_DEBUG))
        dbs_log_category(DBS_LOG_DEBUG, "\nqdb_do_child_iteration parent cursor %p curr %d of %d ", static_cast<void*>(p),
                         p->cur_step, p->iter_steps);
    const dbs_slots& s = dbs_desc.slots;
    if (!is_parent(p) || !s.db_stmt_open || !s.db_stmt_execute || !s.db_stmt_fetch) {
        // For a plain statement there is no further step, which is reported as the normal end of
        // the rows.
        if (!is_parent(p)) dbs_errno = DBS_E_ENDFILE;
        else dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, "db_stmt_open");
        return -1;
    }
    // Moves on to the next step within the same call when one has no rows left, so an empty step
    // never shows to the caller.
    for (int step = p->cur_step < 1 ? 1 : p->cur_step; step <= p->iter_steps; ++step) {
        if (dbs_log_on(DBS_LOG_DEBUG))
            dbs_log_category(DBS_LOG_DEBUG, "\nIteration cursor %p, step %d ", static_cast<void*>(p), step);
        // The slot must exist before step_head takes the address of its head, and before the open,
        // which registers the new record in it.
        if (step >= 2 && !p->iter_children[step - 2]) {
            auto* c = static_cast<qdb_child*>(mal_alloc(sizeof(qdb_child), MAL_BY_ID | MAL_ZERO, p->mem_id));
            if (!c) {
                dbs_errno = DBS_E_MEMORY;
                return -1;
            }
            p->iter_children[step - 2] = c;
        }
        qdb_cursor* c = step_cursor(p, step);
        dbs_stmt_head* h = step_head(p, step);
        if (!h) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, step);
        if (!c || !(c->state & QDB_S_OPENED)) {
            // One description copy serves all children, so the step number has to be set before
            // each open.
            p->iter_desc->iter_step = static_cast<int16_t>(step);
            h->kind = DBS_OWNER_SELECT;
            h->session = p->iter_desc->owner.session;
            h->owner = &p->iter_desc->owner;
            if (s.db_stmt_open(DBS_OWNER_SELECT, &p->iter_desc->owner, h) != 0) return -1;
            // Read again because the open has just put the record into the child's slot.
            c = step_cursor(p, step);
            if (!c) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, step);
            c->head = h;
        }
        if (!(c->state & QDB_S_EXECUTED)) {
            int32_t n = 0;
            if (s.db_stmt_execute(h, 0, &n) != 0) return -1;
            c->state |= QDB_S_EXECUTED;
            only_executed(p, step);
        }
        c->row_target = p->row_target;
        if (s.db_stmt_fetch(h) == 0) {
            p->cur_step = step;
            // qdb_define_value reads the row number from the record it is given, so the parent
            // needs the child's.
            p->cur_row = c->cur_row;  // the children share the parent's buffers
            dbs_errno = 0;
            return 0;
        }
        // The mark goes both at the end and on an error; only the end of the rows lets the loop go
        // on.
        c->state &= ~QDB_S_EXECUTED;
        if (dbs_errno != DBS_E_ENDFILE) return -1;
    }
    // Also brings back a step number that mode 2 raised too far: at step 3 of 3 it becomes 4, the
    // loop does not run, and it returns to 3.
    p->cur_step = p->iter_steps;
    dbs_errno = DBS_E_ENDFILE;
    return -1;
}

// The answer 1 means that nothing was fetched here: the statement is no parent, or mode 1 finds it
// still at step 1. Mode 2 leaves the current step for the next, so from step 1 it goes to step 2
// and its child in slot 0.
int qdb_iteration_step(qdb_cursor* p, int mode) {
    assert(p);
    if (dbs_log_on(DBS_LOG_DEBUG))
        dbs_log_category(DBS_LOG_DEBUG, "\nIteration parent %p current step %d, mode %d.", static_cast<void*>(p),
                         p->cur_step, mode);
    if (!is_parent(p)) return 1;
    switch (mode) {
        case 1: return p->cur_step > 1 ? qdb_do_child_iteration(p) : 1;
        case 2:
            ++p->cur_step;
            return qdb_do_child_iteration(p);
        default:
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL | DBS_FLUSH_NOW, 1, DBS_ARG_INT, mode);
    }
}

int qdb_close_children(qdb_cursor* p) {
    if (!is_parent(p)) return 0;
    bool trace = dbs_log_on(DBS_LOG_DEBUG);
    if (trace) dbs_log_category(DBS_LOG_DEBUG, "\nClosing iter cursors : %d : ", p->iter_steps);
    for (int k = 0; k < p->iter_steps - 1 && p->iter_children[k]; ++k) {
        qdb_child* c = p->iter_children[k];
        if (trace) dbs_log_category(DBS_LOG_DEBUG, "%p ", static_cast<void*>(c));
        if (c->cursor && dbs_desc.slots.db_stmt_close && dbs_desc.slots.db_stmt_close(&c->head) != 0) return -1;
        // An emptied slot makes a later visit to this step create and open a new child.
        p->iter_children[k] = nullptr;
    }
    return 0;
}

// Unlike closing, this passes over empty slots and keeps the children and their marks.
int qdb_break_children(qdb_cursor* p) {
    if (!is_parent(p)) return 0;
    for (int k = 0; k < p->iter_steps - 1; ++k) {
        qdb_child* c = p->iter_children[k];
        if (c && c->cursor && dbs_desc.slots.db_stmt_break && dbs_desc.slots.db_stmt_break(&c->head) != 0) return -1;
    }
    return 0;
}

// The children stay open, so their next turn needs an execute but no new open. Step 1's own mark
// is not touched.
void qdb_restart_iteration(qdb_cursor* p) {
    if (!is_parent(p)) return;
    for (int k = 0; k < p->iter_steps - 1; ++k)
        if (p->iter_children[k] && p->iter_children[k]->cursor) p->iter_children[k]->cursor->state &= ~QDB_S_EXECUTED;
    p->cur_step = 1;
}
