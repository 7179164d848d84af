// Delayed-lock checks: the row read again with a lock is compared with the
// image the client read, column by column or group by group, before an
// update or a delete; the Refcntu and Refcntd checks; the error filter.
// Every column but the two counters is compared (a user column whose name
// begins with R is compared too).
#include <cstdio>
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/update/dbs_update.h"
#include "dbs/update/dbs_update_int.h"
#include "platform/log/log.h"

namespace {

enum { MAX_COLS = 1024 };
// CHANGED and UNCHANGED compare the client's old row with its new row; KNOWN_EQUAL says that the
// old row matches the database row in that column.
enum : uint8_t { UNKNOWN = 0, CHANGED = 1, UNCHANGED = 2, KNOWN_EQUAL = 4 };

bool is_counter(const dbs_dd* dd, const dbs_column* c) { return c == dd->refcntd_col || c == dd->refcntu_col; }

void log_values(const dbs_dd* dd, const dbs_column* c, const char* old_row, const char* db_row) {
    // Returns before any formatting, so the two text buffers are filled only with debug logging
    // on.
    if (!dbs_log_on(DBS_LOG_DEBUG)) return;
    char a[DBS_KEY_TEXT], b[DBS_KEY_TEXT];
    format_column_value(a, sizeof a, c, old_row + c->offset);
    format_column_value(b, sizeof b, c, db_row + c->offset);
    dbs_log_printf("\nColumn %s%03d.%s changed:", dd->tname, int(dd->phys_compnr), c->name);
    dbs_log_printf("\nDelayed lock value: %s", a);
    dbs_log_printf("\nDatabase value: %s", b);
}

// Copies a column with its continuation parts.
void copy_whole(const dbs_dd* dd, const dbs_column* c, char* to, const char* from) {
    int i = int(c - dd->columns);
    // The column itself is copied first, whatever its flags, then the CONT records behind it: with
    // 5 and 6 marked CONT and 7 not, a start at 4 copies 4, 5 and 6. The range test comes before
    // the flag is read, so the last column does not lead past the array.
    do {
        dbs_column_copy(&dd->columns[i], to, from);
        ++i;
    } while (i < dd->n_columns && (dd->columns[i].flags & DBS_COL_CONT));
}

int column_index(const dbs_dd* dd, const dbs_column* c) { return int(c - dd->columns); }

}  // namespace

int dbs_column_differs(const dbs_dd*, const dbs_column* c, const char* a, const char* b) {
    if ((c->flags & DBS_COL_MLF) && c->dept > 1) {
        // The base value always; the other language values where both rows
        // carry one (a read that brought only the base value leaves a
        // status byte without a language: 0, or 0xFF). A record compares
        // its own bytes and those of the parts that follow it (a split
        // column's first record the whole value).
        const dbs_column* base = c;
        while (!(base->flags & DBS_COL_BASE)) --base;
        int vs = dbs_column_size(c);
        if (memcmp(a + c->offset, b + c->offset, size_t(vs)) != 0) return 1;
        // One of the two top bits must be set: 0x40 and 0x81 count as carried, 0 and 0xFF do not.
        auto carried = [](char s) { return uint8_t(s) != 0xFF && (uint8_t(s) & 0xC0) != 0; };
        for (int i = 1; i < c->dept; ++i) {
            int at = mlf_slot(c, i), status = mlf_status_at(base, i);
            if (!carried(a[status]) || !carried(b[status])) continue;
            if (memcmp(a + at, b + at, size_t(vs)) != 0 || a[status] != b[status]) return 1;
        }
        return 0;
    }
    // dbs_rows_differ takes a list of non-const column pointers, so the single column is passed as
    // a list of one.
    dbs_column* one = const_cast<dbs_column*>(c);
    return dbs_rows_differ(1, a, b, &one);
}

int primary_key_changed(const dbs_dd* dd, const char* a, const char* b) {
    const dbs_index* p = dbs_dd_find_index(dd, 1);
    if (!p) return 0;  // no key: nothing that could change
    for (int i = 0; i < p->n_parts; ++i)
        if (dbs_column_differs(dd, p->parts[i], a, b)) return 1;
    return 0;
}

// Judges dbs_errno as the failed step left it. A 201 with DUB_F_CHANGED_OK is cleared and answered
// with 0; without that flag it stays set for the caller and the answer is -1.
int filter_row_error(uint32_t flags) {
    if ((dbs_errno == DBS_E_DUP && (flags & DUB_F_DUP_OK)) || (dbs_errno == DBS_E_NOREC && (flags & DUB_F_NOREC_OK)) ||
        (dbs_errno == DBS_E_CHANGED && (flags & DUB_F_CHANGED_OK))) {
        dbs_errno = 0;
        return 0;
    }
    return -1;
}

int group_changed_by_other(const dbs_relation* group, const dbs_dd* dd, uint8_t* state, const char* old_row,
                           const char* db_row) {
    for (int k = 0; k < group->n_parts; ++k) {
        const dbs_column* c = group->parts[k];
        if (is_counter(dd, c)) continue;
        int i = column_index(dd, c);
        // KNOWN_EQUAL carries over from group to group, so a column found equal once is not
        // compared with the database row again.
        if (i < 0 || i >= MAX_COLS || (state[i] & KNOWN_EQUAL)) continue;
        if (!dbs_column_differs(dd, c, old_row, db_row)) {
            state[i] |= KNOWN_EQUAL;
            continue;
        }
        return 1;
    }
    return 0;
}

int check_delayed_lock(const dbs_dd* dd, const char* old_row, char* db_row, const char* new_row, char* text, int room) {
    std::vector<uint8_t> state(MAX_COLS, UNKNOWN);
    auto classify = [&](const dbs_column* c) {
        int i = column_index(dd, c);
        if (i < 0 || i >= MAX_COLS) return false;
        if (state[i] == UNKNOWN) state[i] = dbs_column_differs(dd, c, old_row, new_row) ? CHANGED : UNCHANGED;
        return (state[i] & CHANGED) != 0;
    };
    // Without relations each column stands alone, and only those the client changed are tested.
    // For a change from 10 to 12, a database value of 10 passes and 11 gives 201; another user's
    // change to a column the client left alone is no conflict.
    if (dd->n_relations == 0 || !dd->relations) {
        for (int k = 0; k < dd->n_base_columns; ++k) {
            const dbs_column* c = dd->sorted_columns[k];
            if (is_counter(dd, c) || !classify(c)) continue;
            if (!dbs_column_differs(dd, c, old_row, db_row)) continue;
            log_values(dd, c, old_row, db_row);
            if (text && room > 0)
                snprintf(text, size_t(room), "Column %s%03d.%s changed", dd->tname, int(dd->phys_compnr), c->name);
            return dbs_errno = DBS_E_CHANGED, -1;
        }
        // A second loop, so that db_row is touched only after all tests have passed. It ends up as
        // the database row with the client's changes laid over it, which keeps what others wrote
        // to the remaining columns.
        for (int k = 0; k < dd->n_base_columns; ++k) {
            const dbs_column* c = dd->sorted_columns[k];
            int i = column_index(dd, c);
            if (!is_counter(dd, c) && i >= 0 && i < MAX_COLS && (state[i] & CHANGED)) copy_whole(dd, c, db_row, new_row);
        }
        return 0;
    }
    for (int g = 0; g < dd->n_relations; ++g) {
        const dbs_relation* group = &dd->relations[g];
        for (int k = 0; k < group->n_parts; ++k) {
            const dbs_column* c = group->parts[k];
            if (is_counter(dd, c) || !classify(c)) continue;
            // One changed column puts its whole group to the test: a difference between the old
            // row and the database row in another part of the group gives 201, even if the client
            // did not change that part.
            if (!group_changed_by_other(group, dd, state.data(), old_row, db_row)) break;
            dbs_log_debug("\nRow changed by other user (error 201)");
            for (int m = 0; m < group->n_parts; ++m)
                if (!is_counter(dd, group->parts[m]) && dbs_column_differs(dd, group->parts[m], old_row, db_row))
                    log_values(dd, group->parts[m], old_row, db_row);
            return dbs_errno = DBS_E_CHANGED, -1;
        }
    }
    // Kept apart from the tests above, so a 201 in a late group leaves db_row as it was read.
    for (int g = 0; g < dd->n_relations; ++g)
        for (int k = 0; k < dd->relations[g].n_parts; ++k) {
            const dbs_column* c = dd->relations[g].parts[k];
            int i = column_index(dd, c);
            if (!is_counter(dd, c) && i >= 0 && i < MAX_COLS && (state[i] & CHANGED)) copy_whole(dd, c, db_row, new_row);
        }
    return 0;
}

int check_update(const dbs_dd* dd, const char* old_row, char* db_row, const char* new_row, uint32_t flags) {
    dbs_log_debug("function : check_update\n");
    // The counter is taken from db_row, the row just read, because the client's image may be out
    // of date. A nonzero count forbids only a change of the primary key. This must come before
    // check_delayed_lock, which copies new values into db_row and would make the keys look equal.
    // DUB_F_NO_COMPARE does not skip it.
    if (!(flags & DUB_F_CHECK_ONLY) && (dd->ref_mode & 0x1) && dd->refcntu_col) {
        int32_t n = dbs_row_get_long(db_row + dd->refcntu_col->offset);
        if (n != 0 && primary_key_changed(dd, db_row, new_row)) {
            if (dbs_res.enable_refmsg)
                log_mesg(__FILE__, __LINE__, "refupd", 0, "Refcntu = %d for %s => can't update", int(n), dd->tname);
            return dbs_errno = DBS_E_REF_EXISTS, -1;
        }
    }
    // Without the comparison nothing is copied either: db_row stays as it was read.
    if (flags & DUB_F_NO_COMPARE) return 0;
    char text[256] = {};
    if (check_delayed_lock(dd, old_row, db_row, new_row, text, sizeof text) == 0) return 0;
    // Only the column-by-column comparison fills text; after a conflict in a group it is empty and
    // the detail is left as it was.
    if (text[0]) {
        dbs_upd_detail_clear();
        dbs_upd_detail_printf("%s", text);
    }
    // With DUB_F_CHANGED_OK a conflict is answered with 0, though db_row still holds the database
    // values without the client's changes.
    return filter_row_error(flags);
}

int check_delete_row(const dbs_dd* dd, const char* row, char* db_row, uint32_t flags) {
    // Here a nonzero counter is enough to refuse, since a delete removes the row whatever its key.
    // As in check_update, the value comes from the row just read and the test precedes the
    // DUB_F_NO_COMPARE exit.
    if (!(flags & DUB_F_COMPARE_ONLY) && (dd->ref_mode & 0x2) && dd->refcntd_col) {
        int32_t n = dbs_row_get_long(db_row + dd->refcntd_col->offset);
        if (n != 0) {
            if (dbs_res.enable_refmsg) {
                const dbs_index* p = dbs_dd_find_index(dd, 1);
                char keys[DBS_KEY_TEXT];
                format_key_values(p ? p->parts : nullptr, p ? p->n_parts : 0, dd, db_row, keys, sizeof keys, '\t');
                log_mesg(__FILE__, __LINE__, "refdel", 0, "Refcntd = %d for %s ( key `%s` ) => can't delete", int(n),
                         dd->tname, keys);
            }
            return dbs_errno = DBS_E_REF_EXISTS, -1;
        }
    }
    if (flags & DUB_F_NO_COMPARE) return 0;
    // The counters never count as a change: compared without them.
    for (int k = 0; k < dd->n_base_columns; ++k) {
        const dbs_column* c = dd->sorted_columns[k];
        if (is_counter(dd, c) || !dbs_column_differs(dd, c, row, db_row)) continue;
        dbs_log_debug("\nRow changed by other user (error 201)");
        log_values(dd, c, row, db_row);
        dbs_errno = DBS_E_CHANGED;
        // The conflict is logged even when it is accepted; dbs_errno is then cleared so that the 0
        // returned does not leave a stale 201 behind.
        if (flags & DUB_F_CHANGED_OK) {
            dbs_errno = 0;
            return 0;
        }
        return -1;
    }
    return 0;
}
