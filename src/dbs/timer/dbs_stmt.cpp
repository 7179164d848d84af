// The statement layer: open, execute, fetch, break and close with their
// state checks, over the timed statement wrappers.
#include "dbs/timer/dbs_stmt.h"

#include <initializer_list>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_timer.h"
#include "platform/lang/data_lang.h"
#include "platform/mem/mem.h"

namespace {

// An internal error about the statement's state with its message, written out.
int state_error(const dbs_stmt* st, const char* message, int line) {
    dbs_internal_error(__FILE__, line, DBS_UNEXPECTED, 1, DBS_ARG_OCT, st->state);
    dbs_mesg_printf("%s", message);
    return detail_error_flush(__FILE__, line);
}

// Frees the three entry arrays and the language slots and resets them to empty, so a second call
// finds nothing to free. After a failed open some of them may still be null.
void free_arrays(dbs_stmt* st) {
    for (void* p : {static_cast<void*>(st->key_array.entries), static_cast<void*>(st->bind_array.entries),
                    static_cast<void*>(st->define_array.entries), static_cast<void*>(st->lang_slots)})
        if (p) mal_free(p);
    st->key_array = {};
    st->bind_array = {};
    st->define_array = {};
    st->lang_slots = nullptr;
    st->lang_room = 0;
}

// Zeroed memory under the statement's memory id. A request for 0 bytes is raised to 1, so that
// null means a failed allocation even for an array without entries.
void* alloc(const dbs_stmt* st, int32_t bytes) {
    void* p = mal_alloc(bytes > 0 ? bytes : 1, MAL_BY_ID | MAL_TRACKED | MAL_ZERO, st->mem_id);
    if (!p) dbs_errno = DBS_E_MEMORY;
    return p;
}

bool is_array(const dbs_column* c) { return (c->flags & DBS_COL_ARRAY) && c->dept > 1; }

int languages(void) {
    int n = data_lang_active_count();
    return n > 0 ? n : 1;
}

// Lays the entries out one after another from start. An array column takes dept elements of size +
// 1 bytes, the last byte being the indicator: size 10 and dept 3 give 10 + 11 * 2 + 1 = 33. From
// start 0, a plain column of 4 bytes and that array get offsets 0 and 4, and the next entry 37.
void assign(dbs_bind_array* a, int32_t start, dbs_stmt* st, bool defines) {
    int32_t at = start;
    for (int i = 0; i < a->count; ++i) {
        dbs_bind_entry& e = a->entries[i];
        e.offset = at;
        at += e.column->size;
        // An input-only array entry (flag 8) gets room for one value without an indicator byte.
        // DBS_SO_ARRAYS is what lets after_fetch do its work.
        if (is_array(e.column) && !(e.flags & 8)) {
            at += (e.column->size + 1) * (e.column->dept - 1) + 1;
            if (defines) st->options |= DBS_SO_ARRAYS;
        }
    }
}

// Indicator bytes and language marks of array columns after a fetch.
void after_fetch(dbs_stmt* st, char* row) {
    if (!(st->options & DBS_SO_ARRAYS) || !row) return;
    int slot = 0;
    for (int i = 0; i < st->define_array.count; ++i) {
        dbs_bind_entry& e = st->define_array.entries[i];
        const dbs_column* c = e.column;
        if (!is_array(c)) continue;
        char* value = row + e.offset;
        if (st->options & DBS_SO_LANG) {
            for (int k = 0; k < c->dept; ++k, ++slot) {
                char* indicator = value + k * (c->size + 1) + c->size;
                const char* code = st->lang_slots && slot * 5 + 5 <= st->lang_room ? st->lang_slots + slot * 5 : "     ";
                bool blank = true;
                for (int b = 0; b < 5; ++b) blank = blank && code[b] == ' ';
                char text[6] = {code[0], code[1], code[2], code[3], code[4], 0};
                // A blank code gives 0xc0 plus the element number from 1, so 0xc1 for the first
                // element; otherwise the byte is 0x40 plus the language index. The double modulo
                // keeps a negative index in range: -1 becomes 63 and the byte 0x7f.
                int index = data_lang_index(text);
                *indicator = static_cast<char>(blank ? 0xc0 + (k + 1) : 0x40 + ((index % 64 + 64) % 64));
            }
        } else if (!(e.flags & 8)) {
            char* after = value + c->size;
            *after = 0x40;
            int n = (languages() - 1) * (c->size + 1);
            for (int b = 0; b < n; ++b) after[1 + b] = static_cast<char>(0xFF);
            if (dbs_log_on(DBS_LOG_DEBUG))
                dbs_log_printf("\nAfter fetch operation set %d bytes to 0xFF (at %p)", n, static_cast<void*>(after + 1));
        }
    }
}

}  // namespace

// Builds the define or the bind array with offsets still 0; the two offset functions fill them in
// later. Entries point at the columns and do not copy them, so the columns must outlive the array.
int dbs_stmt_bind_array(dbs_stmt* st, dbs_session_table* table, bool defines) {
    uint32_t mask = defines ? (st->options & DBS_SO_DEFINE_MASK) : (st->options & (DBS_SO_BINDS | DBS_SO_BIND_ALL | DBS_SO_LANG));
    if (!(mask & (0x1 | 0x2 | 0x8 | 0x10)))
        return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED | DBS_FLUSH_NOW, 1, DBS_ARG_HEX, mask);
    dbs_column** list = defines ? st->define_cols : st->bind_cols;
    int32_t n = defines ? st->n_define : st->n_bind;
    const dbs_dd* dd = table ? table->dd : nullptr;
    bool all = (mask & (0x2 | 0x10)) && dd;
    if (all) n = dd->n_columns;
    dbs_bind_array* a = defines ? &st->define_array : &st->bind_array;
    a->entries = static_cast<dbs_bind_entry*>(alloc(st, static_cast<int32_t>(n * sizeof(dbs_bind_entry))));
    if (!a->entries) return -1;
    a->count = n;
    for (int i = 0; i < n; ++i) {
        dbs_bind_entry& e = a->entries[i];
        e.indicator = 0;
        e.flags = (mask & 0x4) ? 17 : 1;
        if (st->head.kind == DBS_OWNER_TABLE || st->head.kind == DBS_OWNER_UPDATE) e.flags |= 0x20000;
        // The last n_input_only entries get flag 8: with n 5 and n_input_only 2, these are entries
        // 3 and 4.
        if (i >= n - st->n_input_only) e.flags |= 8;
        e.column = all ? &dd->columns[i] : list[i];
        e.offset = 0;
    }
    return 0;
}

// Counts the entries in one pass and fills them in a second. An array column gives one value entry
// (kind 9) per element, each followed by a kind 10 entry when languages are wanted. A plain column
// and an array of dept 3 need 1 + 3 = 4 entries, or 1 + 6 = 7 with languages. Both passes must
// apply the same conditions, or the fill would run past the room.
int dbs_stmt_key_array(dbs_stmt* st, dbs_session_table* table) {
    const dbs_dd* dd = table ? table->dd : nullptr;
    bool from_keys = st->options & DBS_SO_KEYS;
    // DBS_SO_KEYS wins over DBS_SO_KEY_ONE, which takes the table's first column; with neither,
    // all columns of the table are keys, or none without a dd.
    int32_t n = from_keys ? st->n_key : (st->options & DBS_SO_KEY_ONE) ? 1 : dd ? dd->n_columns : 0;
    bool lang = (st->options & DBS_SO_LANG) && dd && dd->n_mlf_columns > 0;
    int32_t room = 0;
    for (int i = 0; i < n; ++i) {
        const dbs_column* c = from_keys ? st->key_cols[i] : &dd->columns[i];
        room += is_array(c) ? c->dept * (lang ? 2 : 1) : 1;
    }
    st->key_array.entries = static_cast<dbs_key_entry*>(alloc(st, static_cast<int32_t>(room * sizeof(dbs_key_entry))));
    if (!st->key_array.entries) return -1;
    int32_t k = 0;
    for (int i = 0; i < n; ++i) {
        dbs_column* c = from_keys ? st->key_cols[i] : &dd->columns[i];
        if (!is_array(c)) {
            st->key_array.entries[k++] = {c, 0, 9};
            continue;
        }
        for (int e = 1; e <= c->dept; ++e) {
            st->key_array.entries[k++] = {c, e, 9};
            if (lang) st->key_array.entries[k++] = {c, e, 10};
        }
    }
    st->key_array.count = k;
    return 0;
}

void dbs_stmt_bind_offsets(dbs_stmt* st, int32_t start) { assign(&st->bind_array, start, st, false); }

// Also makes room for the language codes, 5 bytes per array element: arrays of dept 3 and 4 need
// 35 bytes. The buffer does not shrink, and when growing fails lang_slots and lang_room keep their
// old values.
void dbs_stmt_define_offsets(dbs_stmt* st, int32_t start) {
    assign(&st->define_array, start, st, true);
    int32_t need = 0;
    for (int i = 0; i < st->define_array.count; ++i)
        if (is_array(st->define_array.entries[i].column)) need += 5 * st->define_array.entries[i].column->dept;
    if ((st->options & DBS_SO_LANG) && need > st->lang_room) {
        void* grown = st->lang_slots ? mal_realloc(st->lang_slots, need) : alloc(st, need);
        if (grown) {
            st->lang_slots = static_cast<char*>(grown);
            st->lang_room = need;
        }
    }
}

// A select builds a key array and opens through dbs_sql_open_cursor. The other kinds build define
// and bind arrays, and need a session that is not read-only and passes dbs_check_transaction
// before the driver's slot is called. A failure while building or opening frees the arrays again.
int dbs_stmt_check_open(dbs_stmt* st, dbs_session_table* table) {
    const dbs_slots& s = dbs_desc.slots;
    if (!s.db_stmt_open || !s.db_stmt_execute || !s.db_stmt_fetch || !s.db_stmt_close)
        return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED | DBS_FLUSH_NOW, 4, DBS_ARG_PTR,
                                  reinterpret_cast<void*>(s.db_stmt_open), DBS_ARG_PTR,
                                  reinterpret_cast<void*>(s.db_stmt_execute), DBS_ARG_PTR,
                                  reinterpret_cast<void*>(s.db_stmt_fetch), DBS_ARG_PTR,
                                  reinterpret_cast<void*>(s.db_stmt_close));
    if (st->state & DBS_STMT_OPENED) return state_error(st, "\nStatement already opened.", __LINE__);
    int kind = st->head.kind;
    uint32_t o = st->options;
    bool bad = ((o & DBS_SO_BINDS) && st->n_bind <= 0) || ((o & 0x1) && st->n_define <= 0) ||
               ((o & DBS_SO_KEYS) && st->n_key <= 0) ||
               ((kind == DBS_OWNER_TABLE || kind == DBS_OWNER_UPDATE) && !(o & DBS_SO_DEFINE_MASK));
    if (bad)
        return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED | DBS_FLUSH_NOW, 8, DBS_ARG_INT, kind,
                                  DBS_ARG_HEX, o, DBS_ARG_PTR, static_cast<void*>(st->bind_cols), DBS_ARG_INT,
                                  st->n_bind, DBS_ARG_PTR, static_cast<void*>(st->define_cols), DBS_ARG_INT,
                                  st->n_define, DBS_ARG_PTR, static_cast<void*>(st->key_cols), DBS_ARG_INT,
                                  st->n_key);
    int r = 0;
    if (kind == DBS_OWNER_SELECT) {
        r = dbs_stmt_key_array(st, table);
    } else {
        if (o & DBS_SO_DEFINE_MASK) r = dbs_stmt_bind_array(st, table, true);
        if (r == 0 && (o & (DBS_SO_BINDS | DBS_SO_BIND_ALL | DBS_SO_LANG))) r = dbs_stmt_bind_array(st, table, false);
    }
    if (r != 0) {
        free_arrays(st);
        return -1;
    }
    dbs_session* session = table ? table->session : nullptr;
    // The owner holds pointers to the arrays inside st itself, so a statement copied or moved
    // after this would still refer to the old place.
    st->owner.head = {kind, session, table};
    st->owner.keys = &st->key_array;
    st->owner.binds = &st->bind_array;
    st->owner.defines = &st->define_array;
    st->owner.open_options = ((o & DBS_SO_OPEN_130) ? 130 : 0) | ((o & DBS_SO_OPEN_2) ? 2 : 0) |
                             ((o & DBS_SO_LANG) ? 0x100 : 0);
    if (kind == DBS_OWNER_SELECT) {
        r = dbs_sql_open_cursor(kind, &st->owner.head, &st->head);
    } else {
        if (!session) {
            r = dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL | DBS_FLUSH_NOW, 1, DBS_ARG_PTR,
                                   static_cast<void*>(table));
        } else if (session->flags & DBS_SES_READONLY) {
            dbs_errno = DBS_E_READ_ONLY;
            r = -1;
        } else if (dbs_check_transaction(session) != 0) {
            r = -1;
        } else {
            st->head.session = session;
            st->head.owner = &st->owner.head;
            dbs_timing t = dbs_timed_begin(DBS_OP_OPEN);
            r = dbs_desc.slots.db_stmt_open(kind, &st->owner.head, &st->head);
            dbs_timed_end(t, DBS_OP_OPEN);
        }
    }
    if (r != 0) {
        free_arrays(st);
        return -1;
    }
    // Assigned, not or-ed in: this also drops a DBS_STMT_BROKEN left from an earlier run, since
    // close does not clear that bit.
    st->state = DBS_STMT_OPENED;
    return 0;
}

int dbs_stmt_check_execute(dbs_stmt* st, int32_t bind_offset, int32_t define_offset, int32_t count) {
    if (!(st->state & DBS_STMT_OPENED)) return state_error(st, "\nStatement not opened before execute.", __LINE__);
    dbs_stmt_bind_offsets(st, bind_offset);
    dbs_stmt_define_offsets(st, define_offset);
    st->define_start = define_offset;
    int32_t result = 0;
    if (dbs_stmt_execute(&st->head, count, &result) != 0) return -1;
    // Clearing DBS_STMT_BROKEN lets a later break reach the driver again.
    st->state = (st->state | DBS_STMT_EXECUTED) & ~(DBS_STMT_FETCHED | DBS_STMT_BROKEN);
    // An update or delete with result 0 is reported as DBS_E_NOREC with -1, yet the statement
    // already counts as executed.
    if ((st->head.kind == DBS_OWNER_UPDATE || st->head.kind == DBS_OWNER_DELETE) && result == 0) {
        dbs_errno = DBS_E_NOREC;
        return -1;
    }
    return 0;
}

// Uses the define start kept by the last execute. A given row also becomes the define area from
// here on; with null the former one stays. A negative result returns before DBS_STMT_FETCHED is
// set.
int dbs_stmt_check_fetch(dbs_stmt* st, char* row) {
    if (!(st->state & DBS_STMT_EXECUTED)) return state_error(st, "\nStatement not executed before fetch.", __LINE__);
    dbs_stmt_define_offsets(st, st->define_start);
    if (row) st->define_values = row;
    int r = dbs_stmt_fetch(&st->head);
    if (r < 0) return r;
    after_fetch(st, row);
    st->state |= DBS_STMT_FETCHED;
    return r;
}

// A second break before the next execute returns 0 without a call. The bit is set whatever the
// cursor call returns, so a failed break is not repeated.
int dbs_stmt_check_break(dbs_stmt* st) {
    if (!(st->state & DBS_STMT_OPENED)) return state_error(st, "\nStatement not opened before break.", __LINE__);
    if (st->state & DBS_STMT_BROKEN) return 0;
    int r = dbs_sql_break_cursor(&st->head);
    st->state |= DBS_STMT_BROKEN;
    return r;
}

// The arrays are freed after the cursor call, because the owner set up at open points to them, and
// even when that call fails. The statement can then be opened again.
int dbs_stmt_check_close(dbs_stmt* st) {
    if (!(st->state & DBS_STMT_OPENED)) return state_error(st, "\nStatement not opened before close.", __LINE__);
    int r = dbs_sql_close_cursor(&st->head);
    free_arrays(st);
    st->state &= ~(DBS_STMT_OPENED | DBS_STMT_EXECUTED | DBS_STMT_FETCHED);
    return r;
}
