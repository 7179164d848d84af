// Stand-ins for the views, search leaves, permission and fill checks, cost
// records and database expressions: each reports "Not implemented".
#include "dbs/err/detail_error.h"
#include "qp/qp_pending.h"
#include "qp/qs_state.h"
#include "qp/search/qs_cursor.h"

#include <cstring>

#include "dbs/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbs/err/dbs_errno.h"
#include "dbs/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"

namespace {
int missing(const char* what, int line) {
    dbs_internal_error(__FILE__, line, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, what);
    qs_set_errno(215);
    return -1;
}
}  // namespace

int qp_db_srch_fetch(void*) { return missing("qp_db_srch_fetch", __LINE__); }
void qp_db_srch_reset(void*) { missing("qp_db_srch_reset", __LINE__); }
int qp_db_srch_running(void*) { return 0; }  // no database search reads yet

// The row read by cursor id: until the driver framework runs its row
// action here, the caller's row goes through the cursor's row buffer to the
// driver's row slot. A driver without a row slot answers 110 (no more
// rows), so a scan always ends.
int dbs_exec_row(int32_t cursor_id, int32_t command, char* row, int32_t length) {
    dbs_errno = 0;
    dbs_cursor* c = dbs_cursor_by_id(cursor_id);
    if (!c) {
        dbs_log_printf("\nExec_row cursor id %d not found.", int(cursor_id));
        dbs_errno = 505;
        return -1;
    }
    if (!dbs_desc.slots.db_exec_row) {
        dbs_errno = 110;
        return -1;
    }
    if (!(c->flags & DBS_CUR_ROW_READY)) {
        if (dbms_exec_cursor_row(c) < 0) {
            c->flags = uint8_t((c->flags | DBS_CUR_ROW_FAILED) & ~DBS_CUR_ROW_READY);
            return -1;
        }
        c->flags = uint8_t((c->flags | DBS_CUR_ROW_READY) & ~DBS_CUR_ROW_FAILED);
    }
    if (c->table && c->table->session && dbs_ensure_transaction(c->table->session->session_id) != 0) return -1;
    dbs_errno = 0;
    c->flags |= DBS_CUR_IN_TRANS;
    if (c->row && length > 0) memcpy(c->row, row, static_cast<size_t>(length));
    char* buffer = c->row ? c->row : row;
    int r = dbms_exec_row(c, command, buffer);
    if (c->row && length > 0) memcpy(row, c->row, static_cast<size_t>(length));
    if (r != 0 && dbs_errno == 0) dbs_errno = 110;
    return r == 0 ? 0 : -1;
}
int qp_eval_fill_check(QpExpr*) { return missing("qp_eval_fill_check", __LINE__); }
int qp_fix_set_refill(QPoperand*) { return 0; }  // a fix set is its value-set image for now
int qs_build_db_expr(QPS_QUERY*, void*) { return missing("qs_build_db_expr", __LINE__); }
