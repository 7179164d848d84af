// The dispatcher of one DUB: the cursor and transaction, the action by its
// code, the error filter and the error record of the request.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/refs/dbs_refs.h"
#include "dbs/session/dbs_session.h"
#include "dbs/update/dbs_update.h"
#include "dbs/update/dbs_update_int.h"

namespace {

// Commits or aborts the session's started transaction (or table lock),
// with the inserts held back so far.
int end_transaction(dbs_session* s, int32_t command) {
    // With neither flag set there is nothing to end, so the call succeeds and leaves the held
    // inserts alone.
    if (!(s->flags & (DBS_SES_TRANS | DBS_SES_TABLE_LOCK))) return 0;
    // Held inserts are settled before the transaction itself ends. A failure in either step
    // returns with the session flags still set, because they are cleared only at the end.
    if (dbs_end_held_inserts(s, command == D_COMMIT) != 0) return -1;
    if (dbs_transaction_action(s, command) != 0) return -1;
    s->flags &= ~DBS_SES_TRANS_BITS;
    return 0;
}

int run_action(dbs_session* s, dbs_session_table* t, dbs_cursor* c, int32_t action, uint32_t* flags, char* row) {
    switch (action) {
    case DUB_INSERT: return do_act_insert(c, row, *flags);
    case DUB_DELETE: return do_act_delete(c, row, *flags, 0);
    // The row of this DUB becomes the cursor's current row, which a later DUB_UPDATE on the same
    // cursor passes as the old image beside its own new one.
    case DUB_SET_ROW: memcpy(c->row, row, size_t(server_row_bytes(t->dd))); return 0;
    case DUB_UPDATE: return do_act_update(c, *flags, c->row, row);
    case DUB_REFCNT: return do_act_refcnt(row, c);
    case DUB_COMPLEX_DELETE: return do_act_complex_delete(*flags, c, row, 0);
    case DUB_COMPLEX_UPDATE: return do_act_complex_update(c, row, c->row, *flags, 1);
    case DUB_CLEAR_TABLE: {
        // The flag is removed from the caller's flags too, so neither the table action nor the
        // error filter sees it; here it only decides whether the transaction ends.
        bool finish = *flags & DUB_F_SEND;
        *flags &= ~DUB_F_SEND;
        int r = table_action_with_refs(*flags, t, T_CLTBL);
        if (r == 0 && finish) return end_transaction(s, D_COMMIT);
        if (r != 0 && finish) {
            // The abort may change dbs_errno, so the code of the failed clear is put back after
            // it.
            int32_t keep = dbs_errno;
            end_transaction(s, D_ABORT);
            dbs_errno = keep;
        }
        return r;
    }
    case DUB_DROP_TABLE: {
        int r = table_action_with_refs(*flags, t, T_DRTBL);
        // A failed drop aborts whatever the flags say; a successful one returns without ending the
        // transaction here.
        if (r != 0) {
            int32_t keep = dbs_errno;
            end_transaction(s, D_ABORT);
            dbs_errno = keep;
        }
        return r;
    }
    case DUB_REPAIR_MLF: return do_act_repair_mlf(c, *flags);
    default:
        if (!dbs_errno) dbs_errno = DBS_E_STATE;
        return -1;
    }
}

}  // namespace

int dbs_row_action(dbs_session* s, dbs_session_table* t, int32_t) {
    dbs_upd_detail_clear();
    refs_cascade_reset();
    if (s->flags & DBS_SES_READONLY) return dbs_errno = DBS_E_READ_ONLY, -1;
    auto* st = static_cast<dbs_dub_state*>(t->dub);
    // The buffer starts with the sequence number at byte 0, then the action at 4 and the flags at
    // 8; the row image follows at DUB_HEAD.
    int32_t action = dbs_row_get_long(st->buf + 4);
    uint32_t flags = uint32_t(dbs_row_get_long(st->buf + 8));
    char* row = st->buf + DUB_HEAD;
    dbs_cursor* c = t->read_eq;
    int ready;
    if (!c) ready = (dbs_errno = DBS_E_STATE, -1);
    else if (action == DUB_DROP_TABLE && dbs_no_references_mode()) ready = 0;
    else ready = dbs_cursor_ready(c);
    if (ready != 0) {
        dub_empty(st);
        return -1;
    }
    s->flags |= DBS_SES_WORK;
    dbs_errno = 0;
    // Only these action codes may have their error filtered; for any other code the failure
    // stands.
    bool known = action >= DUB_INSERT && action <= DUB_REPAIR_MLF && action != DUB_READ;
    int r = run_action(s, t, c, action, &flags, row);
    s->flags &= ~DBS_SES_TABLE_LOCK;
    if (r == 0) return 0;
    if (!dbs_errno) dbs_errno = DBS_E_STATE;
    if (known && filter_row_error(flags) == 0) return 0;
    if (dbs_errno == DBS_E_DRIVER_WORD) {
        dbs_upd_error.code = DBS_E_DRIVER_WORD;  // the driver keeps no error word of its own
        memcpy(dbs_upd_error.table, t->dd->tname, 9);
        dbs_upd_error.compnr = t->dd->compnr;
        dbs_errno = DBS_E_DUB;
        return -1;
    }
    // With a report flag but neither code nor detail recorded, the caller gets the plain dbs_errno
    // instead of DBS_E_DUB.
    if ((flags & DUB_F_REPORT_MASK) && dbs_upd_error.code == 0 && !dbs_upd_error.detail) return -1;
    if (dbs_upd_detail[0]) dbs_upd_error.detail = dbs_upd_detail;
    // A code recorded deeper down wins: table, company and dbs_errno are then left as that layer
    // set them.
    if (dbs_upd_error.code == 0) {
        dbs_upd_error.code = dbs_errno;
        memcpy(dbs_upd_error.table, t->dd->tname, 9);
        dbs_upd_error.compnr = t->dd->compnr;
        dbs_errno = DBS_E_DUB;
    }
    if (flags & DUB_F_REPORT_MASK) dbs_upd_error.compnr = -1;
    return -1;
}
