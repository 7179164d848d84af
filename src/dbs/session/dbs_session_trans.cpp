// The session bookkeeping that the slot wrappers do: touched tables, the
// transaction start, and the commit and rollback hooks.
#include <cstring>

#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "platform/mem/mem.h"

// Keeps the bookkeeping of a session's transaction: its started flag, the list of tables that did
// work, and the commit list. A table joins the touched list once, guarded by DBS_ST_TOUCHED, and
// the commit and rollback hooks empty that list again. Commit leaves the commit list for the reply
// that sends it, whereas rollback drops it.
void dbs_touch_table(dbs_session_table* table) {
    if (!table || (table->flags & DBS_ST_TOUCHED)) return;
    table->flags |= DBS_ST_TOUCHED;
    dbs_session* s = table->session;
    if (!s) return;
    table->next_touched = s->touched;
    s->touched = table;
}

int dbs_commit_list_add(dbs_session* s, const char* text, int16_t a, int16_t b, int32_t c) {
    if (!s || !text) return dbs_errno = DBS_E_ILLEGAL_ARG, -1;
    size_t n = strlen(text);
    auto* e = static_cast<dbs_commit_entry*>(mal_alloc(int32_t(sizeof(dbs_commit_entry) + n + 1),
                                                       MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!e) return dbs_errno = DBS_E_MEMORY, -1;
    e->next = nullptr;
    // The text sits in the same block right behind the entry, so one mal_free releases both; a
    // text of 3 characters adds 4 bytes.
    e->text = reinterpret_cast<char*>(e + 1);
    memcpy(e->text, text, n + 1);
    e->a = a;
    e->b = b;
    e->c = c;
    // An empty list first gets its tail pointed at the head, as the tail is still null in a new
    // record.
    if (!s->commit_list) s->commit_tail = &s->commit_list;
    *s->commit_tail = e;
    s->commit_tail = &e->next;
    return 0;
}

void dbs_commit_list_clear(dbs_session* s) {
    while (dbs_commit_entry* e = s->commit_list) {
        s->commit_list = e->next;
        mal_free(e);
    }
    s->commit_tail = &s->commit_list;
}

int dbs_check_transaction(dbs_session* session) {
    if (session->flags & (DBS_SES_TRANS | DBS_SES_TABLE_LOCK)) return 0;
    if (dbs_transaction_action(session, D_START_TRANS) != 0) return -1;
    // Set only after the driver accepted the start, so a failed start is tried again at the next
    // call.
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
    // Goes over the session's tables as well as the touched list, so the bit also goes off on a
    // table that is marked but not linked.
    for (dbs_session_table* t = s->tables; t; t = t->next) t->flags &= ~DBS_ST_TOUCHED;
    clear_touched(s);
    dbs_commit_list_clear(s);
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("done.");
}
