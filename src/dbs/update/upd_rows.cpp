// The insert, delete and update row actions of a buffered update: the
// statement paths over the table's statement cache with the checks the
// flags word asks for, and the driver row commands of the no-references
// mode.
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/refs/dbs_refs.h"
#include "dbs/role/dbs_role.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "dbs/update/dbs_update_int.h"
#include "platform/data/uuid.h"

namespace {

// Each value is an option word that the statement cache compares when it looks for a statement.
// None of them has bit 0x4, with which a cached update would match whatever its columns are, so
// each different set of changed columns gets its own update statement.
enum : uint32_t { OPT_INSERT = 0x2, OPT_KEYED = 0x8, OPT_UPDATE = 0x9 };
enum { MAX_UPDATE_COLS = 1024, LOCATOR_SIZE = 49 };

// A missing index 1 and one without parts both give null with DBS_E_STATE, so callers test only
// the pointer.
const dbs_index* primary_of(const dbs_dd* dd) {
    const dbs_index* p = dbs_dd_find_index(dd, 1);
    if (!p || p->n_parts == 0) dbs_errno = DBS_E_STATE;
    return p && p->n_parts ? p : nullptr;
}

// Works on the caller's row in place, so whatever counts the caller had put there are lost. Either
// column may be absent.
void zero_counters(const dbs_dd* dd, char* row) {
    if (dd->refcntd_col) memset(row + dd->refcntd_col->offset, 0, 4);
    if (dd->refcntu_col) memset(row + dd->refcntu_col->offset, 0, 4);
}

// Runs a keyed write (kind 3 or 4) and breaks it off; 0 or -1.
int keyed_write(dbs_session_table* t, int32_t kind, uint32_t options, dbs_column** keys, int32_t n_keys,
                dbs_column** cols, int32_t n_cols, const char* key, char* values) {
    // The cache lookup takes the written columns first and the key columns after the table, the
    // reverse of this function's own order.
    dbs_stmt* st = find_sql_stmt(cols, t, keys, n_keys, n_cols, kind, options);
    if (!st) return -1;
    int r = exec_stmt_profiled(key, t, st, values, 0);
    // The break leaves dbs_errno alone, so callers can still test it for DBS_E_NOREC.
    stmt_break_keep(st);
    return r;
}

// Changes the caller's row before it is written: the counters become 0 and a uuid column gets a
// new value. Returns 0 for a forgiven duplicate as well as for a stored row.
int insert_row_sql(char* row, dbs_cursor* cursor, uint32_t flags) {
    dbs_session_table* t = cursor->table;
    const dbs_dd* dd = t->dd;
    zero_counters(dd, row);
    if (dd->uuid_col) {
        AlUuid id;
        char text[24];
        if (uuid_create(&id) != 0) return dbs_errno = DBS_E_STATE, -1;
        uuid_to_base64(text, &id);
        // The 128 bits of a uuid take 22 base64 characters at 6 bits each, so only those are
        // copied and no terminating zero goes into the row.
        memcpy(row + dd->uuid_col->offset, text, 22);
        if (dd->n_mlf_columns > 0) mlf_write_indicators(dd, row);
    }
    dbs_stmt* st = find_sql_stmt(nullptr, t, nullptr, 0, 0, 2, OPT_INSERT);
    if (!st) return -1;
    int32_t option = 0;
    auto* state = static_cast<dbs_dub_state*>(t->dub);
    // Option 1 lets the insert be held, and is asked for only if the table has no outgoing
    // references. Option 4 sends at once.
    if ((flags & DUB_F_DUP_OK) && dd->n_refs_out == 0) option |= 1;
    if (flags & DUB_F_SEND) option |= 4;
    int r = exec_stmt_profiled(nullptr, t, st, row, option);
    // Keeps the mark that flush_if_marked reads. Option 1 sets it, option 5 (1 with 4) clears it,
    // and a plain 0 leaves it as it was, since rows held earlier may still wait.
    if (r == 0 && state) state->held_inserts = (option & 4) ? 0 : (state->held_inserts | (option & 1));
    // Taken before a duplicate is forgiven: r becomes 0 then too, but no row was stored and the
    // shadow table must not get its languages.
    bool inserted = r == 0;
    if (r != 0 && dbs_errno == DBS_E_DUP && (flags & DUB_F_DUP_OK)) dbs_errno = 0, r = 0;
    stmt_break_keep(st);
    if (inserted && dd->n_mlf_columns > 0 && t->shadow) r = mlf_insert_shadows(t, row, flags, option);
    return r;
}

}  // namespace

// Returns the length of the packed key in bytes, or 0 with dbs_errno set when there is no primary
// key. Callers here ignore the 0, because the keyed read that follows fails for the same reason.
int32_t pack_primary_key(const dbs_dd* dd, const char* row, char* out) {
    const dbs_index* p = primary_of(dd);
    if (!p) return 0;
    return int32_t(dbs_index_key_get(p, out, row) - out);
}

int read_row_by_key(dbs_session_table* t, const char* key, char* row, int lock) {
    return read_row_by_command(t, key, row, lock ? R_EQUAL_LOCK : R_EQUAL);
}

// Executes a select on the full primary key, fetches at most one row into the caller's buffer and
// breaks the statement off, so that it can be used again from the cache.
int read_row_by_command(dbs_session_table* t, const char* key, char* row, int32_t command) {
    const dbs_index* p = primary_of(t->dd);
    if (!p) return -1;
    // An option word of 0 means the command has no keyed read for this table.
    uint32_t options = dbs_read_option(command, t->dd);
    if (!options) return dbs_errno = DBS_E_STATE, -1;
    dbs_stmt* st = find_sql_stmt(nullptr, t, p->parts, p->n_parts, 0, 1, options);
    if (!st) return -1;
    int r = exec_stmt_profiled(key, t, st, row, 0);
    if (r == 0) r = fetch_stmt_profiled(t, row, st);
    // End of data, or a failure that left no error number, is reported as a missing record; other
    // errors pass unchanged.
    if (r != 0 && (dbs_errno == DBS_E_ENDFILE || dbs_errno == 0)) dbs_errno = DBS_E_NOREC;
    stmt_break_keep(st);
    return r;
}

// Without references mode the driver does the whole insert. Otherwise permission comes first, then
// the references, and the row itself last, so a refused row is never written.
int do_act_insert(dbs_cursor* cursor, char* row, uint32_t flags) {
    dbs_log_debug("function : do_act_insert\n");
    const dbs_dd* dd = cursor->table->dd;
    if (dbs_no_references_mode()) {
        zero_counters(dd, row);
        // The driver command takes its row from the cursor, not from an argument.
        memcpy(cursor->row, row, size_t(server_row_bytes(dd)));
        int32_t option = ((flags & DUB_F_DUP_OK) ? 1 : 0) | ((flags & DUB_F_SEND) ? 4 : 0);
        if (dbms_exec_row(cursor, R_INS, &option) == 0) return 0;
        if (dbs_errno == DBS_E_DUP && (flags & DUB_F_DUP_OK)) return dbs_errno = 0, 0;
        return -1;
    }
    if ((flags & DUB_F_PERM) && dbs_perm_check(row, cursor, R_INS) != 0) return -1;
    if ((flags & DUB_F_REFCNT) && check_and_update_reference(cursor, nullptr, row, 1, flags) != 0) return -1;
    if (insert_row_sql(row, cursor, flags) == 0) return 0;
    // The counts were raised before the insert, so a failed insert has to take them back, with the
    // same call that a delete uses. The insert's own error number is put back afterwards, as that
    // is the one the caller must see.
    if (flags & DUB_F_REFCNT) {
        int32_t keep = dbs_errno;
        update_refcnts_of_row(cursor, row, nullptr, flags);
        dbs_errno = keep;
    }
    return -1;
}

// Reads the row under lock, checks it, deletes it by key, and only then lowers the counts and
// removes the shadow row. The lock keeps the checked row from changing before the delete.
int do_act_delete(dbs_cursor* cursor, char* row, uint32_t flags, int32_t self_refs) {
    dbs_session_table* t = cursor->table;
    const dbs_dd* dd = t->dd;
    if (dbs_no_references_mode()) {
        memcpy(cursor->row, row, size_t(server_row_bytes(dd)));
        return dbms_exec_row(cursor, R_DEL, nullptr);
    }
    if ((flags & DUB_F_PERM) && dbs_perm_check(row, cursor, R_DEL) != 0) return -1;
    // Held inserts must reach the database first, or the keyed read could miss a row inserted
    // shortly before.
    if (flush_if_marked(t) != 0) return -1;
    std::vector<char> key(size_t(server_row_bytes(dd)) + 1), db(size_t(server_row_bytes(dd)) + 1);
    pack_primary_key(dd, row, key.data());
    if (read_row_by_key(t, key.data(), db.data(), 1) != 0) return -1;
    if ((flags & DUB_F_RUNTIME_REFS) && check_runtime_references(cursor, row, 3, flags, 0) != 0) return -1;
    if (check_delete_row(dd, row, db.data(), flags) != 0) {
        // Only a refusal because of existing references can be cured here, and only if the table
        // refers to itself and this is not a mere comparison.
        if (dbs_errno != DBS_E_REF_EXISTS || (flags & DUB_F_COMPARE_ONLY) || self_refs == 0) return -1;
        // Clearing row by row: the rows of this table that refer to this
        // one go first; then the freshly read row is checked again.
        if (complex_over_refs_in(cursor, db.data(), nullptr, flags, 5, self_refs) != 0) return -1;
        // Deleting the referring rows can change this row's counters, so the copy read before is
        // out of date.
        if (read_row_by_key(t, key.data(), db.data(), 1) != 0) return -1;
        if (check_delete_row(dd, db.data(), db.data(), flags) != 0) return -1;
    }
    if (flags & DUB_F_COMPARE_ONLY) return 0;
    // Needs no null test: the read above has already succeeded through the same index.
    const dbs_index* p = primary_of(dd);
    if (keyed_write(t, 4, OPT_KEYED, p->parts, p->n_parts, nullptr, 0, key.data(), nullptr) != 0) {
        // An accepted missing record ends the action here, so neither the counts nor the shadow
        // table are touched.
        if (dbs_errno == DBS_E_NOREC && (flags & DUB_F_NOREC_OK)) return dbs_errno = 0, 0;
        return -1;
    }
    if ((flags & DUB_F_REFCNT) && update_refcnts_of_row(cursor, row, nullptr, flags) != 0) return -1;
    if (t->shadow && dd->uuid_col && t->shadow->dd->uuid_col) {
        dbs_column* uuid = t->shadow->dd->uuid_col;
        // The shadow rows are found by the uuid of the row read from the database, not the
        // caller's. Finding none is no error, as a row need not have other languages.
        if (keyed_write(t->shadow, 4, OPT_KEYED, &uuid, 1, nullptr, 0, db.data() + dd->uuid_col->offset, nullptr) != 0) {
            if (dbs_errno != DBS_E_NOREC) return -1;
            dbs_errno = 0;
        }
    }
    return 0;
}

// Compares the old row a with the new row b and lists the columns to write. base_changed tells
// whether the base table itself needs a write, and marks gathers the changed languages for the
// shadow table. On -1 the list may be partly filled.
int collect_update_columns(const dbs_dd* dd, const char* a, const char* b, int32_t* count, dbs_column** list,
                           int* base_changed, uint8_t* marks) {
    *count = 0;
    *base_changed = 0;
    if (marks) memset(marks, 0, 64);
    for (int i = 0; i < dd->n_total_columns && i < dd->n_columns; ++i) {
        dbs_column* c = &dd->columns[i];
        // Counters and the uuid are not the caller's to change. An indicator column is not
        // compared either; it enters the list through the multi-language column it belongs to.
        if (c == dd->refcntd_col || c == dd->refcntu_col || c == dd->uuid_col || (c->flags & DBS_COL_TRIN)) continue;
        // A multi-language record: every language value of it (with the
        // status byte where one follows).
        if ((c->flags & DBS_COL_MLF) ? !mlf_record_differs(c, a, b) : memcmp(a + c->offset, b + c->offset, size_t(c->size)) == 0)
            continue;
        if ((c->type == DBS_T_STRING || c->type == DBS_T_TSTRING) && !(c->flags & DBS_COL_MLF)) {
            // Trailing blanks make no change.
            int n = c->size;
            const char* x = a + c->offset;
            const char* y = b + c->offset;
            int la = n, lb = n;
            while (la > 0 && (x[la - 1] == ' ' || x[la - 1] == 0)) --la;
            while (lb > 0 && (y[lb - 1] == ' ' || y[lb - 1] == 0)) --lb;
            // Zero bytes count as blanks here: "AB" with two blanks and "AB" with two zero bytes
            // both shorten to length 2 and are equal.
            if (la == lb && memcmp(x, y, size_t(la)) == 0) continue;
        }
        if (c->type == DBS_T_BLOB) {
            // The locator's bytes 19 to 26 may differ; any other change is refused.
            const char* x = a + c->offset;
            const char* y = b + c->offset;
            // In a full locator, bytes 0 to 18 and the 22 bytes from 27 to 48 must agree. A
            // shorter column has no such layout, so any difference in it is refused, without
            // reading past its end.
            bool fixed_differ = c->size < LOCATOR_SIZE ? true
                                                       : memcmp(x, y, 19) != 0 || memcmp(x + 27, y + 27, LOCATOR_SIZE - 27) != 0;
            // A permitted difference is not written either: the column stays out of the list.
            if (!fixed_differ) continue;
            dbs_log_debug("\nError: The blob locator for column '%s' was changed", c->name);
            dbs_log_debug("\n   Database value: '%.*s'", int(c->size), x);
            dbs_log_debug("\n   Modified value: '%.*s'", int(c->size), y);
            return dbs_errno = DBS_E_BLOB_LOCATOR, -1;
        }
        if (*count >= MAX_UPDATE_COLS) return dbs_errno = DBS_E_STATE, -1;
        auto add = [&](dbs_column* x) {
            // The parts of a split column share one indicator, so the same column can be offered
            // more than once.
            for (int j = 0; j < *count; ++j)
                if (list[j] == x) return;
            if (*count < MAX_UPDATE_COLS) list[(*count)++] = x;
        };
        auto changed = [&](dbs_column* x) {
            if (!(x->flags & DBS_COL_MLF)) {
                *base_changed = 1;
                return;
            }
            // Its indicator too (once for all parts), and the languages changed.
            if (x->mlf_trin) add(x->mlf_trin);
            // Stands in for the marks when the caller wants none.
            uint8_t own[64] = {};
            set_changed_per_lang(x, a, b, marks ? marks : own, base_changed);
        };
        if ((c->flags & (DBS_COL_SPLIT | DBS_COL_CONT)) && c->type == DBS_T_TSTRING) {
            // A part of a split column brings in the whole column.
            int first = i;
            while (first > 0 && !(dd->columns[first].flags & DBS_COL_BASE)) --first;
            // With parts 4, 5 and 6, where 4 and 5 carry DBS_COL_CONT, a change in 5 walks back to
            // 4, adds all three and ends with k at 7.
            int k = first;
            do {
                add(&dd->columns[k]);
                ++k;
            } while (k < dd->n_columns && (dd->columns[k - 1].flags & DBS_COL_CONT));  // through the last part
            if (!(c->flags & DBS_COL_MLF)) {
                *base_changed = 1;
            } else {
                // Starts at i, not at first: the loop has already passed the earlier parts and
                // found them equal.
                for (int p = i; p < k; ++p) changed(&dd->columns[p]);
            }
            // The loop's own increment then goes on behind the last part, so no part is handled
            // twice.
            i = k - 1;
            continue;
        }
        add(c);
        changed(c);
    }
    return 0;
}

// Checks the stored row against the caller's old row, then writes only what differs between old
// and new, to the base table, the shadow table or both.
int do_act_sql_update(dbs_cursor* cursor, char* old_row, char* new_row, uint32_t flags) {
    dbs_log_debug("\nfunction : do_act_sql_update");
    dbs_session_table* t = cursor->table;
    const dbs_dd* dd = t->dd;
    if (flush_if_marked(t) != 0) return -1;
    int32_t size = server_row_bytes(dd);
    std::vector<char> key(size_t(size) + 1), db(size_t(size) + 1);
    pack_primary_key(dd, old_row, key.data());
    // A check alone reads without a lock, since no write follows.
    if (read_row_by_key(t, key.data(), db.data(), !(flags & DUB_F_CHECK_ONLY)) != 0) return -1;
    if (check_update(dd, old_row, db.data(), new_row, flags) != 0) return -1;
    if (flags & DUB_F_CHECK_ONLY) return 0;
    std::vector<dbs_column*> list(MAX_UPDATE_COLS);
    int32_t n = 0;
    int base_changed = 0;
    uint8_t marks[64] = {};
    if (collect_update_columns(dd, old_row, new_row, &n, list.data(), &base_changed, marks) != 0) return -1;
    bool mlf = dd->n_mlf_columns > 0 && t->shadow;
    // Listed columns are not enough: if only other languages changed and there is no shadow table,
    // nothing can be written.
    if (n == 0 || (!base_changed && !mlf)) {
        dbs_log_debug("\ndo_act_sql_update: update SKIPPED (no net change)");
        return 0;
    }
    // Only other languages changed, so the base row is left alone.
    if (!base_changed) return mlf_update_shadows(t, list.data(), n, db.data(), new_row, marks, 0);
    const dbs_index* p = primary_of(dd);
    dbs_stmt* st = find_sql_stmt(list.data(), t, p->parts, p->n_parts, n, 3, OPT_UPDATE);
    if (!st) return -1;
    // The values at the places the statement layer gives the define columns.
    dbs_stmt_define_offsets(st, 0);
    int32_t room = 0;
    for (int i = 0; i < st->define_array.count; ++i) {
        const dbs_bind_entry& e = st->define_array.entries[i];
        // The buffer must reach the furthest end of all entries, in whatever order they lie.
        // Entries of 10 bytes at 0 and 4 bytes at 12 end at 11 and 17, so room is 17.
        int32_t end = e.offset + dbs_column_total_size(e.column) + 1;
        if (end > room) room = end;
    }
    std::vector<char> values(size_t(room) + 1);
    for (int i = 0; i < st->define_array.count; ++i) {
        const dbs_bind_entry& e = st->define_array.entries[i];
        // An indicator is computed from the new row, as the caller's copy of it may be out of
        // date.
        if (e.column->flags & DBS_COL_TRIN) mlf_indicator(e.column, new_row, values.data() + e.offset);
        else memcpy(values.data() + e.offset, new_row + e.column->offset, size_t(e.column->size));
    }
    int r = exec_stmt_profiled(key.data(), t, st, values.data(), 0);
    stmt_break_keep(st);
    // An error that the flags forgive counts as success, and the shadow update below still runs.
    if (r != 0 && filter_row_error(flags) == 0) r = 0;
    if (r == 0 && mlf) r = mlf_update_shadows(t, list.data(), n, db.data(), new_row, marks, base_changed);
    return r;
}

int do_act_update(dbs_cursor* cursor, uint32_t flags, char* old_row, char* new_row) {
    dbs_log_debug("function : do_act_update\n");
    const dbs_dd* dd = cursor->table->dd;
    if (dbs_no_references_mode()) {
        // The driver takes both images end to end: with a row_len of 100, the old row fills bytes
        // 0 to 99 and the new one starts at 100.
        int32_t len = dd->row_len;
        std::vector<char> both(size_t(2 * server_row_bytes(dd)) + 1);
        memcpy(both.data(), old_row, size_t(len));
        memcpy(both.data() + len, new_row, size_t(len));
        char* saved = cursor->row;
        cursor->row = both.data();
        int r = exec_row_profiled(nullptr, cursor, R_UPD);
        // The joined buffer is freed on return, so the cursor must not keep pointing to it.
        cursor->row = saved;
        return r;
    }
    // The user needs the right to both images, as an update can move a row into or out of the
    // permitted range.
    if ((flags & DUB_F_PERM) && (dbs_perm_check(old_row, cursor, R_UPD) != 0 || dbs_perm_check(new_row, cursor, R_UPD) != 0))
        return -1;
    bool check_only = flags & DUB_F_CHECK_ONLY;
    if ((flags & DUB_F_REFCNT) && !check_only && check_and_update_reference(cursor, old_row, new_row, 4, flags) != 0)
        return -1;
    // Other rows refer to this one by its primary key, so an update that keeps the key cannot
    // break them.
    if ((flags & DUB_F_RUNTIME_REFS) && !check_only && primary_key_changed(dd, old_row, new_row) &&
        check_runtime_references(cursor, old_row, 4, flags, 0) != 0)
        return -1;
    int r = do_act_sql_update(cursor, old_row, new_row, flags);
    if (r != 0 && dbs_errno == DBS_E_LOCKED) {
        // Looked up directly, not through primary_of, which would replace DBS_E_LOCKED with
        // DBS_E_STATE if the key were missing.
        const dbs_index* p = dbs_dd_find_index(dd, 1);
        if (p && p->n_parts) {
            char keys[DBS_KEY_TEXT];
            format_key_values(p->parts, p->n_parts, dd, old_row, keys, sizeof keys, '\t');
            dbs_upd_detail_clear();
            dbs_upd_detail_printf("primary key: %s; value: %s;", p->parts[0]->name, keys);
        }
    }
    return r;
}
