// The four statement entry points that a driver calls from its
// statement-open slot: each makes the statement record in the
// description's memory id, lets the generator write the text and sets up
// the bind and fetch buffers; and the statement accessors.
#include "qp/qdb/qdb_cursor.h"

#include <cassert>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/session/dbs_session.h"
#include "platform/mem/mem.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace {

// Turns a description into an opened statement in a fixed order: make_record allocates the record,
// the generator runs on the context, and qdb_setup_fetch then sizes buffers from the lists the
// context holds. Update and delete share open_change, while select adds the preparation for
// iteration. QDB_S_OPENED is set last, so a record without it comes from an open that did not
// finish. The record points at the owner head inside the description, so the description must
// outlive it.
void debug(const char* text) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_category(DBS_LOG_DEBUG, "%s", text);
}

// Sets *out as soon as the record exists, before any text is generated. A later failure therefore
// still leaves the caller holding a record, while a failure in here leaves *out untouched.
qdb_cursor* make_record(int32_t mem_id, int32_t kind, dbs_owner_head* owner, qdb_cursor** out) {
    if (!mem_id) {
        dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, "malid");
        return nullptr;
    }
    // The zeroing matters: plan and state only gather bits from here on, and unset lists must read
    // as NULL.
    auto* st = static_cast<qdb_cursor*>(mal_alloc(sizeof(qdb_cursor), MAL_BY_ID | MAL_ZERO, mem_id));
    if (!st) {
        dbs_errno = DBS_E_MEMORY;
        return nullptr;
    }
    st->owner = owner;
    st->stmt_kind = kind;
    st->mem_id = mem_id;
    st->spare[0] = st->spare[1] = -1;
    *out = st;
    return st;
}

// The reserved input-bind array of a complex description.
qdb_bind_list* own_binds(int32_t mem_id) {
    // Room is reserved for the maximum because the number of binds is not known before the text is
    // written. The count starts at 0, and setup_binds later copies just the counted entries into
    // an array of the right size.
    int n = qdb_max_binds();
    auto* list = static_cast<qdb_bind_list*>(mal_alloc(sizeof(qdb_bind_list), MAL_BY_ID | MAL_ZERO, mem_id));
    auto* binds = static_cast<qdb_input_bind*>(
        mal_alloc(static_cast<int32_t>(sizeof(qdb_input_bind)) * n, MAL_BY_ID | MAL_ZERO, mem_id));
    if (!list || !binds) {
        dbs_errno = DBS_E_MEMORY;
        return nullptr;
    }
    list->descs = binds;
    return list;
}

// The generator's bind-variable array, room for max_sql_input_binds.
bool own_bind_vars(qdb_gen_ctx* ctx, int32_t mem_id) {
    if (ctx->bind_vars) return true;
    int n = qdb_max_binds();
    // The extra zeroed slot keeps a NULL behind a full array; qdb_setup_fetch stops at the first
    // NULL.
    ctx->bind_vars = static_cast<QpBind**>(
        mal_alloc(static_cast<int32_t>(sizeof(QpBind*)) * (n + 1), MAL_BY_ID | MAL_ZERO, mem_id));
    if (!ctx->bind_vars) dbs_errno = DBS_E_MEMORY;
    return ctx->bind_vars != nullptr;
}

}  // namespace

int qdb_open_select_cursor(db_expr* desc, qdb_cursor** out, qdb_gen_ctx* ctx) {
    assert(desc && out && ctx);
    debug("\nqdb_open_select_cursor");
    qdb_cursor* st = make_record(desc->mem_id, QDB_K_SELECT, &desc->owner, out);
    if (!st) return -1;
    // Set before the generator runs, so the description refers to this record even when the open
    // fails further down.
    desc->cursor = st;
    if (desc->dflags & QDB_DF_COMPLEX) {
        if (!(ctx->binds = own_binds(desc->mem_id)) || !own_bind_vars(ctx, desc->mem_id)) return -1;
        // A step's copy carries QDB_DF_BUFFERS when step 1 has laid out its define buffers.
        // Passing it on as QDB_M_BUFFERS makes setup_defines keep those buffers instead of
        // allocating new ones.
        ctx->mode = (desc->dflags & QDB_DF_BUFFERS) ? (QDB_M_OWN_BINDS | QDB_M_BUFFERS) : QDB_M_OWN_BINDS;
    } else {
        ctx->mode = 0;
    }
    ctx->defines = &desc->row_limits;
    if (qdb_build_sql(st, ctx, desc) != 0 || qdb_setup_fetch(st, ctx) != 0) return -1;
    // One step or none is an ordinary select, so the flag goes and no child table is made.
    if ((desc->dflags & QDB_DF_ITERATE) && ctx->iter_steps <= 1) desc->dflags &= ~QDB_DF_ITERATE;
    if (desc->dflags & QDB_DF_ITERATE) {
        st->plan |= QDB_P_ITERATE;
        if (!(desc->dflags & QDB_DF_ITER_COPY)) {
            auto* copy = static_cast<db_expr*>(mal_alloc(sizeof(db_expr), MAL_BY_ID, st->mem_id));
            // Steps 2 to n use slots 0 to n-2. With 3 steps there are 4 slots: 0 and 1 take the
            // children, 2 and 3 stay NULL.
            auto* kids = static_cast<qdb_child**>(mal_alloc(
                static_cast<int32_t>(sizeof(qdb_child*)) * (ctx->iter_steps + 1), MAL_BY_ID | MAL_ZERO, st->mem_id));
            if (!copy || !kids) {
                dbs_errno = DBS_E_MEMORY;
                return -1;
            }
            *copy = *desc;
            // The copy keeps QDB_DF_ITERATE too, so a child's plan can get QDB_P_ITERATE, but this
            // flag stops it from making children of its own.
            copy->dflags |= QDB_DF_ITER_COPY;
            if (ctx->mode & QDB_M_BUFFERS) copy->dflags |= QDB_DF_BUFFERS;
            copy->iter_parent = st;
            st->iter_desc = copy;
            st->iter_children = kids;
            st->plan |= QDB_P_CHILDREN;
            st->iter_steps = ctx->iter_steps;
            st->cur_step = 1;
        }
    }
    // A child registers with its parent.
    if ((desc->dflags & QDB_DF_ITER_COPY) && desc->iter_parent && desc->iter_step >= 2) {
        // qdb_do_child_iteration creates the slot and sets iter_step before it opens the child,
        // then looks for the record here. Step 3 registers in slot 1.
        qdb_cursor* parent = desc->iter_parent;
        if (parent->iter_children && desc->iter_step <= parent->iter_steps && parent->iter_children[desc->iter_step - 2])
            parent->iter_children[desc->iter_step - 2]->cursor = st;
    }
    if ((st->plan & QDB_P_DEFINES) && !(desc->dflags & QDB_DF_ITER_COPY)) {
        desc->row_limits.tail = 0;
        // Keeps QDB_DF_COMPLEX, QDB_DF_FOR_UPDATE and bit 0x80, and drops the iteration and buffer
        // flags. It must follow the copying above, since the copy needs the flags cleared here.
        desc->dflags &= 0x83;
    }
    st->state |= QDB_S_OPENED;
    debug("\nqdb_open_select_cursor done.");
    return 0;
}

namespace {

int open_change(qdb_change_desc* desc, qdb_cursor** out, qdb_gen_ctx* ctx, int32_t kind) {
    qdb_cursor* st = make_record(desc->mem_id, kind, &desc->owner, out);
    if (!st) return -1;
    if (desc->flags & QDB_DF_COMPLEX) {
        if (!(ctx->binds = own_binds(desc->mem_id)) || !own_bind_vars(ctx, desc->mem_id)) return -1;
        ctx->mode = QDB_M_OWN_BINDS;
    } else {
        // Without QDB_M_OWN_BINDS the key list is set up in place, so its buffers and its
        // QDB_L_SET_UP mark stay with the description's list.
        ctx->binds = desc->keys;
        ctx->mode = 0;
    }
    if (kind == QDB_K_UPDATE) ctx->values = desc->set_list;
    int r = kind == QDB_K_UPDATE ? qdb_build_update_sql(desc, st, ctx) : qdb_build_delete_sql(desc, st, ctx);
    if (r != 0 || qdb_setup_fetch(st, ctx) != 0) return -1;
    st->state |= QDB_S_OPENED;
    return 0;
}

}  // namespace

int qdb_open_delete_cursor(qdb_change_desc* desc, qdb_cursor** out, qdb_gen_ctx* ctx) {
    assert(desc && out && ctx);
    debug("\nqdb_open_delete_cursor");
    return open_change(desc, out, ctx, QDB_K_DELETE);
}

int qdb_open_update_cursor(qdb_change_desc* desc, qdb_cursor** out, qdb_gen_ctx* ctx) {
    assert(desc && out && ctx);
    debug("\nqdb_open_update_cursor");
    if (open_change(desc, out, ctx, QDB_K_UPDATE) != 0) return -1;
    debug("\nqdb_open_update_cursor done.");
    return 0;
}

int qdb_open_insert_cursor(qdb_insert_desc* desc, qdb_cursor** out, qdb_gen_ctx* ctx) {
    assert(desc && out && ctx);
    debug("\nqdb_open_insert_cursor");
    qdb_cursor* st = make_record(desc->mem_id, QDB_K_INSERT, &desc->owner, out);
    if (!st) return -1;
    // Mode 0 means that setup_binds works on the description's own value list, not on a copy.
    ctx->mode = 0;
    ctx->values = desc->values;
    if (qdb_build_insert_sql(desc, st, ctx) != 0 || qdb_setup_fetch(st, ctx) != 0) return -1;
    st->state |= QDB_S_OPENED;
    debug("\nqdb_open_insert_cursor done.");
    return 0;
}

int32_t qdb_stmt_kind(const qdb_cursor* st) { return st->stmt_kind; }
dbs_owner_head* qdb_stmt_owner(const qdb_cursor* st) { return st->owner; }
void qdb_stmt_set_deadline(qdb_cursor* st, int64_t deadline) { st->deadline = deadline; }
void qdb_stmt_hook(qdb_cursor*) {}
