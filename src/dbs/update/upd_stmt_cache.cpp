// The statement cache of a session-table record: at most five statements,
// most recently used first, found by kind, option word and column lists;
// closing the whole cache before its connection goes; the flush of held
// inserts; the profiled execute, fetch and row command
// that record the start of the transaction's first lock.
#include <cstring>
#include <initializer_list>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/timer/dbs_timer.h"
#include "dbs/update/dbs_update.h"
#include "dbs/update/dbs_update_int.h"
#include "platform/mem/mem.h"
#include <cstdio>

namespace {

// Compares the column pointers, in order: the same columns in another order count as another list.
bool same_list(dbs_column* const* a, int32_t na, dbs_column* const* b, int32_t nb) {
    if (na != nb) return false;
    for (int32_t i = 0; i < na; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Decides whether a cached statement can serve again. Kind and option word must agree for all
// kinds; which lists count as well depends on the kind. Reads and deletes differ only in their key
// columns, inserts in neither list, and updates in both unless option 0x4 is set.
bool matches(const dbs_stmt* st, dbs_column** list1, int32_t n1, dbs_column** list2, int32_t n2, int32_t kind,
             uint32_t options) {
    if (st->head.kind != kind || st->options != options) return false;
    switch (kind) {
    case 1: case 4: return same_list(st->bind_cols, st->n_bind, list1, n1);
    case 2: return true;
    case 3:
        if (options & 0x4) return true;
        return same_list(st->define_cols, st->n_define, list2, n2) && same_list(st->bind_cols, st->n_bind, list1, n1);
    default: return false;
    }
}

// The statement outlives the caller's list, which may be a local vector or a single local pointer,
// so it needs a copy of its own. Null means an empty list or no memory; the caller tells them
// apart by the count.
dbs_column** copy_list(int32_t mem_id, dbs_column** list, int32_t n) {
    if (n <= 0 || !list) return nullptr;
    auto* out = static_cast<dbs_column**>(mal_alloc(int32_t(n * sizeof(dbs_column*)), MAL_BY_ID | MAL_TRACKED, mem_id));
    if (out) memcpy(out, list, n * sizeof(dbs_column*));
    return out;
}

// Deleting the memory id frees all that was allocated under it, the column lists included. The
// record itself was allocated apart from it and goes last.
void free_stmt(dbs_stmt* st) {
    if (st->mem_id > 0) mal_del_id(st->mem_id);
    mal_free(st);
}

// Notes only the first lock, until started is cleared again, and only while lock logging is on.
// The text joins table name and company number: "abc" and 7 give "abc007".
void record_lock_start(dbs_session_table* t) {
    dbs_session* s = t->session;
    if (!dbs_log_on(DBS_LOG_LOCKS) || !s || s->lock_prof.started) return;
    dbs_lock_prof_time(&s->lock_prof.sec, &s->lock_prof.nsec);
    s->lock_prof.started = 1;
    snprintf(s->lock_prof.text, sizeof s->lock_prof.text, "%s%03d", t->dd->tname, int(t->dd->phys_compnr));
}

}  // namespace

// A hit moves to the front, which keeps the list in order of use. Note the order of parameters:
// list2, the written columns, comes first, and list1, the key columns, after the table.
dbs_stmt* find_sql_stmt(dbs_column** list2, dbs_session_table* t, dbs_column** list1, int32_t n1, int32_t n2,
                        int32_t kind, uint32_t options) {
    if (kind >= 1 && kind <= 4)
        for (dbs_stmt* st = t->stmts; st; st = st->next)
            if (matches(st, list1, n1, list2, n2, kind, options)) return stmt_to_front(st, t) == 0 ? st : nullptr;
    return make_new_sql_stmt(t, kind, options, list1, n1, list2, n2);
}

// Opens the new statement before it removes an old one, so that a failed open leaves the cache as
// it was.
dbs_stmt* make_new_sql_stmt(dbs_session_table* t, int32_t kind, uint32_t options, dbs_column** list1, int32_t n1,
                            dbs_column** list2, int32_t n2) {
    auto* st = static_cast<dbs_stmt*>(mal_alloc(sizeof(dbs_stmt), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!st) return dbs_errno = DBS_E_MEMORY, nullptr;
    memset(st, 0, sizeof *st);
    const char* name = t->dd->phys_name ? t->dd->phys_name : t->dd->tname;
    st->mem_id = mal_new_id(0, 1024, nullptr, "make_new_sql_stmt:%s", name);
    if (st->mem_id <= 0) {
        mal_free(st);
        return dbs_errno = DBS_E_MEMORY, nullptr;
    }
    st->head.kind = kind;
    st->options = options;
    st->bind_cols = copy_list(st->mem_id, list1, n1);
    st->n_bind = st->bind_cols ? n1 : 0;
    st->define_cols = copy_list(st->mem_id, list2, n2);
    st->n_define = st->define_cols ? n2 : 0;
    // A null list is an error only where columns were asked for.
    if ((n1 > 0 && !st->bind_cols) || (n2 > 0 && !st->define_cols)) {
        free_stmt(st);
        return dbs_errno = DBS_E_MEMORY, nullptr;
    }
    if (dbs_stmt_check_open(st, t) != 0) {
        free_stmt(st);
        return nullptr;
    }
    // Then the least recently used of a full cache goes: the fifth.
    if (t->n_stmts >= STMT_CACHE_MAX) {
        dbs_stmt* fourth = t->stmts;
        // With a limit of five this takes three steps from the first statement and stops at the
        // fourth, whose link must be cut.
        for (int i = 1; i < STMT_CACHE_MAX - 1 && fourth->next; ++i) fourth = fourth->next;
        dbs_stmt* fifth = fourth->next;
        if (fifth) {
            // The statement to go may be the insert that still holds rows, so these are sent
            // before it is closed.
            if (flush_if_marked(t) != 0 || dbs_stmt_check_close(fifth) != 0) {
                // The old statement stays in the cache, so the new one has to go instead. Closing
                // it may set another error number, hence the saved one.
                int32_t keep = dbs_errno;
                dbs_stmt_check_close(st);
                free_stmt(st);
                dbs_errno = keep;
                return nullptr;
            }
            fourth->next = nullptr;
            free_stmt(fifth);
            t->n_stmts--;
        }
    }
    st->next = t->stmts;
    t->stmts = st;
    t->n_stmts++;
    return st;
}

// Walks the links rather than the statements, so that the first one needs no special case: if st
// is already in front, it is taken out and put back at the same place.
int stmt_to_front(dbs_stmt* st, dbs_session_table* t) {
    dbs_stmt** p = &t->stmts;
    while (*p && *p != st) p = &(*p)->next;
    if (!*p) {
        dbs_log_printf("\nStatement not found in list");
        return dbs_errno = DBS_E_STATE, -1;
    }
    *p = st->next;
    st->next = t->stmts;
    t->stmts = st;
    return 0;
}

// Keeps dbs_errno, so that clearing up after an error does not hide it. Held inserts are not sent
// from here: a caller that wants them stored must flush first.
void dbs_drop_table_statements(dbs_session_table* t) {
    int32_t keep = dbs_errno;
    for (dbs_stmt* st = t->stmts; st;) {
        dbs_stmt* next = st->next;
        if (st->state & DBS_STMT_OPENED) dbs_stmt_check_close(st);
        free_stmt(st);
        st = next;
    }
    t->stmts = nullptr;
    t->n_stmts = 0;
    if (auto* state = static_cast<dbs_dub_state*>(t->dub)) state->held_inserts = 0;
    dbs_errno = keep;
}

// Runs the cached insert statement once more with option 8 and no row, which sends what it holds.
// Without an insert statement there is nothing to send and the result is 0.
int flush_buffered_inserts(dbs_session_table* t) {
    for (dbs_stmt* st = t->stmts; st; st = st->next)
        if (st->head.kind == 2) return exec_stmt_profiled(nullptr, t, st, nullptr, 8);
    return 0;
}

int flush_if_marked(dbs_session_table* t) {
    auto* state = static_cast<dbs_dub_state*>(t->dub);
    if (!state || !state->held_inserts) return 0;
    // Cleared before the flush, so a failed flush is reported once and not tried again by the next
    // action.
    state->held_inserts = 0;
    return flush_buffered_inserts(t);
}

// Ends the holding for all tables of the session and their shadows. With send set, a failure does
// not stop the loop: the remaining tables are still flushed and the result is -1. Without it only
// the marks are cleared.
int dbs_end_held_inserts(dbs_session* s, int send) {
    int r = 0;
    for (dbs_session_table* t = s->tables; t; t = t->next)
        for (dbs_session_table* x : {t, t->shadow}) {
            if (!x) continue;
            if (send) {
                if (flush_if_marked(x) != 0 && r == 0) r = -1;
            } else if (auto* state = static_cast<dbs_dub_state*>(x->dub)) {
                state->held_inserts = 0;
            }
        }
    return r;
}

int exec_stmt_profiled(const char* input, dbs_session_table* t, dbs_stmt* st, char* values, int32_t option) {
    // The statement keeps the pointers, not copies, so both buffers must last at least through the
    // execute.
    st->bind_values = input;
    st->define_values = values;
    int r = dbs_stmt_check_execute(st, 0, 0, option);
    if (r == 0) record_lock_start(t);
    return r;
}

int fetch_stmt_profiled(dbs_session_table* t, char* buffer, dbs_stmt* st) {
    int r = dbs_stmt_check_fetch(st, buffer);
    if (r == 0) record_lock_start(t);
    return r;
}

int exec_row_profiled(void* input, dbs_cursor* cursor, int32_t command) {
    int r = dbms_exec_row(cursor, command, input);
    // Of the row commands only the locking read is recorded; updates, inserts and deletes that
    // pass here are not.
    if (r == 0 && command == R_EQUAL_LOCK) record_lock_start(cursor->table);
    return r;
}

// Accepts null and a statement that was not executed, so callers can use it on success and failure
// alike. The break must not disturb dbs_errno, which callers test afterwards.
void stmt_break_keep(dbs_stmt* st) {
    if (!st || !(st->state & DBS_STMT_EXECUTED)) return;
    int32_t keep = dbs_errno;
    dbs_stmt_check_break(st);
    dbs_errno = keep;
}
