// A row command on a cursor by its id, for the query processor's search
// operators: the cursor is prepared once, the session's transaction
// started, the caller's row goes through the cursor's row buffer to the
// driver's row slot and back.
#include <cstring>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"

int dbs_exec_row(int32_t cursor_id, int32_t command, char* row, int32_t length) {
    dbs_errno = 0;
    dbs_cursor* c = dbs_cursor_by_id(cursor_id);
    if (!c) {
        dbs_errno = DBS_E_NO_SERVER;
        detail_error_set("Exec row", __LINE__, __FILE__);
        dbs_mesg_printf("\nExec_row cursor id %d not found.", int(cursor_id));
        return detail_error_flush(__FILE__, __LINE__);
    }
    // A driver without a row slot has no rows: a scan always ends.
    if (!dbs_desc.slots.db_exec_row) {
        dbs_errno = DBS_E_ENDFILE;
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
    if (dbs_log_on(DBS_LOG_DEBUG)) {
        uint32_t session_status = c->table && c->table->session ? c->table->session->flags : 0;
        dbs_log_printf("\nBefore exec_row id: %d status 0%o session->status 0%o\n", int(cursor_id), unsigned(c->flags),
                       unsigned(session_status));
    }
    if (c->row && row && length > 0) memcpy(c->row, row, static_cast<size_t>(length));
    char* buffer = c->row ? c->row : row;
    int r = dbms_exec_row(c, command, buffer);
    if (c->row && row && length > 0) memcpy(row, c->row, static_cast<size_t>(length));
    if (r != 0 && dbs_errno == 0) dbs_errno = DBS_E_ENDFILE;
    return r == 0 ? 0 : -1;
}
