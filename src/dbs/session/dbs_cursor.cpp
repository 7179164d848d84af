// Cursor attach and detach, and the dictionary lookup they start from.
#include <cstring>
#include <initializer_list>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "platform/container/hash.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/text/snprintf.h"

// Attaching a cursor resolves the table name and company number to a dictionary, finds or makes
// the session's record for it, and takes a cursor that the driver is then told about. Detaching
// moves the cursor from its table's active list to the free list, or only queues it on the session
// while it is marked as in a transaction. Later attaches draw on both the queue and the free list,
// so cursor records, row buffers and ids are reused. Failures return -1 or NULL.
dbs_dd* dbs_dd_find(const char* table, int32_t compnr) {
    if (compnr < 0 || compnr > 999) {
        dbs_errno = 519;
        return nullptr;
    }
    // The ninth byte stays zero, so a name of eight or more characters is cut to eight and still
    // terminated.
    char name[9] = {};
    strncpy(name, table, 8);
    return dbs_dd_get(name, static_cast<int16_t>(compnr));
}

dbs_cursor* dbs_cursor_by_id(int32_t id) { return static_cast<dbs_cursor*>(dbs_handle_get(DBS_H_CURSOR, id)); }

// Pushes the record, and its shadow if there is one, at the head of its own dictionary's list. A
// record must not be linked already, or the list would lose entries or loop.
void dbs_session_table_link(dbs_session_table* t) {
    t->next_of_dd = t->dd->session_tables;
    t->dd->session_tables = t;
    if (dbs_session_table* sh = t->shadow) {
        sh->next_of_dd = sh->dd->session_tables;
        sh->dd->session_tables = sh;
    }
}

// Takes both records out again by walking the links themselves, so the head needs no special case.
// A record that is not on its list is left alone apart from its cleared link.
void dbs_session_table_unlink(dbs_session_table* t) {
    for (dbs_session_table* r : {t->shadow, t}) {
        if (!r) continue;
        for (dbs_session_table** p = &r->dd->session_tables; *p; p = &(*p)->next_of_dd)
            if (*p == r) {
                *p = r->next_of_dd;
                break;
            }
        r->next_of_dd = nullptr;
    }
}

namespace {

dbs_session_table* session_table(dbs_session* s, dbs_dd* dd) {
    dbs_session_table** link = &s->tables;
    for (dbs_session_table* t = s->tables; t; t = t->next) {
        if (t->dd == dd) return t;
        if (strcmp(t->dd->tname, dd->tname) >= 0) break;
        link = &t->next;
    }
    dbs_session_table* t = static_cast<dbs_session_table*>(mal_alloc(sizeof(dbs_session_table), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!t) {
        dbs_errno = DBS_E_MEMORY;
        return nullptr;
    }
    memset(t, 0, sizeof *t);
    t->owner.kind = DBS_OWNER_TABLE;
    t->owner.table = t;
    t->session = s;
    t->dd = dd;
    t->mem_id = s->mem_id;
    // The shadow table's record: a copy that names the shadow dictionary.
    if (dd->shadow) {
        // Both records are allocated before either is linked, so a failure here only has to free
        // the first one.
        auto* sh = static_cast<dbs_session_table*>(mal_alloc(sizeof(dbs_session_table), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
        if (!sh) {
            mal_free(t);
            dbs_errno = DBS_E_MEMORY;
            return nullptr;
        }
        *sh = *t;
        // The copy still points at the main record as its owner, so this must be set anew.
        sh->owner.table = sh;
        sh->dd = dd->shadow;
        t->shadow = sh;
    }
    // The link still points to where the walk stopped, so the new record goes in just before that
    // entry, or at the end. The shadow is not on the session's list and is reached through its
    // main record.
    t->next = *link;
    *link = t;
    // The dictionaries keep their records too.
    dbs_session_table_link(t);
    return t;
}

// Tries a cursor of this table whose detach is pending, then a free one, then a new one. New and
// free cursors are put on the active list here.
dbs_cursor* take_cursor(dbs_session* s, dbs_session_table* t) {
    for (dbs_cursor** p = &s->delayed_detach; *p; p = &(*p)->next_delayed) {
        dbs_cursor* c = *p;
        if (c->table != t) continue;
        *p = c->next_delayed;
        c->next_delayed = nullptr;
        c->flags &= ~DBS_CUR_DELAYED;
        // Pushing it again would make the active list loop. It also keeps DBS_CUR_KNOWN, so the
        // attach does not call the driver a second time.
        return c;  // still on the active list
    }
    dbs_cursor* c = t->free_cursors;
    // A free cursor still has its row buffer and its handle, so it comes back under its earlier
    // id.
    if (c) {
        t->free_cursors = c->next;
    } else {
        c = static_cast<dbs_cursor*>(mal_alloc(sizeof(dbs_cursor), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
        if (!c) return dbs_errno = DBS_E_MEMORY, nullptr;
        memset(c, 0, sizeof *c);
        c->table = t;
        // The server's image: the client's row and the hidden columns after it.
        int32_t size = t->dd->row_len_server > t->dd->row_len ? t->dd->row_len_server : t->dd->row_len;
        // The larger of the two lengths counts: 100 and 120 give 120 bytes. A length of 0 still
        // allocates one byte.
        c->row = static_cast<char*>(mal_alloc(size > 0 ? size : 1, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
        c->cursor_id = c->row ? dbs_handle_add(DBS_H_CURSOR, c) : 0;
        // Ids start at 1, so 0 stands for a missing row buffer as well as for a failed handle.
        if (!c->cursor_id) {
            if (c->row) mal_free(c->row);
            mal_free(c);
            dbs_errno = DBS_E_MEMORY;
            return nullptr;
        }
    }
    c->next = t->active;
    t->active = c;
    return c;
}

}  // namespace

int dbs_attach_cursor(int32_t session_id, int32_t* cursor_id, const char* table, int32_t compnr, int32_t kind) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nIn dbs_attach_cursor ");
    dbs_session* s = dbs_session_checked(session_id);
    if (!s) return -1;
    dbs_dd* dd = dbs_dd_find(table, compnr);
    if (!dd) return -1;
    dbs_session_table* t = session_table(s, dd);
    if (!t) return -1;
    // Kinds 2 and 3 share one cursor per session table, so repeated attaches of these kinds return
    // the same id.
    dbs_cursor* c = (kind == 2 || kind == 3) ? t->read_eq : nullptr;
    if (!c) {
        if (!(c = take_cursor(s, t))) return -1;
        if (!(c->flags & DBS_CUR_KNOWN)) {
            if (dbms_attach_cursor(c) < 0) return -1;
            c->flags |= DBS_CUR_KNOWN;
        }
        if (kind == 2 || kind == 3) t->read_eq = c;
    }
    *cursor_id = c->cursor_id;
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nCursor attached : cursor_id %d.", c->cursor_id);
    return 0;
}

// Ends the attachment at once, without looking at DBS_CUR_IN_TRANS; dbs_detach_cursor makes that
// check first. A cursor that is not on the active list gives -1.
int detach_cursor(dbs_cursor* c) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nIn detach_cursor cursor_id %d.", c->cursor_id);
    dbs_session_table* t = c->table;
    dbs_cursor** p = &t->active;
    while (*p && *p != c) p = &(*p)->next;
    if (!*p) return -1;
    *p = c->next;
    c->next = t->free_cursors;
    t->free_cursors = c;
    if ((c->flags & DBS_CUR_KNOWN) && dbms_detach_cursor(c) < 0) return -1;
    if (t->read_eq == c) t->read_eq = nullptr;
    c->flags &= ~(DBS_CUR_KNOWN | DBS_CUR_DELAYED);
    return 0;
}

int dbs_detach_cursor(int32_t cursor_id) {
    dbs_cursor* c = dbs_cursor_by_id(cursor_id);
    if (!c) {
        log_mesg(__FILE__, __LINE__, "Detach id", 0, "Detach cursor id %d not found.", cursor_id);
        dbs_errno = DBS_E_ILLEGAL_ARG;
        return -1;
    }
    dbs_session_table* t = c->table;
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nIn dbs_detach_cursor id %d, table %s.", cursor_id, t->dd->tname);
    // These cases succeed without doing anything: the cursor is already detached, its detach is
    // already queued (a second push would damage the queue), or it is the shared cursor of kinds 2
    // and 3.
    if (!(c->flags & DBS_CUR_KNOWN) || (c->flags & DBS_CUR_DELAYED) || t->read_eq == c) return 0;
    // The cursor stays active and known to the driver while it is queued, so take_cursor can hand
    // it out again.
    if (c->flags & DBS_CUR_IN_TRANS) {
        c->flags |= DBS_CUR_DELAYED;
        c->next_delayed = t->session->delayed_detach;
        t->session->delayed_detach = c;
        return 0;
    }
    return detach_cursor(c);
}
