// Cascades over incoming references: deleting or re-keying a row deletes,
// re-keys or nullifies the rows that refer to it; clearing and dropping a
// table row by row. Cascades nest at most REF_CASCADE_DEPTH_MAX deep, and
// a row met again on the current cascade path (a reference cycle) ends the
// action with 600.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/refs/dbs_refs.h"
#include "dbs/refs/refs_query.h"
#include "dbs/role/dbs_role.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "platform/log/log.h"

namespace {

// Carries the delete or key change of a row over to the rows that refer to it.
// do_act_complex_delete cascades before it deletes its row, do_act_complex_update after it has
// changed its row; both use complex_over_refs_in to choose references by rule and complex_internal
// to handle one reference in one company number. That runs either a single statement or act_on_row
// per referring row, which calls the two entry functions again and so nests. cascade_path is
// shared by all levels, and failures return -1 with dbs_errno set.
enum { MAX_PARTS = 64 };
enum : uint32_t { OPT_DELETE_BY = 0x1008, OPT_UPDATE_BY = 0x1009, OPT_ALL_LOCKED = 0x140 };

// The rows whose cascades are running, outermost first.
std::vector<std::string> cascade_path;

// A row's identity: the dictionary and the packed primary key.
std::string key_id(const dbs_dd* dd, const char* key, int32_t n) {
    // The zero byte keeps the two parts apart: dictionary "ab" with key "c" and dictionary "a"
    // with key "bc" get different identities. The key goes in by length because packed bytes may
    // themselves be zero.
    return (std::string(dd->dd_key) + '\0').append(key, size_t(n));
}
std::string row_id(const dbs_dd* dd, const char* row) {
    std::vector<char> key(size_t(server_row_bytes(dd)) + 1);
    int32_t n = pack_primary_key(dd, row, key.data());
    return key_id(dd, key.data(), n);
}

// Enters a row on the path: 0, or -1 with 600 when the path is too deep
// or the row is on it already.
int path_enter(const dbs_dd* dd, const char* row) {
    std::string id = row_id(dd, row);
    bool cycle = std::find(cascade_path.begin(), cascade_path.end(), id) != cascade_path.end();
    // The size is tested before the push, so 32 rows fit and the 33rd is refused. A refused row is
    // not pushed; the caller must then not call path_leave, which would remove the row of an outer
    // level.
    if (cycle || cascade_path.size() >= REF_CASCADE_DEPTH_MAX) {
        const dbs_index* p = dbs_dd_find_index(dd, 1);
        char keys[DBS_KEY_TEXT] = "";
        if (p) format_key_values(p->parts, p->n_parts, dd, row, keys, sizeof keys, '\t');
        dbs_upd_detail_clear();
        if (cycle)
            dbs_upd_detail_printf("Reference cycle: cascade reached row [%s] of %s%03d again", keys, dd->tname,
                                  int(dd->compnr));
        else
            dbs_upd_detail_printf("Cascade deeper than %d levels at row [%s] of %s%03d", int(REF_CASCADE_DEPTH_MAX),
                                  keys, dd->tname, int(dd->compnr));
        log_mesg(__FILE__, __LINE__, "Reference", 0, "%s", dbs_upd_detail);
        return dbs_errno = DBS_E_CASCADE, -1;
    }
    cascade_path.push_back(id);
    return 0;
}

void path_leave() {
    if (!cascade_path.empty()) cascade_path.pop_back();
}

// Bit 0x100 takes a reference out of the cascades unless DUB_F_ALL_REFS is given.
// table_action_with_refs sets the same bit for a while.
bool takes_part(const dbs_reference* ref, uint32_t flags) {
    return !(ref->ref_kind & 0x100) || (flags & DUB_F_ALL_REFS);
}

// Tells whether rows of dd have incoming references with a rule of their own for this action (mode
// 0 looks at delete rules, other modes at update rules). A single statement over many rows would
// pass those rules by.
bool refs_in_need_rows(const dbs_dd* dd, int mode) {
    for (int i = 0; i < dd->n_refs_in; ++i) {
        int rule = mode == 0 ? ref_delete_rule(&dd->refs_in[i]) : ref_update_rule(&dd->refs_in[i]);
        if (ref_kind_bits(&dd->refs_in[i]) != 3 && rule >= 1 && rule <= 4) return true;
    }
    return false;
}

bool refs_out_counted(const dbs_dd* dd) {
    for (int i = 0; i < dd->n_refs_out; ++i)
        if (ref_kind_bits(&dd->refs_out[i]) != 3 &&
            (ref_delete_rule(&dd->refs_out[i]) == 1 || ref_update_rule(&dd->refs_out[i]) == 1))
            return true;
    return false;
}

struct per_row {
    dbs_cursor* cursor;    // the referring table's shared cursor
    dbs_column** from;
    int n;
    const char* new_key;   // mode 1
    // 0 deletes the referring row, 1 writes new_key into its from columns, and other values set
    // those columns to null.
    int mode;
    uint32_t flags;
    std::string self;      // the row whose cascade this is
};

// One referring row, found by its primary key: read with the lock and
// deleted, re-keyed or nullified.
int act_on_row(void* context, char* key) {
    auto* c = static_cast<per_row*>(context);
    const dbs_dd* dd = c->cursor->table->dd;
    const dbs_index* p = dbs_dd_find_index(dd, 1);
    if (!p) return dbs_errno = DBS_E_BAD_DD, -1;
    // When a table refers to itself, the search can return the very row being deleted. Without
    // this test its nested delete would find it on the path and fail as a cycle.
    if (key_id(dd, key, dbs_key_length(p->parts, p->n_parts)) == c->self) return 0;  // it goes with its own row
    std::vector<char> row(size_t(server_row_bytes(dd)) + 1);
    if (read_row_by_key(c->cursor->table, key, row.data(), 1) != 0) {
        if (dbs_errno == DBS_E_NOREC) return dbs_errno = 0, 0;  // gone with an earlier row
        return -1;
    }
    if (c->mode == 0) return do_act_complex_delete(c->flags, c->cursor, row.data(), 0) ? -1 : 0;
    std::vector<char> changed(row);
    if (c->mode == 1) dbs_key_put(changed.data(), c->new_key, c->from, c->n);
    else nullify_key(changed.data(), c->from, c->n);
    // Kind 1 lets the new key cascade on to the rows that refer to this one; kind 2 stops after
    // the row's own update.
    return do_act_complex_update(c->cursor, changed.data(), row.data(), c->flags, c->mode == 1 ? 1 : 2) ? -1 : 0;
}

int delete_all_rows(dbs_cursor* cursor, uint32_t flags, int32_t self_refs) {
    dbs_session_table* t = cursor->table;
    const dbs_dd* dd = t->dd;
    if (flush_if_marked(t) != 0) return -1;
    dbs_stmt* st = find_sql_stmt(nullptr, t, nullptr, 0, 0, 1, OPT_ALL_LOCKED);
    if (!st) return -1;
    // The keys first: the deletes change the table under the scan.
    int32_t size = server_row_bytes(dd);
    std::vector<std::vector<char>> keys;
    std::vector<char> row(size_t(size) + 1);
    int r = exec_stmt_profiled(nullptr, t, st, row.data(), 0);
    while (r == 0 && (r = fetch_stmt_profiled(t, row.data(), st)) == 0) {
        std::vector<char> key(size_t(size) + 1);
        pack_primary_key(dd, row.data(), key.data());
        keys.push_back(std::move(key));
    }
    stmt_break_keep(st);
    // The loop ends on a nonzero r, so these two codes are the normal end of the scan. Other codes
    // fail here, before a row has been deleted.
    if (r != 0 && dbs_errno != DBS_E_ENDFILE && dbs_errno != DBS_E_NOREC) return -1;
    dbs_errno = 0;
    for (std::vector<char>& key : keys) {
        if (read_row_by_key(t, key.data(), row.data(), 1) != 0) {
            if (dbs_errno != DBS_E_NOREC) return -1;
            dbs_errno = 0;  // deleted by a cascade of an earlier row
            continue;
        }
        if (do_act_complex_delete(flags, cursor, row.data(), self_refs) != 0) return -1;
    }
    return 0;
}

// Compares table names, from the resolved dictionary if there is one, else from the text of the
// referring side. The character after the name must be a dot or a space: for table "abc" the text
// "abc.x" matches and "abcd.x" does not.
bool self_reference(const dbs_dd* dd, dbs_reference* ref) {
    const char* text = ref->from_kind == DBS_REF_SIDE_TEXT ? static_cast<const char*>(ref->ref_from) : nullptr;
    if (ref->ref_dd) return strcmp(ref->ref_dd->tname, dd->tname) == 0;
    return text && strncmp(text, dd->tname, strnlen(dd->tname, 8)) == 0 && (text[strnlen(dd->tname, 8)] == '.' ||
                                                                             text[strnlen(dd->tname, 8)] == ' ');
}

}  // namespace

void refs_cascade_reset(void) { cascade_path.clear(); }

int complex_internal(dbs_cursor* cursor, dbs_reference* ref, const char* old_row, const char* new_row, uint32_t flags,
                     int mode, int16_t compnr, int32_t) {
    dbs_log_debug("function : complex_internal (mode=%d)\n", mode);
    const dbs_dd* dd = cursor->table->dd;
    // Mode 5 is a delete limited to references from the table to itself; others return 0
    // untouched. From here on it runs as mode 0.
    if (mode == 5) {
        if (!self_reference(dd, ref)) return 0;
        mode = 0;
    }
    dbs_dd* from_dd = refs_referring_dd(dd, ref);
    if (!from_dd) return -1;
    dbs_column* from[MAX_PARTS];
    dbs_column* to[MAX_PARTS];
    int n = ref_side_columns(from_dd, ref->ref_from, ref->from_kind, from, MAX_PARTS);
    // The key is cut from the referred row by the to columns and applied to the from columns one
    // by one, so both sides must resolve to the same number.
    if (n == 0 || ref_side_columns(dd, ref->ref_to, ref->to_kind, to, MAX_PARTS) != n) return dbs_errno = DBS_E_BAD_DD, -1;
    int32_t klen = dbs_key_length(to, n);
    std::vector<char> old_key(size_t(klen) + 1), new_key(size_t(klen) + 1);
    dbs_key_get(old_key.data(), old_row, to, n);
    if (new_row) {
        dbs_key_get(new_key.data(), new_row, to, n);
        // An update that leaves the referred columns as they were ends here, without a search of
        // the referring table.
        if (memcmp(old_key.data(), new_key.data(), size_t(klen)) == 0) return 0;
    }
    // Rule 3 turns the action into nullify. A delete (mode 0) over a reference with delete rule 3
    // becomes 2, so the referring rows are updated and the permission asked for is R_UPD; with
    // delete rule 2 it stays 0 and they are deleted.
    int effective = (mode == 0 && ref_delete_rule(ref) == 3) || (mode == 1 && ref_update_rule(ref) == 3) ? 2 : mode;
    dbs_cursor* other = dbs_attach_dub_cursor(cursor->table->session, from_dd->tname, compnr);
    // A referring table that does not exist in this company number holds no referring rows, which
    // is success.
    if (!other) return dbs_errno == DBS_E_NO_TABLE ? (dbs_errno = 0, 0) : -1;
    if (dbs_cursor_ready(other) != 0) return -1;
    dbs_session_table* ot = other->table;
    int com = effective == 0 ? R_DEL : R_UPD;
    // One statement is enough only if no referring row needs attention of its own. A nonzero
    // permission result, incoming references with rules, outgoing references with rule 1, or the
    // table referring to itself lead to row-by-row work. For example, if the referring table is
    // itself referred to with delete rule 2, only act_on_row reaches that next level.
    bool by_rows = dbs_perm_check_table(from_dd, com) != 0 || refs_in_need_rows(from_dd, effective == 0 ? 0 : 1) ||
                   refs_out_counted(from_dd) || from_dd == dd;
    if (by_rows) {
        per_row c{other, from, n, new_key.data(), effective, flags, row_id(dd, old_row)};
        int r = refs_select_referring(ot, ref, from, n, old_key.data(), 0, act_on_row, &c);
        if (r == 0) return 0;
        if (dbs_errno == DBS_E_NO_TABLE) {
            log_mesg(__FILE__, __LINE__, "No table", 0, "Table %s%03d does not exist", from_dd->tname, int(compnr));
            return dbs_errno = 0, 0;
        }
        return -1;
    }
    if (flush_if_marked(ot) != 0) return -1;
    dbs_stmt* st = effective == 0 ? find_sql_stmt(nullptr, ot, from, n, 0, 4, OPT_DELETE_BY)
                                  : find_sql_stmt(from, ot, from, n, n, 3, OPT_UPDATE_BY);
    if (!st) return -1;
    std::vector<char> values(size_t(klen) + 1);
    if (effective == 1) {
        memcpy(values.data(), new_key.data(), size_t(klen));
    } else if (effective == 2) {
        // nullify_key works on a whole row while the statement takes packed key values, so the
        // nulls are written into a scratch row and packed from there.
        std::vector<char> row(size_t(server_row_bytes(from_dd)) + 1);
        nullify_key(row.data(), from, n);
        dbs_key_get(values.data(), row.data(), from, n);
    }
    int r = exec_stmt_profiled(old_key.data(), ot, st, effective == 0 ? nullptr : values.data(), 0);
    stmt_break_keep(st);
    // No referring row to change is success.
    if (r != 0 && dbs_errno == DBS_E_NOREC) return dbs_errno = 0, 0;
    return r;
}

int complex_over_refs_in(dbs_cursor* cursor, const char* old_row, const char* new_row, uint32_t flags, int mode,
                         int32_t self_refs) {
    const dbs_dd* dd = cursor->table->dd;
    for (int i = 0; i < dd->n_refs_in; ++i) {
        dbs_reference* ref = &dd->refs_in[i];
        if (ref_kind_bits(ref) == 3 || !takes_part(ref, flags)) continue;
        int d = ref_delete_rule(ref), u = ref_update_rule(ref);
        // Rules 2 and 3 are the ones that change referring rows. A delete rule of 4 matches no
        // mode here: check_runtime_references handles it as a restriction.
        bool match = (mode == 0 && (d == 2 || d == 3)) || (mode == 1 && (u == 2 || u == 3)) || (mode == 5 && d == 1);
        if (!match) continue;
        dbs_dd* from_dd = refs_referring_dd(dd, ref);
        if (!from_dd) return -1;
        int16_t numbers[REF_SEARCH_MAX];
        int n = refs_search_numbers(dd, ref, from_dd->tname, numbers, REF_SEARCH_MAX);
        // Each company number is a separate table to work on. The first failure stops the loop,
        // and what earlier numbers changed is not undone here.
        for (int k = 0; k < n; ++k)
            if (complex_internal(cursor, ref, old_row, new_row, flags, mode, numbers[k], self_refs) != 0) return -1;
    }
    return 0;
}

int do_act_complex_delete(uint32_t flags, dbs_cursor* cursor, char* row, int32_t self_refs) {
    if (flush_if_marked(cursor->table) != 0) return -1;
    bool no_refs = dbs_no_references_mode();
    if (!no_refs) {
        if (path_enter(cursor->table->dd, row) != 0) return -1;
        int r = complex_over_refs_in(cursor, row, nullptr, flags | DUB_F_CASCADE, 0, self_refs);
        // Comes before the test of r, so a failed cascade does not leave the row on the path,
        // where a later one would take it for a cycle.
        path_leave();
        if (r != 0) return -1;
    }
    if (do_act_delete(cursor, row, flags, self_refs) == 0) return 0;
    if (!no_refs && dbs_errno == DBS_E_NOREC && (flags & DUB_F_NOREC_OK)) return dbs_errno = 0, 0;
    return -1;
}

int do_act_complex_update(dbs_cursor* cursor, char* new_row, char* old_row, uint32_t flags, int kind) {
    dbs_log_debug("function : do_act_complex_update\n");
    if (flush_if_marked(cursor->table) != 0) return -1;
    // Cleared before nested is built, so the calls that get nested run without the flag too.
    if (kind == 2) flags &= ~DUB_F_REFCNT;
    int r = do_act_update(cursor, flags, old_row, new_row);
    if (dbs_no_references_mode()) return r;
    uint32_t nested = flags | DUB_F_CASCADE;
    // Each tolerated failure needs its flag and still goes on to the cascade. For DBS_E_DUP the
    // reference counters are adjusted with the old row alone, for DBS_E_CHANGED with the new row
    // alone, and for DBS_E_NOREC not at all. Without the flag the error stands.
    if (r != 0) {
        if (dbs_errno == DBS_E_DUP && (flags & DUB_F_DUP_OK)) {
            dbs_errno = 0;
            if (update_refcnts_of_row(cursor, old_row, nullptr, nested) != 0) return -1;
        } else if (dbs_errno == DBS_E_NOREC && (flags & DUB_F_NOREC_OK)) {
            dbs_errno = 0;
        } else if (dbs_errno == DBS_E_CHANGED && (flags & DUB_F_CHANGED_OK)) {
            dbs_errno = 0;
            if (update_refcnts_of_row(cursor, nullptr, new_row, nested) != 0) return -1;
        } else {
            return -1;
        }
    }
    if (kind == 2) return 0;
    if (path_enter(cursor->table->dd, old_row) != 0) return -1;
    r = complex_over_refs_in(cursor, old_row, new_row, nested, 1, 0);
    path_leave();
    return r;
}

int table_action_with_refs(uint32_t flags, dbs_session_table* t, int32_t command) {
    dbs_cursor* cursor = t->read_eq;
    if (!cursor) return dbs_errno = DBS_E_STATE, -1;
    int32_t argument = int32_t(flags);
    if (dbs_no_references_mode()) return dbs_check_table_action(cursor, command, &argument);
    dbs_dd* dd = t->dd;
    std::vector<dbs_reference*> marked;
    int32_t self_refs = 0;
    for (int i = 0; i < dd->n_refs_in; ++i) {
        dbs_reference* ref = &dd->refs_in[i];
        if (!self_reference(dd, ref)) continue;
        // Rows that refer to each other within the table should not stop it from being emptied, so
        // its rule 4 self-references get bit 0x100, which check_runtime_references skips unless
        // DUB_F_ALL_REFS is set. Only references without the bit are collected, so one that had it
        // before keeps it.
        if (ref_delete_rule(ref) == 4 && !(ref->ref_kind & 0x100)) {
            ref->ref_kind = int16_t(ref->ref_kind | 0x100);
            marked.push_back(ref);
        }
        if (ref_delete_rule(ref) == 1) ++self_refs;
    }
    int r = delete_all_rows(cursor, flags, self_refs);
    // The marks sit in the dictionary itself, not in a copy, so they come off before r is looked
    // at; an early return would leave the restriction switched off.
    for (dbs_reference* ref : marked) ref->ref_kind = int16_t(ref->ref_kind & ~0x100);
    // Clearing is complete once the rows are gone. Only a successful row-by-row delete goes on to
    // the drop.
    if (r != 0 || command == T_CLTBL) return r;
    dbs_session* s = t->session;
    // Held inserts are ended first, then the row deletes are committed; if either fails, the table
    // is not dropped.
    if (s->flags & (DBS_SES_TRANS | DBS_SES_TABLE_LOCK)) {
        if (dbs_end_held_inserts(s, 1) != 0 || dbs_transaction_action(s, D_COMMIT) != 0) return -1;
        s->flags &= ~DBS_SES_TRANS_BITS;
    }
    argument = int32_t(flags);
    return dbs_check_table_action(cursor, T_DRTBL, &argument);
}
