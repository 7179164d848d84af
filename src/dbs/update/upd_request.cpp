// Request 11: the receive of the per-table DUB images (tables without a
// dictionary wait in the session's waiting list), the execute that runs
// the DUBs of all tables in the order of their sequence numbers, and the
// reply.
#include <cstring>
#include <utility>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/update/dbs_update.h"
#include "dbs/update/dbs_update_int.h"
#include "dbsbase/wire/dbs_wire.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "rds/rds.h"

namespace {

// The list head is kept in the session under another type; returning a reference lets callers push
// to and unlink from it directly.
dbs_dub_waiting*& waiting_of(dbs_session* s) { return reinterpret_cast<dbs_dub_waiting*&>(s->pending_updates); }

// Fetches the next DUB of a table into its buffer: its sequence number, -1
// when none is left, or -2 with dbs_errno for a broken image.
int32_t next_dub(dbs_dub_state* st, const dbs_dd* dd) {
    // A table without an image is treated like one whose DUBs are used up.
    int r = st->rds ? dub_fetch(st, dd) : 1;
    if (r == 1) return -1;
    if (r != 0) {
        if (!dbs_errno) dbs_errno = DBS_E_ILLEGAL_ARG;
        log_mesg(__FILE__, __LINE__, "Buffered update", 0,
                 "The buffered updates of table %.8s (company number %d) cannot be read: DUB %d of the image does "
                 "not fit the table's row (a column out of order or beyond the row, a value longer than its column).",
                 dd->tname, dd->compnr, st->rds->cur_entry + 1);
        return -2;
    }
    // The sequence number is the first field of the buffer; the caller compares it with those of
    // the other tables.
    return dbs_row_get_long(st->buf);
}

// DUBs kept from an earlier request (the update waited for a dictionary)
// may have lost their table's shared cursor to a commit, and their record
// to a dictionary sent again: the table's cursor is attached again and the
// DUBs go to its record.
int reattach_kept(dbs_session* s) {
    for (dbs_session_table* t = s->tables; t; t = t->next) {
        auto* st = static_cast<dbs_dub_state*>(t->dub);
        // Only tables with unread DUBs and no cursor are of interest; seq is 0 while an image has
        // been received but not started.
        if (!st || !st->rds || st->rds->tot_entry == 0 || st->seq != 0 || t->read_eq) continue;
        dbs_cursor* c = dbs_attach_dub_cursor(s, t->dd->tname, t->dd->compnr);
        if (!c) return -1;
        // The cursor may belong to a newer record of the same table. The two states are swapped,
        // not copied, so each still has exactly one owner.
        if (c->table != t) std::swap(t->dub, c->table->dub);
    }
    return 0;
}

void empty_all(dbs_session* s) {
    for (dbs_session_table* t = s->tables; t; t = t->next) dub_empty(static_cast<dbs_dub_state*>(t->dub));
}

}  // namespace

int dbs_recv_update_list(int32_t session_id, dbs_session** session, dbs_wire_in* in) {
    dbs_session* s = dbs_session_checked(session_id);
    *session = s;
    int32_t n = dbs_wire_i16(in);
    int32_t failed = 0;
    bool missing = false;
    for (int32_t i = 0; i < n && !in->eof; ++i) {
        char name[9] = {};
        dbs_wire_bytes(in, name, 8, 8);
        int16_t compnr = int16_t(dbs_wire_i16(in));
        // Once the session is missing or a table has failed, the remaining images are still read
        // and dropped, so that the stream stays in step with the message.
        if (!s || failed) {
            rds_read_packed(0, in->s, 1);
            continue;
        }
        dbs_errno = 0;
        dbs_cursor* c = dbs_attach_dub_cursor(s, name, compnr);
        if (c) {
            auto* st = static_cast<dbs_dub_state*>(c->table->dub);
            // The completeness check may set dbs_errno, but its outcome does not matter until the
            // execute, so the code is restored.
            int32_t keep = dbs_errno;
            check_dd_references_complete_for_update(c->table->dd);
            dbs_errno = keep;
            if (rds_read_stream(in->s, st->rds) != 0) {
                // The first failure is kept, with a fallback when no code was set, and the tables
                // after it are only skipped.
                failed = dbs_errno ? dbs_errno : DBS_E_ILLEGAL_ARG;
                in->lost = in->lost || in->eof;
            }
            // Zero marks the image as new, which is what the execute looks for when it fetches
            // first DUBs.
            st->seq = 0;
            continue;
        }
        // Without a dictionary the image cannot be interpreted yet, so it is kept packed with its
        // table name and company until the execute.
        if (dbs_errno == DBS_E_NO_DD) {
            auto* w = static_cast<dbs_dub_waiting*>(mal_alloc(sizeof(dbs_dub_waiting), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, s->mem_id));
            if (!w) {
                failed = DBS_E_MEMORY;
                rds_read_packed(0, in->s, 1);
                continue;
            }
            memset(w, 0, sizeof *w);
            memcpy(w->table, name, 8);
            w->compnr = compnr;
            w->image = rds_read_packed(s->mem_id, in->s, 0);
            // New entries go to the front, which reverses their order; that is harmless, since the
            // sequence numbers decide the order of execution.
            w->next = waiting_of(s);
            waiting_of(s) = w;
            missing = true;
            continue;
        }
        failed = dbs_errno ? dbs_errno : DBS_E_STATE;
        rds_read_packed(0, in->s, 1);
    }
    // A missing session outranks a failed table, and that outranks a missing dictionary, which the
    // client can cure by sending it.
    if (!s) return dbs_errno = DBS_E_NO_SERVER, -1;
    if (failed) return dbs_errno = failed, -1;
    if (missing) return dbs_errno = DBS_E_NO_DD, -1;
    return 0;
}

int dbs_exec_update(dbs_msg* msg) {
    dbs_log_debug("\ndbs_exec_update");
    dbs_session* s = dbs_session_checked(msg->session_id);
    if (!s) return -1;
    dbs_errno = 0;
    dbs_upd_error = {};
    bool refs_incomplete = false, still_missing = false, error = false;
    int32_t saved = 0;
    // While dictionaries are pending nothing is attached or run, and the DUBs stay for a later
    // request.
    if (detect_pending_dd()) {
        refs_incomplete = true;
    } else {
        // p points at the link leading to the current entry, so an entry can be taken out without
        // keeping its predecessor.
        for (dbs_dub_waiting** p = &waiting_of(s); *p;) {
            dbs_dub_waiting* w = *p;
            dbs_cursor* c = dbs_attach_dub_cursor(s, w->table, w->compnr);
            if (!c) {
                if (dbs_errno != DBS_E_NO_DD) return -1;
                still_missing = true;
                dbs_errno = 0;
                p = &w->next;
                continue;
            }
            auto* st = static_cast<dbs_dub_state*>(c->table->dub);
            // On a failed load the entry is still in the list, since it is unlinked only after
            // this line.
            if (w->image && rds_load_packed(w->image, st->rds) != 0) return dbs_errno ? -1 : (dbs_errno = DBS_E_STATE, -1);
            st->seq = 0;
            *p = w->next;
            if (w->image) mal_free(w->image);
            mal_free(w);
            // A dictionary that has just arrived can refer to tables that are themselves still
            // unknown, and then execution has to wait again.
            if (check_dd_references_complete_for_update(c->table->dd) == 0) refs_incomplete = true;
            dbs_errno = 0;
        }
    }
    if (!refs_incomplete && !still_missing && reattach_kept(s) != 0) {
        error = true;
        saved = dbs_errno;
    }
    if (!refs_incomplete && !still_missing) {
        // Fetches the first DUB of each table with a new image, so that every table offers a
        // sequence number before the first choice is made.
        for (dbs_session_table* t = s->tables; t && !error; t = t->next) {
            auto* st = static_cast<dbs_dub_state*>(t->dub);
            if (!st || !st->rds || st->seq != 0) continue;
            if (dub_buffer_ready(st, t->dd) != 0) {
                error = true;
                saved = dbs_errno;
                break;
            }
            // A failed rewind counts as no DUBs, while -2 is a broken image and stops the request
            // before anything has run.
            st->seq = rds_rewind(st->rds) != 0 ? -1 : next_dub(st, t->dd);
            if (st->seq == -2) {
                error = true;
                saved = dbs_errno;
                break;
            }
        }
        // Merges the tables by sequence number. If one table holds 1, 2 and 5 and another 3 and 4,
        // the first runs 1 and 2, then its 5 is not the expected 3; the second runs 3 and 4, and
        // the first comes back for 5.
        while (!error) {
            dbs_session_table* pick = nullptr;
            for (dbs_session_table* t = s->tables; t; t = t->next) {
                auto* st = static_cast<dbs_dub_state*>(t->dub);
                // Zero and the negative marks are not sequence numbers, so such tables are never
                // picked.
                if (st && st->seq > 0 && (!pick || st->seq < static_cast<dbs_dub_state*>(pick->dub)->seq)) pick = t;
            }
            if (!pick) break;
            auto* st = static_cast<dbs_dub_state*>(pick->dub);
            int32_t expected = st->seq;
            // As long as the numbers follow each other the same table goes on, which saves a
            // search through all tables for each DUB.
            while (st->seq == expected) {
                dbs_log_debug("\n[%d] Exec Update Dub %d.", int(s->session_id), int(st->seq));
                if (dbs_row_action(s, pick, st->seq) != 0) {
                    error = true;
                    saved = dbs_errno;
                    break;
                }
                ++expected;
                st->seq = next_dub(st, pick->dd);
                if (st->seq == -2) {
                    error = true;
                    saved = dbs_errno;
                }
            }
        }
        // After an error the DUBs not yet run are dropped in every table, not just in the failing
        // one.
        if (error) empty_all(s);
        for (dbs_session_table* t = s->tables; t; t = t->next) {
            auto* st = static_cast<dbs_dub_state*>(t->dub);
            if (!st) continue;
            dub_empty(st);
            if (st->held_inserts) {
                // The mark is cleared before the flush. Inserts are flushed even after an error,
                // but a flush failure is reported only when there was no earlier one.
                st->held_inserts = 0;
                if (flush_buffered_inserts(t) != 0 && !error) {
                    error = true;
                    saved = dbs_errno;
                }
            }
            st->seq = 0;
        }
    }
    // With something still missing, the run above was skipped and the DUBs are kept; DBS_E_NO_DD
    // makes the reply list the dictionaries to send.
    if ((dbs_errno == 0 && waiting_of(s)) || refs_incomplete || still_missing) {
        dbs_errno = saved ? saved : DBS_E_NO_DD;
        return -1;
    }
    if (saved) dbs_errno = saved;
    return error ? -1 : 0;
}

void dbs_send_updates(al_stream* out, dbs_msg* msg) {
    // The result comes first and decides what follows: a list of missing dictionaries, an error
    // record, or nothing more.
    dbs_wire_put_i32(out, msg->result);
    if (msg->result == DBS_E_NO_DD) {
        static char list[DBS_MISSING_MAX * DBS_MISSING_ENTRY];
        int count = 0;
        // This repeats the test of the execute: pending dictionaries are listed first, and only
        // otherwise the tables of the waiting list.
        if (detect_pending_dd()) {
            count = find_missing_dds(list);
        } else if (dbs_session* s = dbs_session_lookup(msg->session_id)) {
            for (dbs_dub_waiting* w = waiting_of(s); w && count < DBS_MISSING_MAX; w = w->next)
                fill_missing_dd(&count, w->table, list, w->compnr);
        }
        // The count goes out ahead of fixed-size entries, so the receiver can tell the length; it
        // may be 0 when the session is unknown.
        dbs_wire_put_i32(out, count);
        dbs_wire_put_bytes(out, list, count * DBS_MISSING_ENTRY);
        return;
    }
    if (msg->result == DBS_E_DUB) {
        dbs_wire_put_i32(out, dbs_upd_error.code);
        // The name is sent as exactly eight bytes, filled up with zeros and not terminated when it
        // uses all eight.
        char name[8] = {};
        memcpy(name, dbs_upd_error.table, strnlen(dbs_upd_error.table, 8));
        dbs_wire_put_bytes(out, name, 8);
        dbs_wire_put_i16(out, dbs_upd_error.compnr);
        const char* text = dbs_upd_error.detail;
        // The detail text is cut at DETAIL_ERROR_SIZE and sent with its length; without a text
        // only the 0 goes out.
        int32_t n = text ? int32_t(strnlen(text, DETAIL_ERROR_SIZE)) : 0;
        dbs_wire_put_i32(out, n);
        if (n) dbs_wire_put_bytes(out, text, n);
        // The pointer refers to a buffer shared between requests, so it is dropped once sent.
        dbs_upd_error.detail = nullptr;
    }
}
