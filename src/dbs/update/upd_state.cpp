// The DUB state of a session-table record, the unpacking of a DUB row into
// the server row, the shared cursor of a table with it, the cursor's
// preparation, the error record and its detail text.
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "dbs/update/dbs_update_int.h"
#include "platform/mem/mem.h"
#include "rds/rds.h"

dbs_upd_error_rec dbs_upd_error;
char dbs_upd_detail[DETAIL_ERROR_SIZE];

void dbs_upd_detail_clear(void) { dbs_upd_detail[0] = 0; }

int dbs_upd_detail_printf(const char* fmt, ...) {
    size_t used = strnlen(dbs_upd_detail, sizeof dbs_upd_detail);
    if (used + 1 >= sizeof dbs_upd_detail) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(dbs_upd_detail + used, sizeof dbs_upd_detail - used, fmt, ap);
    va_end(ap);
    return n;
}

int32_t server_row_bytes(const dbs_dd* dd) { return dd->row_len_server > dd->row_len ? dd->row_len_server : dd->row_len; }

dbs_dub_state* dbs_dub_of(dbs_session_table* t) {
    if (!t->dub) {
        t->dub = mal_alloc(sizeof(dbs_dub_state), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO);
        if (!t->dub) return dbs_errno = DBS_E_MEMORY, nullptr;
        memset(t->dub, 0, sizeof(dbs_dub_state));
    }
    return static_cast<dbs_dub_state*>(t->dub);
}

void dub_empty(dbs_dub_state* state) {
    if (state && state->rds) rds_clear(state->rds, 0);
}

namespace {

int mlf_value_size(const dbs_column* c) { return c->elem > 0 ? c->elem : c->size; }

// The RDS gives a multi-language column one slot per data language of the
// process, the server row the dictionary's number of slots: with no data
// languages, or another number of them, the columns behind it lie elsewhere.
bool dub_layout_differs(const RDS* rds, const dbs_dd* dd) {
    int k = 3;
    for (int i = 0; i < dd->n_columns; ++i) {
        const dbs_column* c = &dd->columns[i];
        if (!(c->flags & DBS_COL_BASE)) continue;
        if (k >= rds->nr_cols) return true;
        const RDS_COL& r = rds->cols[k++];
        if (r.offset != DUB_HEAD + c->offset) return true;
        if (c->c_type == 17 && (r.dept != c->dept || r.width != mlf_value_size(c) + 1)) return true;
    }
    return false;
}

// Moves each column of the RDS's row to its place in the server row; a
// multi-language column keeps the slots the DUB carries, and a slot it does
// not carry is all 0xFF (no language, as a read of the base value alone).
void dub_unpack_row(const dbs_dub_state* st, const dbs_dd* dd) {
    memcpy(st->buf, st->image, DUB_HEAD);
    char* row = st->buf + DUB_HEAD;
    int k = 3;
    for (int i = 0; i < dd->n_columns; ++i) {
        const dbs_column* c = &dd->columns[i];
        if (!(c->flags & DBS_COL_BASE)) continue;
        assert(k < st->rds->nr_cols);
        const RDS_COL& r = st->rds->cols[k++];
        const char* from = st->image + r.offset;
        if (c->c_type != 17) {
            memcpy(row + c->offset, from, size_t(r.width) * size_t(r.dept > 0 ? r.dept : 1));
            continue;
        }
        const int slot = mlf_value_size(c) + 1;
        for (int s = 0; s < c->dept; ++s) {
            char* to = row + c->offset + s * slot;
            if (s < r.dept) memcpy(to, from + s * r.width, size_t(r.width < slot ? r.width : slot));
            else memset(to, 0xFF, size_t(slot));
        }
    }
}

}  // namespace

int dub_buffer_ready(dbs_dub_state* state, const dbs_dd* dd) {
    // The RDS's row holds the head and every base column, hidden ones
    // included; the actions work on a whole server row behind the head.
    int32_t need = DUB_HEAD + server_row_bytes(dd);
    if (state->rds && rds_row_len(state->rds) > need) need = rds_row_len(state->rds);
    if (!state->buf || state->buf_len < need) {
        char* grown = static_cast<char*>(mal_alloc(need, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
        if (!grown) return dbs_errno = DBS_E_MEMORY, -1;
        if (state->buf) mal_free(state->buf);
        state->buf = grown;
        state->buf_len = need;
    }
    if (!state->rds || !dub_layout_differs(state->rds, dd)) {
        if (state->image) mal_free(state->image);
        state->image = nullptr;
        state->image_len = 0;
        return 0;
    }
    const int32_t len = rds_row_len(state->rds);
    if (state->image && state->image_len >= len) return 0;
    char* image = static_cast<char*>(mal_alloc(len, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!image) return dbs_errno = DBS_E_MEMORY, -1;
    if (state->image) mal_free(state->image);
    state->image = image;
    state->image_len = len;
    return 0;
}

int dub_fetch(dbs_dub_state* state, const dbs_dd* dd) {
    if (!state->image) return rds_fetch(state->rds, state->buf);
    int r = rds_fetch(state->rds, state->image);
    if (r == 0) dub_unpack_row(state, dd);
    return r;
}

dbs_cursor* dbs_attach_dub_cursor(dbs_session* s, const char* table, int32_t compnr) {
    int32_t id = 0;
    if (dbs_attach_cursor(s->session_id, &id, table, compnr, 2) != 0) return nullptr;
    dbs_cursor* c = dbs_cursor_by_id(id);
    if (!c) return dbs_errno = DBS_E_STATE, nullptr;
    dbs_dub_state* st = dbs_dub_of(c->table);
    if (!st) return nullptr;
    if (!st->rds) {
        st->rds = rds_open_for_columns(c->table->dd, s->mem_id);
        if (!st->rds) {
            if (!dbs_errno) dbs_errno = DBS_E_MEMORY;
            return nullptr;
        }
    }
    return c;
}

int dbs_cursor_ready(dbs_cursor* cursor) {
    dbs_session* s = cursor->table->session;
    if (!(cursor->flags & DBS_CUR_ROW_READY)) {
        if (dbms_exec_cursor_row(cursor) < 0) {
            cursor->flags |= DBS_CUR_ROW_FAILED;
            return -1;
        }
        cursor->flags = uint8_t((cursor->flags | DBS_CUR_ROW_READY) & ~DBS_CUR_ROW_FAILED);
    }
    if (!(s->flags & DBS_SES_TRANS)) {
        if (dbs_transaction_action(s, D_START_TRANS) != 0) return -1;
        s->flags |= DBS_SES_TRANS;
    }
    cursor->flags |= DBS_CUR_IN_TRANS;
    return 0;
}

void dbs_update_forget_waiting(dbs_session* s) {
    auto* w = static_cast<dbs_dub_waiting*>(s->pending_updates);
    s->pending_updates = nullptr;
    while (w) {
        dbs_dub_waiting* next = w->next;
        if (w->image) mal_free(w->image);
        mal_free(w);
        w = next;
    }
    // The DUBs that the kept update left in the RDSs of tables whose
    // dictionary was there go with it: none of it may run later.
    for (dbs_session_table* t = s->tables; t; t = t->next)
        for (dbs_session_table* r : {t, t->shadow}) {
            auto* state = r ? static_cast<dbs_dub_state*>(r->dub) : nullptr;
            if (!state) continue;
            dub_empty(state);
            state->seq = 0;
        }
}

void dbs_update_table_release(dbs_session_table* t) {
    for (dbs_session_table* r : {t, t->shadow}) {
        if (!r) continue;
        dbs_drop_table_statements(r);
        auto* state = static_cast<dbs_dub_state*>(r->dub);
        if (state) {
            if (state->rds) rds_close(state->rds);
            if (state->buf) mal_free(state->buf);
            if (state->image) mal_free(state->image);
            mal_free(state);
            r->dub = nullptr;
        }
    }
}
