// Dictionaries whose references are not complete yet: the pending list, the
// completeness checks through cascading references, and the list of
// missing dictionaries that a 513 reply carries.
#include <cassert>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/mem/mem.h"

namespace {

// A node borrows its dictionary: freeing the node leaves the dictionary alone.
struct pending_node {
    pending_node* next;
    dbs_dd* dd;
};
// Holds a dictionary at most once, with new nodes at the front; detect_pending_dd depends on that
// when it walks the list.
pending_node* pending = nullptr;
// Serves only to indent the log lines; recursive_check raises and lowers it in pairs.
int depth = 0;

// The update rule sits in bits 2 to 4 and the delete rule in bits 5 to 7. A kind of 72 gives (72
// >> 2) & 7 = 2 and (72 >> 5) & 7 = 2.
int update_rule(int16_t kind) { return (kind >> 2) & 7; }
int delete_rule(int16_t kind) { return (kind >> 5) & 7; }
// Rules 2 and 3 reach into the other table, and one of them on either side is enough.
bool cascades(int16_t kind) {
    int u = update_rule(kind), d = delete_rule(kind);
    return u == 2 || u == 3 || d == 2 || d == 3;
}

const char* side(const dbs_reference& r, bool from) {
    return from ? dbs_ref_side_name(r.ref_from, r.from_kind) : dbs_ref_side_name(r.ref_to, r.to_kind);
}

// Looks up the tables on both sides of this dictionary's references, storing what it finds in
// them, and follows incoming ones that cascade. Two results are kept apart: complete covers the
// dictionary's own references, ok also covers the tables behind the cascades. A dictionary that
// fails is put on the pending list, so one call can add several.
int recursive_check(dbs_dd* dd) {
    ++depth;
    dbs_log_debug("\n%-*scheck_dd_references_complete_for_update_recursive(%s%03d)", depth, "", dd->tname,
                  dd->phys_compnr);
    int ok = 1;
    bool complete = true;
    if (!(dd->ref_state & REFERENCES_COMPLETE_FOR_UPDATE)) {
        for (int i = 0; i < dd->n_refs_in; ++i) {
            dbs_reference& r = dd->refs_in[i];
            dbs_dd* other = resolve_ref_in(dd, &r);
            if (other) {
                // Without a cascade it is enough that the other table is known; its own references
                // do not matter.
                if (!cascades(r.ref_kind)) continue;
                // Breaks cycles. If A cascades to B and B back to A, the second arrival at the
                // same reference is passed over, and the outer call that is still working on it
                // settles the outcome. Without the mark the recursion would not end.
                if (r.visiting) {
                    dbs_log_debug("\n%-*scheck_dd_references_complete_for_update_recursive(%s%03d): ref %s -> %s already visited",
                                  depth, "", dd->tname, dd->phys_compnr, side(r, true), side(r, false));
                    continue;
                }
                r.visiting = 1;
                if (!recursive_check(other)) ok = 0;
                r.visiting = 0;
            } else if (!(dd->ref_state & REFERENCES_COMPLETE)) {
                // An unknown table counts as missing only while REFERENCES_COMPLETE is not set.
                // Once it is set, the gap is accepted and no longer holds the dictionary back.
                dbs_log_debug("\n%-*smissing ref %s -> %s", depth, "", side(r, true), side(r, false));
                ok = 0, complete = false;
            }
        }
        if (!(dd->ref_state & REFERENCES_COMPLETE))
            for (int i = 0; i < dd->n_refs_out; ++i) {
                dbs_reference& r = dd->refs_out[i];
                if (!resolve_ref_out(dd, &r)) {
                    dbs_log_debug("\n%-*smissing ref %s", depth, "", side(r, false));
                    ok = 0, complete = false;
                }
            }
    }
    dbs_log_debug("\n%-*scheck_dd_references_complete_for_update_recursive(%s%03d): ", depth, "", dd->tname,
                  dd->phys_compnr);
    // This can be true while ok is 0: all direct references were found, but a table further along
    // a cascade still lacks one.
    if (complete) {
        dbs_log_debug("(REFERENCES_COMPLETE)");
        dd->ref_state |= REFERENCES_COMPLETE;
    }
    if (!ok) {
        dbs_log_debug("no");
        add_dd_to_pending(dd);
    } else {
        dbs_log_debug("yes");
    }
    --depth;
    return ok;
}

}  // namespace

// Only the dictionary the check started from gets REFERENCES_COMPLETE_FOR_UPDATE. Those reached on
// the way do not, since their result may rest on a reference that was passed over as already
// visited.
int check_dd_references_complete_for_update(dbs_dd* dd) {
    if (dd->ref_state & REFERENCES_COMPLETE_FOR_UPDATE) return 1;
    dbs_log_debug("\ncheck_dd_references_complete_for_update(%s%03d)", dd->tname, dd->phys_compnr);
    int ok = recursive_check(dd);
    if (ok) {
        dd->ref_state |= REFERENCES_COMPLETE_FOR_UPDATE;
        dbs_log_debug("\ncheck_dd_references_complete_for_update(%s%03d): REFERENCES_COMPLETE_FOR_UPDATE", dd->tname,
                      dd->phys_compnr);
    } else {
        dbs_log_debug("\ncheck_dd_references_complete_for_update(%s%03d): _not_ REFERENCES_COMPLETE_FOR_UPDATE",
                      dd->tname, dd->phys_compnr);
    }
    return ok;
}

// Returns 0 when added, 1 when already listed and -1 without memory.
int add_dd_to_pending(dbs_dd* dd) {
    dbs_log_debug("\nadd_dd_to_pending(%s%03d)", dd->tname, dd->phys_compnr);
    for (pending_node* n = pending; n; n = n->next)
        if (n->dd == dd) {
            dbs_log_debug(" (already present)");
            return 1;
        }
    auto* n = static_cast<pending_node*>(mal_alloc(sizeof(pending_node), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!n) return dbs_errno = DBS_E_MEMORY, -1;
    n->dd = dd;
    n->next = pending;
    pending = n;
    dbs_log_debug(" (added)");
    return 0;
}

// The head moves on before the node is freed, so the list is never left pointing at freed memory.
void cleanup_pending_dd(void) {
    while (pending) {
        pending_node* n = pending;
        pending = n->next;
        mal_free(n);
    }
}

int dbs_pending_count(void) {
    int n = 0;
    for (pending_node* p = pending; p; p = p->next) ++n;
    return n;
}

// Checks each pending dictionary again, drops the complete ones and returns 1 while one remains.
// Nodes that a failed check puts in front are not visited in this pass, but the failure itself
// already makes the result 1.
int detect_pending_dd(void) {
    dbs_log_debug("\ndetect_pending_dd");
    if (dbs_no_references_mode()) {
        cleanup_pending_dd();
        return 0;
    }
    int result = 0;
    for (pending_node** link = &pending; *link;) {
        pending_node* n = *link;
        dbs_dd* dd = n->dd;
        dbs_log_debug("\n  check %s", dd->tname);
        // All missing tables of this dictionary have been asked for, so what is still unknown is
        // taken as absent. The mark must be set before the check, which then stops counting those
        // gaps.
        if (dd->ref_state & ASKED_ALL_REFERENCES) {
            dd->ref_state |= REFERENCES_COMPLETE;
            dbs_log_debug("(%s%03d ASKED_ALL_REFERENCES -> REFERENCES_COMPLETE)", dd->tname, dd->phys_compnr);
        }
        if (!check_dd_references_complete_for_update(dd)) {
            result = 1;
            link = &n->next;
            continue;
        }
        dbs_log_debug("\nremove %s%03d from pending_list", dd->tname, dd->phys_compnr);
        // The check may have put dictionaries in front; find the node again.
        for (link = &pending; *link != n; link = &(*link)->next) {}
        *link = n->next;
        mal_free(n);
    }
    dbs_log_debug("\ndetect_pending_dd returns %d", result);
    return result;
}

// An entry is the name, zero-filled to 8 bytes, followed by the company number as a short. Only
// the name is compared, so a table wanted under two numbers keeps the first. The caller must see
// to it that there is room.
void fill_missing_dd(int* count, const char* name, char* list, int16_t compnr) {
    dbs_log_debug("\nfill_missing_dd(%.8s%03d)", name, compnr);
    char key[8] = {};
    std::memcpy(key, name, strnlen(name, 8));
    for (int i = 0; i < *count; ++i)
        if (std::memcmp(list + i * DBS_MISSING_ENTRY, key, 8) == 0) {
            dbs_log_debug(" (already present)");
            return;
        }
    assert(*count < DBS_MISSING_MAX);
    char* e = list + *count * DBS_MISSING_ENTRY;
    std::memcpy(e, key, 8);
    dbs_row_put_short(e + 8, compnr);
    ++*count;
    dbs_log_debug(" (added)");
}

// Each dictionary is marked as asked before its names are collected, and the mark is taken back if
// the list fills up, so a later call goes through it again. The list needs room for
// DBS_MISSING_MAX entries.
int find_missing_dds(char* list) {
    dbs_log_debug("\nfind_missing_dds");
    int count = 0;
    for (pending_node* n = pending; n; n = n->next) {
        dbs_dd* dd = n->dd;
        if (dd->ref_state & (REFERENCES_COMPLETE | ASKED_ALL_REFERENCES)) continue;
        dd->ref_state |= ASKED_ALL_REFERENCES;
        bool full = false;
        auto add = [&](const char* text) {
            if (count >= DBS_MISSING_MAX) {
                // This one is asked for with a later reply.
                bool listed = false;
                // A name that is in the full list needs no new slot, so it does not cost the
                // dictionary its mark.
                for (int i = 0; i < count && !listed; ++i) listed = strncmp(list + i * DBS_MISSING_ENTRY, text, 8) == 0;
                if (listed) return;
                dd->ref_state &= static_cast<int16_t>(~ASKED_ALL_REFERENCES);
                full = true;
                return;
            }
            dbs_log_debug("\nfind_missing_dds: %s%03d misses %.*s", dd->tname, dd->phys_compnr, 8, text);
            fill_missing_dd(&count, text, list, dd->compnr);
        };
        // A side that is still text and has no table is an open reference; its first 8 characters
        // are the table name.
        for (int i = 0; i < dd->n_refs_in && !full; ++i)
            if (!dd->refs_in[i].ref_dd && dd->refs_in[i].from_kind == DBS_REF_SIDE_TEXT)
                add(static_cast<const char*>(dd->refs_in[i].ref_from));
        for (int i = 0; i < dd->n_refs_out && !full; ++i)
            if (!dd->refs_out[i].ref_dd && dd->refs_out[i].to_kind == DBS_REF_SIDE_TEXT)
                add(static_cast<const char*>(dd->refs_out[i].ref_to));
    }
    return count;
}
