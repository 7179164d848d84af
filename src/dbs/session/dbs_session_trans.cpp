// The session bookkeeping that the slot wrappers do: touched tables, the
// transaction start, and the commit and rollback hooks.
#include "dbs/desc/dbs_wrappers.h"
#include "dbs/log/dbs_log.h"
#include "dbs/session/dbs_session.h"

void dbs_touch_table(dbs_session_table* table) {
    if (!table || (table->flags & DBS_ST_TOUCHED)) return;
    table->flags |= DBS_ST_TOUCHED;
    dbs_session* s = table->session;
    if (!s) return;
    table->next_touched = s->touched;
    s->touched = table;
}

int dbs_check_transaction(dbs_session* session) {
    if (session->flags & (DBS_SES_TRANS | DBS_SES_TABLE_LOCK)) return 0;
    if (dbs_transaction_action(session, D_START_TRANS) != 0) return -1;
    session->flags |= DBS_SES_TRANS;
    return 0;
}

namespace {

void clear_touched(dbs_session* s) {
    for (dbs_session_table* t = s->touched; t;) {
        dbs_session_table* next = t->next_touched;
        t->flags &= ~DBS_ST_TOUCHED;
        t->next_touched = nullptr;
        t = next;
    }
    s->touched = nullptr;
}

}  // namespace

void Dbs_on_transaction_commit(dbs_session* s) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nDbs_on_transaction_commit s_id %d ", s->session_id);
    clear_touched(s);
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("done.");
}

void Dbs_on_transaction_rollback(dbs_session* s) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nDbs_on_transaction_rollback s_id %d ", s->session_id);
    for (dbs_session_table* t = s->tables; t; t = t->next) t->flags &= ~DBS_ST_TOUCHED;
    clear_touched(s);
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("done.");
}
