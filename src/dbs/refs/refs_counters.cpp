// Reference counters and the existence check: the delta rows that change
// the Refcntd and Refcntu of a referred row, the counters of all
// references of a row, and the check that a referring key names a row.
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/refs/dbs_refs.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "platform/log/log.h"

namespace {

// Keeps the counters of referred rows in step with the rows that refer to them. The columns of a
// reference are resolved on both sides, the referring values are copied into an empty row of the
// referred table, the counter changes are put into that row, and do_act_refcnt turns it into a
// statement on the referred table. Where a reference is not counted, check_and_update_reference
// locks the referred row instead, which shows that it exists. Failures answer -1 with dbs_errno,
// and a missing or locked row also leaves a detail text.
enum { MAX_PARTS = 64 };
enum : uint32_t { OPT_SET = 0x9, OPT_ADD = 0xD };

// References with bit 0x100 are left out unless the caller asks for all of them with
// DUB_F_ALL_REFS.
bool takes_part(const dbs_reference* ref, uint32_t flags) {
    return !(ref->ref_kind & 0x100) || (flags & DUB_F_ALL_REFS);
}

// The two sides of an outgoing reference: the referring columns here and
// the referred dictionary with its columns.
struct out_side {
    dbs_dd* to_dd = nullptr;
    dbs_column* from[MAX_PARTS];
    dbs_column* to[MAX_PARTS];
    int n = 0;
};

int resolve_out(const dbs_dd* dd, dbs_reference* ref, out_side* s) {
    s->to_dd = resolve_ref_out(const_cast<dbs_dd*>(dd), ref);
    if (!s->to_dd) {
        log_mesg(__FILE__, __LINE__, "Incomplete DD", 0, "dbs_dd %s not complete, missing dbs_dd %s", dd->tname,
                 dbs_ref_side_name(ref->ref_to, ref->to_kind));
        return dbs_errno = DBS_E_NO_DD, -1;
    }
    s->n = ref_side_columns(dd, ref->ref_from, ref->from_kind, s->from, MAX_PARTS);
    int m = ref_side_columns(s->to_dd, ref->ref_to, ref->to_kind, s->to, MAX_PARTS);
    // The sides must pair up column by column, so an empty side or unequal counts mean a corrupt
    // reference. Either way the answer is -1; DBS_E_BAD_DD is set here only if
    // report_corrupt_reference answers 0.
    if (s->n == 0 || m != s->n) return report_corrupt_reference(ref, s->to_dd->tname, dd->tname) ? -1 : (dbs_errno = DBS_E_BAD_DD, -1);
    return 0;
}

int16_t referred_compnr(const dbs_dd* dd, const dbs_reference* ref) {
    return (ref->ref_kind & 0x1000) ? dd->phys_compnr : dd->compnr;
}

void key_text(dbs_column* const* cols, int n, const dbs_dd* dd, const char* row, char* out, int room) {
    format_key_values(cols, n, dd, row, out, room, '\t');
}

// The referred row's key (its primary key packed) from the referring row.
int referred_key(const out_side& s, const char* row, std::vector<char>* delta, std::vector<char>* key) {
    int32_t size = server_row_bytes(s.to_dd);
    // Both buffers are zeroed on each call, so a delta reused for a second key carries no counter
    // values over from the first.
    delta->assign(size_t(size) + 1, 0);
    key->assign(size_t(size) + 1, 0);
    for (int i = 0; i < s.n; ++i) memcpy(delta->data() + s.to[i]->offset, row + s.from[i]->offset,
                                         size_t(dbs_column_total_size(s.from[i])));
    return pack_primary_key(s.to_dd, delta->data(), key->data()) > 0 ? 0 : -1;
}

void missing_text(const dbs_dd* dd, const out_side& s, const char* row) {
    char keys[DBS_KEY_TEXT];
    key_text(s.from, s.n, dd, row, keys, sizeof keys);
    format_missing_reference(dd, s.from[0]->name, s.to_dd, s.to[0]->name, keys, row);
}

// Keeps the row buffer of a referred row's cursor while work on that row
// runs through it: for a table that refers to itself it is the referring
// cursor, whose buffer may hold the old image of an update.
struct row_kept {
    // The copy is taken on construction and written back on leaving the scope, on error returns
    // too; the cursor and its row buffer must outlive the object.
    dbs_cursor* cursor;
    std::vector<char> bytes;
    explicit row_kept(dbs_cursor* c) : cursor(c), bytes(c->row, c->row + server_row_bytes(c->table->dd)) {}
    ~row_kept() { memcpy(cursor->row, bytes.data(), bytes.size()); }
};

// Applies the deltas of mask to the referred row through its cursor.
int apply_refcnt_deltas(dbs_cursor* referred, std::vector<char>& delta, int mask) {
    const dbs_dd* to = referred->table->dd;
    // A delta is stored doubled because do_act_refcnt takes the lowest bit as a flag: 2 means add
    // 1 and -2 means subtract 1. If mask holds both signs for one counter, minus wins.
    int32_t d = (mask & REF_D_MINUS) ? -2 : (mask & REF_D_PLUS) ? 2 : 0;
    int32_t u = (mask & REF_U_MINUS) ? -2 : (mask & REF_U_PLUS) ? 2 : 0;
    if (to->refcntd_col) dbs_row_put_long(delta.data() + to->refcntd_col->offset, d);
    if (to->refcntu_col) dbs_row_put_long(delta.data() + to->refcntu_col->offset, u);
    row_kept kept(referred);
    return do_act_refcnt(delta.data(), referred);
}

}  // namespace

// Takes the key and both counter changes from delta_row, a full row image of the cursor's table,
// and answers 0 or -1. The key parts are copied into the cursor's row, so a caller that still
// needs that buffer must save it first.
int do_act_refcnt(const char* delta_row, dbs_cursor* cursor) {
    if (dbs_no_references_mode()) return 0;
    dbs_session_table* t = cursor->table;
    const dbs_dd* dd = t->dd;
    const dbs_index* p = dbs_dd_find_index(dd, 1);
    if (!p || !p->n_parts) return dbs_errno = DBS_E_STATE, -1;
    dbs_key_copy(p, cursor->row, delta_row);
    int32_t rd = dd->refcntd_col ? dbs_row_get_long(delta_row + dd->refcntd_col->offset) : 0;
    int32_t ru = dd->refcntu_col ? dbs_row_get_long(delta_row + dd->refcntu_col->offset) : 0;
    // The lowest bit of either delta switches both counters from adding to setting, and half the
    // delta is the amount. A delta of 2 adds 1; a delta of 7 sets 3. If one delta is odd and the
    // other is 0, the other counter is set to 0.
    bool set = (rd & 1) || (ru & 1);
    int32_t d = rd / 2, u = ru / 2;
    if (flush_if_marked(t) != 0) return -1;
    int32_t size = server_row_bytes(dd);
    std::vector<char> key(size_t(size) + 1), row(size_t(size) + 1);
    pack_primary_key(dd, delta_row, key.data());
    char keys[DBS_KEY_TEXT];
    format_key_values(p->parts, p->n_parts, dd, delta_row, keys, sizeof keys, '\t');
    // Nothing to add (or no counters): a lock read of the row.
    bool lock_read = (!set && d == 0 && u == 0) || !dd->refcntd_col || !dd->refcntu_col;
    // The order must match the two four-byte values filled in below: Refcntd at offset 0, Refcntu
    // at 4.
    dbs_column* counters[2] = {dd->refcntd_col, dd->refcntu_col};
    dbs_stmt* st = lock_read ? find_sql_stmt(nullptr, t, p->parts, p->n_parts, 0, 1, dbs_read_option(R_REF_LOCK, dd))
                             : find_sql_stmt(counters, t, p->parts, p->n_parts, 2, 3, set ? OPT_SET : OPT_ADD);
    if (!st) return -1;
    char values[8];
    dbs_row_put_long(values, d);
    dbs_row_put_long(values + 4, u);
    auto missing = [] {
        return dbs_errno == DBS_E_NOREC || dbs_errno == DBS_E_NO_TABLE || dbs_errno == DBS_E_ENDFILE;
    };
    auto locked_text = [&] {
        dbs_upd_detail_clear();
        dbs_upd_detail_printf("table: %s%03d; primary key: %s; value: %s;", dd->tname, int(dd->compnr), p->parts[0]->name,
                              keys);
    };
    auto missing_in = [&](int compnr) {
        dbs_upd_detail_clear();
        dbs_upd_detail_printf("Reference in %s%03d does not exist [%s]", dd->tname, compnr, keys);
        if (dbs_res.enable_refmsg) log_mesg(__FILE__, __LINE__, "Reference", 0, "%s", dbs_upd_detail);
        dbs_errno = DBS_E_REF_MISSING;
    };
    int r = exec_stmt_profiled(key.data(), t, st, lock_read ? row.data() : values, 0);
    if (r != 0) {
        stmt_break_keep(st);
        // A decrement whose row or table is gone is no error.
        if (!set && (d < 0 || u < 0) && missing()) return dbs_errno = 0, 0;
        if (dbs_errno == DBS_E_LOCKED) {
            locked_text();
            log_mesg(__FILE__, __LINE__, "Reference", 0, "Reference locked: table %s[%03d] key [%s]", dd->tname,
                     int(dd->compnr), keys);
            dbs_errno = DBS_E_REF_LOCKED;
        } else if (missing()) {
            missing_in(dd->phys_compnr);
        }
        return -1;
    }
    // Running the lock read does not yet settle whether a row matched; the fetch does, and one
    // that fails with no error number also counts as a missing row.
    if (lock_read && fetch_stmt_profiled(t, row.data(), st) != 0) {
        if (dbs_errno == DBS_E_LOCKED) {
            locked_text();
            log_mesg(__FILE__, __LINE__, "Reference", LOG_WARNING, "Reference in %s%03d locked, key [%s]", dd->tname,
                     int(dd->compnr), keys);
            dbs_errno = DBS_E_REF_LOCKED;
        } else if (missing() || dbs_errno == 0) {
            missing_in(dd->compnr);
        }
        stmt_break_keep(st);
        return -1;
    }
    stmt_break_keep(st);
    return 0;
}

// Applies mask to the row that ref names through the key in row. References of kind 3 are not
// counted, and for kind 2 an unset key names no row, so both answer 0 without touching the
// referred table.
int update_p_refcnt(dbs_cursor* cursor, dbs_reference* ref, const char* row, int mask) {
    if (ref_kind_bits(ref) == 3) return 0;
    const dbs_dd* dd = cursor->table->dd;
    out_side s;
    if (resolve_out(dd, ref, &s) != 0) return -1;
    if (ref_kind_bits(ref) == 2 && !dbs_row_key_is_set_at(row, s.from, s.n)) return 0;
    std::vector<char> delta, key;
    if (referred_key(s, row, &delta, &key) != 0) return dbs_errno = DBS_E_STATE, -1;
    dbs_cursor* referred = dbs_attach_dub_cursor(cursor->table->session, s.to_dd->tname, referred_compnr(dd, ref));
    if (!referred) {
        if (dbs_errno != DBS_E_NO_TABLE) return -1;
        // With the referred table gone there is nothing to take back, so a pure decrement
        // succeeds, while an increment needs the row and fails.
        if (!(mask & (REF_D_PLUS | REF_U_PLUS))) return dbs_errno = 0, 0;
        missing_text(dd, s, row);
        return dbs_errno = DBS_E_REF_MISSING, -1;
    }
    if (dbs_cursor_ready(referred) != 0) return -1;
    if (apply_refcnt_deltas(referred, delta, mask) == 0) return 0;
    // Replaces the detail text of do_act_refcnt, which knows just the referred table, with one
    // that names both sides and the referring row.
    if (dbs_errno == DBS_E_REF_MISSING) missing_text(dd, s, row);
    return -1;
}

// Only the images given are counted: with old_row null the counters just go up, with new_row null
// they just go down, and with both the old key is taken off before the new one is added.
int update_refcnts_of_row(dbs_cursor* cursor, const char* old_row, const char* new_row, uint32_t flags) {
    const dbs_dd* dd = cursor->table->dd;
    for (int i = 0; i < dd->n_refs_out; ++i) {
        dbs_reference* ref = &dd->refs_out[i];
        if (!takes_part(ref, flags)) continue;
        int d = ref_delete_rule(ref) == 1, u = ref_update_rule(ref) == 1;
        if (!d && !u) continue;
        if (old_row && update_p_refcnt(cursor, ref, old_row, (d ? REF_D_MINUS : 0) | (u ? REF_U_MINUS : 0)) != 0) return -1;
        if (new_row && update_p_refcnt(cursor, ref, new_row, (d ? REF_D_PLUS : 0) | (u ? REF_U_PLUS : 0)) != 0) return -1;
    }
    return 0;
}

// Checks new_row against the outgoing references that take part and moves their counters. Unlike
// update_refcnts_of_row it also handles uncounted references and, for action 4, skips unchanged
// keys. Within a reference the old key is given up only after the new one is secured, so a missing
// new row fails before the old counter moves.
int check_and_update_reference(dbs_cursor* cursor, const char* old_row, const char* new_row, int action,
                               uint32_t flags) {
    dbs_log_debug("function : check_and_update_reference\n");
    const dbs_dd* dd = cursor->table->dd;
    for (int i = 0; i < dd->n_refs_out; ++i) {
        dbs_reference* ref = &dd->refs_out[i];
        if (!takes_part(ref, flags) || ref_kind_bits(ref) == 3) continue;
        out_side s;
        if (resolve_out(dd, ref, &s) != 0) return -1;
        int new_mask = (ref_delete_rule(ref) == 1 ? REF_D_PLUS : 0) | (ref_update_rule(ref) == 1 ? REF_U_PLUS : 0);
        // With delete rule 1 and update rule 0, action 4 gives REF_D_PLUS for the new key and
        // REF_D_MINUS for the old one; other actions lower no counter.
        int old_mask = action == 4 ? ((ref_delete_rule(ref) == 1 ? REF_D_MINUS : 0) | (ref_update_rule(ref) == 1 ? REF_U_MINUS : 0)) : 0;
        bool nullable = ref_kind_bits(ref) == 2;
        bool new_null = nullable && !dbs_row_key_is_set_at(new_row, s.from, s.n);
        // An unset key needs no referred row. For action 4 the work must go on, because the old
        // key may still hold a count to take off.
        if (new_null && action == 1) continue;
        if (action == 4 && old_row) {
            bool same = true;
            for (int k = 0; k < s.n; ++k)
                same = same && memcmp(old_row + s.from[k]->offset, new_row + s.from[k]->offset,
                                      size_t(dbs_column_total_size(s.from[k]))) == 0;
            if (same) continue;
        }
        dbs_cursor* referred = dbs_attach_dub_cursor(cursor->table->session, s.to_dd->tname, referred_compnr(dd, ref));
        if (!referred) {
            if (dbs_errno == DBS_E_NO_TABLE) {
                log_mesg(__FILE__, __LINE__, "No table", 0, "Reference table %s[%03d] does not exist", s.to_dd->tname,
                         int(referred_compnr(dd, ref)));
                dbs_errno = DBS_E_REF_MISSING;
            }
            return -1;
        }
        if (dbs_cursor_ready(referred) != 0 || flush_if_marked(referred->table) != 0) return -1;
        std::vector<char> delta, key;
        if (!new_null) {
            if (referred_key(s, new_row, &delta, &key) != 0) return dbs_errno = DBS_E_STATE, -1;
            if (new_mask) {
                if (apply_refcnt_deltas(referred, delta, new_mask) != 0) {
                    if (dbs_errno == DBS_E_REF_MISSING) missing_text(dd, s, new_row);
                    return -1;
                }
            } else {
                // The referred row must exist: it is locked by its key.
                const dbs_dd* to = referred->table->dd;
                int locked;
                {
                    // The inner block ends right after the lock read, so the cursor's row is
                    // restored before old_row or new_row is read again, in case one of them lies
                    // in that buffer.
                    row_kept kept(referred);
                    locked = dbs_lock_row_by_key(referred, key.data(), R_REF_LOCK);
                }
                if (locked != 0) {
                    char keys[DBS_KEY_TEXT];
                    key_text(s.from, s.n, dd, new_row, keys, sizeof keys);
                    if (dbs_errno == DBS_E_NO_TABLE) {
                        log_mesg(__FILE__, __LINE__, "No table", 0, "Reference table %s[%03d] does not exist", to->tname,
                                 int(to->compnr));
                        return dbs_errno = DBS_E_REF_MISSING, -1;
                    }
                    if (dbs_errno == DBS_E_NOREC) {
                        log_mesg(__FILE__, __LINE__, "Reference", 0, "Reference does not exist: FROM %s[%03d] TO %s[%03d] [%s]",
                                 dd->tname, int(dd->compnr), to->tname, int(to->compnr), keys);
                        missing_text(dd, s, new_row);
                        return dbs_errno = DBS_E_REF_MISSING, -1;
                    }
                    if (dbs_errno == DBS_E_LOCKED) {
                        dbs_upd_detail_clear();
                        dbs_upd_detail_printf("table: %s%03d; primary key: %s; value: %s;", to->tname, int(to->compnr),
                                              s.to[0]->name, keys);
                        log_mesg(__FILE__, __LINE__, "Reference", 0, "Reference locked: table %s%03d key [%s]", to->tname,
                                 int(to->compnr), keys);
                        return dbs_errno = DBS_E_REF_LOCKED, -1;
                    }
                    dbs_errno = 0;  // other failures of the lock read are no error
                }
            }
        }
        // Reached for action 4 only. A row that the old key no longer finds has no counter to
        // lower, so that error is dropped and the next reference is checked.
        if (old_mask && old_row && !(nullable && !dbs_row_key_is_set_at(old_row, s.from, s.n))) {
            if (referred_key(s, old_row, &delta, &key) != 0) return dbs_errno = DBS_E_STATE, -1;
            if (apply_refcnt_deltas(referred, delta, old_mask) != 0) {
                if (dbs_errno != DBS_E_REF_MISSING) return -1;
                dbs_errno = 0;
            }
        }
    }
    return 0;
}
