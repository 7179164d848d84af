// Multi-language fields at insert: the translation indicators behind the
// uuid column, and one shadow row per data language being added or active
// (a language being added gets the base value).
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "dbs/update/dbs_update_int.h"
#include "platform/lang/data_lang.h"
#include "platform/vmc/uni_bridge.h"

namespace {

// For a part of a split value, elem gives the length of the whole value and size that of the part
// alone; an unsplit column has no elem and uses size.
int value_size(const dbs_column* c) { return c->elem > 0 ? c->elem : c->size; }

bool is_mlf_base(const dbs_column* c) {
    return (c->flags & DBS_COL_MLF) && (c->flags & DBS_COL_BASE) && c->mlf_trin && c->mlf_shadow;
}

// The code of the language a status byte names (five blanks for none).
void status_code(char status, char* out) {
    // The high bit means no language; otherwise the low six bits are the language number. So 0x05
    // gives the code of language 5 and 0x85 gives five blanks.
    if (status & 0x80) {
        memset(out, ' ', 5);
        return;
    }
    const char* code = data_lang_name(status & 0x3f);
    // The code is padded with blanks to five characters and gets no terminator, as it is written
    // straight into a row column.
    size_t n = strnlen(code, 5);
    memset(out, ' ', 5);
    memcpy(out, code, n);
}

}  // namespace

// Each language takes the whole value plus one status byte. With offset 100 and a 30-byte value,
// language 2 starts at 100 + 2 * 31 = 162. For a split column the stride is still the whole
// value's, so every part finds its own piece.
int mlf_slot(const dbs_column* c, int language) { return c->offset + language * (value_size(c) + 1); }

// The argument must be the column at which the value starts, since the whole value's length is
// added to its slot; in the example of offset 100 and 30 bytes, the status of language 2 is at
// 192.
int mlf_status_at(const dbs_column* base, int language) { return mlf_slot(base, language) + value_size(base); }

bool mlf_record_differs(const dbs_column* c, const char* a, const char* b) {
    // A part that is continued has the next part behind it, not a status byte, so only the last
    // part compares one byte more.
    size_t n = size_t(c->size) + ((c->flags & DBS_COL_CONT) ? 0 : 1);
    for (int i = 0; i < c->dept; ++i)
        if (memcmp(a + mlf_slot(c, i), b + mlf_slot(c, i), n) != 0) return true;
    return false;
}

// Builds a complete shadow row for one language from the table's row. The caller provides a buffer
// of the shadow table's row size, and position selects the language slot the values come from.
void mlf_shadow_row(dbs_session_table* t, const char* row, const char* code, int position, char* shadow) {
    const dbs_dd* dd = t->dd;
    const dbs_dd* sd = t->shadow->dd;
    // Shadow columns that receive nothing below stay zero.
    memset(shadow, 0, size_t(server_row_bytes(sd)));
    memcpy(shadow + sd->uuid_col->offset, row + dd->uuid_col->offset, 22);
    memset(shadow + sd->lang_col->offset, ' ', 5);
    memcpy(shadow + sd->lang_col->offset, code, strnlen(code, 5));
    // Each record of a column (every part of a split one) into its shadow
    // column; the indicator from the status byte behind the whole value.
    for (int i = 0; i < dd->n_columns; ++i) {
        const dbs_column* c = &dd->columns[i];
        if (!(c->flags & DBS_COL_MLF) || !c->mlf_shadow) continue;
        // A language position beyond the slots of this column falls back to slot 0, the base
        // value: with dept 3, position 3 reads slot 0.
        int at = position < c->dept ? position : 0;
        memcpy(shadow + c->mlf_shadow->offset, row + mlf_slot(c, at), size_t(c->mlf_shadow->size));
        // The indicator is written once per value, from its base column, because only from there
        // does the status offset come out right.
        if (is_mlf_base(c) && c->mlf_trin->mlf_shadow)
            status_code(row[mlf_status_at(c, at)], shadow + c->mlf_trin->mlf_shadow->offset);
    }
}

void mlf_indicator(const dbs_column* trin, const char* row, char* out) {
    const dbs_column* m = trin->mlf_trin;
    // Without a linked value column the output is left untouched, so the caller's buffer keeps
    // what it held.
    if (!m) return;
    status_code(row[mlf_status_at(m, 0)], out);
}

void mlf_write_indicators(const dbs_dd* dd, char* row) {
    for (int i = 0; i < dd->n_columns; ++i) {
        const dbs_column* c = &dd->columns[i];
        if (!is_mlf_base(c)) continue;
        // The table's own indicator columns describe slot 0 only; those of the other languages
        // live in the shadow rows.
        status_code(row[mlf_status_at(c, 0)], row + c->mlf_trin->offset);
    }
}

int mlf_insert_shadows(dbs_session_table* t, const char* row, uint32_t flags, int32_t option) {
    dbs_session_table* sh = t->shadow;
    const dbs_dd* dd = t->dd;
    // A table without a shadow, or without the uuid and language columns that key it, has nothing
    // to insert and counts as success.
    if (!sh || !dd->uuid_col || !sh->dd->uuid_col || !sh->dd->lang_col) return 0;
    std::vector<char> shadow(size_t(server_row_bytes(sh->dd)) + 1);
    char code[DATA_LANG_CODE_SIZE];
    char status = 0;
    int result = 0;
    int32_t failed = 0;
    // index trails next: inside the body it holds the value next had before the call, which is the
    // position of the language just returned.
    for (int next = 0, index = 0; data_lang_next(code, &next, &status) == 1; index = next) {
        if (status == 'b' || status == '-') {
            dbs_log_debug("\nInsert into the shadow table for language [%s] ('%c') -- skip %s", code, status,
                          status == 'b' ? "base language" : "being deleted");
            continue;
        }
        // An unexpected status stops the whole insert at once, unlike a failed row; shadow rows
        // written for earlier languages are not taken back here.
        if (status != '+' && status != 'a') {
            dbs_log_debug("\nIllegal status [%c] encountered for data language [%s]", status, code);
            return dbs_errno = DBS_E_STATE, -1;
        }
        dbs_log_debug("\nInsert into the shadow table for language [%s] ('%c')", code, status);
        // A language being added has no value of its own to use yet, so it takes slot 0; an active
        // one takes its own slot.
        mlf_shadow_row(t, row, code, status == '+' ? 0 : index, shadow.data());
        dbs_stmt* st = find_sql_stmt(nullptr, sh, nullptr, 0, 0, 2, 0x2);
        int r = st ? exec_stmt_profiled(nullptr, sh, st, shadow.data(), option) : -1;
        if (st) stmt_break_keep(st);
        // A duplicate is tolerated only when the DUB allows it. Other failures are remembered and
        // the loop goes on to the remaining languages, so the last failure is the one returned.
        if (r != 0 && !(dbs_errno == DBS_E_DUP && (flags & DUB_F_DUP_OK))) {
            failed = dbs_errno;
            result = -1;
        }
        dbs_log_debug("\nDone inserting into the shadow table");
    }
    // Later languages may have changed dbs_errno since the failure, hence the saved copy.
    if (result) dbs_errno = failed;
    return result;
}

// Marks are only ever set, never cleared, so calls for several columns add up in the same array.
// The caller zeroes marks (64 entries suffice) and base_changed before the first column.
void set_changed_per_lang(const dbs_column* c, const char* a, const char* b, uint8_t* marks, int* base_changed) {
    // A record's own bytes; the status byte only behind the value's last part.
    bool status = !(c->flags & DBS_COL_CONT);
    int n = c->size;
    for (int i = 0; i < c->dept && i < 64; ++i) {
        int at = mlf_slot(c, i);
        if (status)
            dbs_log_debug("\nset_changed_per_lang(col=%s, row1=%p, row2=%p): for lang %d (%s) compare of MLF at off %d (STAT at off %d)",
                          c->name, static_cast<const void*>(a), static_cast<const void*>(b), i, data_lang_name(i), at, at + n);
        else
            dbs_log_debug("\nset_changed_per_lang(col=%s, row1=%p, row2=%p): for lang %d (%s) compare of MLF at off %d", c->name,
                          static_cast<const void*>(a), static_cast<const void*>(b), i, data_lang_name(i), at);
        // The status byte counts on its own: a value that stays equal but gets another status
        // still marks the language.
        bool differ = (status && a[at + n] != b[at + n]) || VmcMbsPadCmp(a + at, n, b + at, n) != 0;
        if (!differ) continue;
        dbs_log_debug(" : different");
        marks[i] = 1;
        if (i == 0) *base_changed = 1;
    }
}

namespace {

// The value of a shadow column (its indicator, or its part of the table's
// value) at a language position of row.
void shadow_value(const dbs_column* column, const char* row, int position, char* out) {
    // When the link is missing, out is left as it is; both callers pass zeroed memory, so such a
    // column reads as zeros.
    const dbs_column* base = column->mlf_shadow;  // the table's column
    if (!base) return;
    if (column->flags & DBS_COL_TRIN)  // the indicator's column begins at its mlf_trin
        status_code(row[mlf_status_at(base->mlf_trin, position)], out);
    else
        memcpy(out, row + mlf_slot(base, position), size_t(column->size));
}

// The key of the shadow row of (uuid, language code).
void shadow_key(const char* uuid, const char* code, char* key) {
    // The 27 bytes follow the order of the key columns the callers pass, uuid first and then
    // language; there is no terminator.
    memcpy(key, uuid, 22);
    memset(key + 22, ' ', 5);
    memcpy(key + 22, code, strnlen(code, 5));
}

// Updates the shadow row of (uuid, language code) with the values at a
// language position of row.
int update_shadow(dbs_session_table* t, std::vector<dbs_column*>& cols, const char* uuid, const char* code, int position,
                  const char* row) {
    dbs_session_table* sh = t->shadow;
    const dbs_dd* sd = sh->dd;
    dbs_column* keys[2] = {sd->uuid_col, sd->lang_col};
    // The shadow columns in cols are the ones set, and the two key columns pick the single row.
    dbs_stmt* st = find_sql_stmt(cols.data(), sh, keys, 2, int32_t(cols.size()), 3, 0x9);
    if (!st) return -1;
    dbs_stmt_define_offsets(st, 0);
    std::vector<char> values(size_t(server_row_bytes(sd)) * 2 + 8);
    for (int i = 0; i < st->define_array.count; ++i) {
        // Values go where the statement's define entries expect them, not at the columns' row
        // offsets, so the offsets have to be laid out before this loop.
        const dbs_bind_entry& e = st->define_array.entries[i];
        shadow_value(e.column, row, position, values.data() + e.offset);
    }
    char key[27];
    shadow_key(uuid, code, key);
    int r = exec_stmt_profiled(key, sh, st, values.data(), 0);
    stmt_break_keep(st);
    return r;
}

// Reads the shadow row of (uuid, language code) into shadow: 0, 1 when it
// is missing, -1.
int read_shadow(dbs_session_table* t, const char* uuid, const char* code, char* shadow) {
    dbs_session_table* sh = t->shadow;
    const dbs_dd* sd = sh->dd;
    dbs_column* keys[2] = {sd->uuid_col, sd->lang_col};
    dbs_stmt* st = find_sql_stmt(nullptr, sh, keys, 2, 0, 1, 0x208);
    if (!st) return -1;
    char key[27];
    shadow_key(uuid, code, key);
    int r = exec_stmt_profiled(key, sh, st, shadow, 0);
    if (r == 0) r = fetch_stmt_profiled(sh, shadow, st);
    stmt_break_keep(st);
    if (r == 0) return 0;
    // End of data, no record and a zero dbs_errno all mean that the row is missing; only another
    // code is a real failure.
    return dbs_errno == DBS_E_ENDFILE || dbs_errno == DBS_E_NOREC || dbs_errno == 0 ? 1 : -1;
}

// The shadow row already holds the values of row at a language position
// in every column to update.
bool shadow_holds(const std::vector<dbs_column*>& cols, const char* row, int position, const char* shadow) {
    std::vector<char> value;
    for (const dbs_column* c : cols) {
        // The buffer is zeroed afresh for each column, so nothing of the previous, possibly
        // longer, value can take part in the comparison.
        value.assign(size_t(c->size) + 1, 0);
        shadow_value(c, row, position, value.data());
        if (memcmp(value.data(), shadow + c->offset, size_t(c->size)) != 0) return false;
    }
    return true;
}

}  // namespace

// Carries an update of the table's row into its shadow rows. Active languages are updated from
// their own slots where marks is set; languages being added are updated from slot 0 when
// base_changed is set. marks and base_changed are expected as set_changed_per_lang fills them for
// the same pair of rows.
int mlf_update_shadows(dbs_session_table* t, dbs_column* const* list, int32_t n, const char* db_row, const char* new_row,
                       const uint8_t* marks, int base_changed) {
    const dbs_dd* dd = t->dd;
    std::vector<dbs_column*> cols;
    for (int32_t i = 0; i < n; ++i)
        if ((list[i]->flags & (DBS_COL_MLF | DBS_COL_TRIN)) && list[i]->mlf_shadow) cols.push_back(list[i]->mlf_shadow);
    dbs_log_debug("\ndo_act_sql_update: update in language 0 (%s) no_upd_cols=%d no_shadow_upd_cols=%d%s", data_lang_name(0),
                  int(n), int(cols.size()), base_changed ? "" : " SKIPPED");
    if (cols.empty()) return 0;
    // The uuid comes from the stored row, because that is the one the existing shadow rows are
    // keyed by.
    const char* uuid = db_row + dd->uuid_col->offset;
    int langs = data_lang_active_count();
    int32_t failed = 0;
    // Language 0 is the base and lives in the table itself, so the loop starts at 1; the upper
    // bound keeps the index inside marks.
    for (int j = 1; j < langs && j < 64; ++j) {
        if (!marks[j]) {
            dbs_log_debug("\ndo_act_sql_update: update in language %d (%s) SKIPPED (no net change)", j, data_lang_name(j));
            continue;
        }
        dbs_log_debug("\ndo_act_sql_update: update in language %d (%s)", j, data_lang_name(j));
        // One failed language does not keep the others from being updated; the last error is
        // returned at the end.
        if (update_shadow(t, cols, uuid, data_lang_name(j), j, new_row) != 0) failed = dbs_errno;
    }
    if (base_changed) {
        char code[DATA_LANG_CODE_SIZE];
        char status = 0;
        for (int next = 0, index = 0; data_lang_next(code, &next, &status) == 1; index = next) {
            if (status != '+') continue;
            // A language being added mirrors the base value: its shadow row
            // is read first (a missing one is made by the repair).
            std::vector<char> shadow(size_t(server_row_bytes(t->shadow->dd)) + 1);
            int found = read_shadow(t, uuid, code, shadow.data());
            // A failed read ends the function at once, whereas a failed update is only remembered.
            if (found < 0) return -1;
            if (found == 1) {
                dbs_log_debug("\ndo_act_sql_update: update in language %d (%s) BEING ADDED: SKIPPED -> record not yet present",
                              index, code);
                // A missing row is expected here, so its error must not leak into the caller's
                // result.
                dbs_errno = 0;
                continue;
            }
            if (shadow_holds(cols, new_row, 0, shadow.data())) {
                dbs_log_debug("\ndo_act_sql_update: update in language %d (%s) BEING ADDED SKIPPED, due tounexpected "
                              "equality of old and new row for shadow table",
                              index, code);
                continue;
            }
            dbs_log_debug("\ndo_act_sql_update: update in language %d (%s) BEING ADDED", index, code);
            if (update_shadow(t, cols, uuid, code, 0, new_row) != 0) failed = dbs_errno;
        }
    }
    if (failed) return dbs_errno = failed, -1;
    return 0;
}
