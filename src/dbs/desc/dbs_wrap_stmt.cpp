// The statement wrappers: the owner's session by its kind, the read-only
// check, the transaction start and the timed slot calls.
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_timer.h"

namespace {

// Takes a driver statement from open to close. Opening resolves the session from the owner and
// stores both in the statement head; execute reads session and kind back from there, so the open
// must come first. Opening and executing both make sure a transaction is running before the driver
// is called, and an empty slot gives -1.
dbs_slots& slot = dbs_desc.slots;

// The owner's session by its kind, or NULL after an internal error (an
// unknown kind, or an owner whose kind tag says otherwise).
dbs_session* owner_session(int32_t kind, const dbs_owner_head* owner) {
    // The tag is compared before other fields are read, because the kind decides whether the
    // session sits in the owner itself or behind its table.
    if (owner && owner->kind == kind) {
        switch (kind) {
            case DBS_OWNER_SELECT:
            case DBS_OWNER_UPDATE:
            case DBS_OWNER_DELETE:
                if (owner->session) return owner->session;
                break;
            case DBS_OWNER_TABLE:
                if (owner->table && owner->table->session) return owner->table->session;
                break;
            default: break;
        }
    }
    dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED | DBS_FLUSH_NOW, 2, DBS_ARG_INT, kind, DBS_ARG_INT,
                       owner ? owner->kind : -1);
    return nullptr;
}

int timed_stmt(db_stmt_fn fn, dbs_stmt_head* st, int op) {
    if (!fn) return -1;
    dbs_timing t = dbs_timed_begin(op);
    int r = fn(st);
    dbs_timed_end(t, op);
    return r;
}

}  // namespace

int dbs_sql_open_cursor(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* statement) {
    dbs_session* s = owner_session(kind, owner);
    if (!s) return -1;
    // Refusing here, ahead of the transaction check, means a refused open starts no transaction
    // and leaves the statement head untouched.
    if (kind > DBS_OWNER_SELECT && (s->flags & DBS_SES_READONLY)) {
        dbs_errno = DBS_E_READ_ONLY;
        return -1;
    }
    if (dbs_check_transaction(s) != 0) return -1;
    if (!slot.db_stmt_open) return -1;
    // The head is filled before the slot call, so the driver already finds kind, session and owner
    // in it.
    statement->kind = kind;
    statement->session = s;
    statement->owner = owner;
    dbs_timing t = dbs_timed_begin(DBS_OP_OPEN);
    int r = slot.db_stmt_open(kind, owner, statement);
    dbs_timed_end(t, DBS_OP_OPEN);
    return r;
}

int dbs_stmt_execute(dbs_stmt_head* statement, int32_t count, int32_t* result) {
    dbs_session* s = statement->session;
    if (s && dbs_check_transaction(s) != 0) return -1;
    if (s && (statement->kind == DBS_OWNER_UPDATE || statement->kind == DBS_OWNER_DELETE)) s->flags |= DBS_SES_WORK;
    if (!slot.db_stmt_execute) return -1;
    dbs_timing t = dbs_timed_begin(DBS_OP_EXECUTE);
    int r = slot.db_stmt_execute(statement, count, result);
    dbs_timed_end(t, DBS_OP_EXECUTE);
    return r;
}

int dbs_stmt_fetch(dbs_stmt_head* statement) { return timed_stmt(slot.db_stmt_fetch, statement, DBS_OP_FETCH); }

int dbs_stmt_fetch_skip(dbs_stmt_head* statement, int32_t n) {
    if (!slot.db_stmt_fetch) return -1;
    // The fetch slot takes only the statement, so this field is how the driver learns that rows
    // are being skipped. With n = 5 and a fourth fetch below 0, the result is 3.
    statement->skip = 1;
    int fetched = 0;
    while (fetched < n && dbs_stmt_fetch(statement) >= 0) ++fetched;
    statement->skip = 0;
    return fetched;
}

int dbs_sql_close_cursor(dbs_stmt_head* statement) { return timed_stmt(slot.db_stmt_close, statement, DBS_OP_CLOSE); }
int dbs_sql_break_cursor(dbs_stmt_head* statement) { return timed_stmt(slot.db_stmt_break, statement, DBS_OP_BREAK); }
