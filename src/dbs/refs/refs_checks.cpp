// Restrict checks: before a row is deleted or gets a new key, no row of a
// referring table may refer to it (through the references that ask for it).
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/refs/dbs_refs.h"
#include "dbs/refs/refs_query.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/session/dbs_session.h"
#include "dbs/update/dbs_update.h"
#include "platform/log/log.h"

namespace {

// Finds out whether some row still refers to a given one. check_runtime_references picks the
// incoming references by rule and calls check_no_referencing_row for each company number, which
// packs the referred key and searches the referring table for it. A hit returns -1 with
// DBS_E_REF_EXISTS, while a referring table that does not exist counts as holding no reference.
enum { MAX_PARTS = 64 };

// One row settles the question, so its contents are ignored. The caller tells a hit from no row
// (0) and from a failure (below 0).
int found_one(void*, char*) { return 1; }

}  // namespace

int check_no_referencing_row(dbs_cursor* cursor, dbs_reference* ref, const char* row, int16_t compnr) {
    const dbs_dd* dd = cursor->table->dd;
    dbs_dd* from_dd = refs_referring_dd(dd, ref);
    if (!from_dd) return -1;
    dbs_column* from[MAX_PARTS];
    dbs_column* to[MAX_PARTS];
    int n = ref_side_columns(from_dd, ref->ref_from, ref->from_kind, from, MAX_PARTS);
    int m = ref_side_columns(dd, ref->ref_to, ref->to_kind, to, MAX_PARTS);
    if (n == 0 || n != m) return dbs_errno = DBS_E_BAD_DD, -1;
    std::vector<char> key(size_t(dbs_key_length(to, n)) + 1);
    dbs_key_get(key.data(), row, to, n);
    dbs_cursor* other = dbs_attach_dub_cursor(cursor->table->session, from_dd->tname, compnr);
    if (!other) {
        if (dbs_errno != DBS_E_NO_TABLE) return -1;
        log_mesg(__FILE__, __LINE__, "No table", 0, "Table %s%03d does not exist", from_dd->tname, int(compnr));
        return dbs_errno = 0, 0;
    }
    if (dbs_cursor_ready(other) != 0) return -1;
    int r = refs_select_referring(other->table, ref, from, n, key.data(), 1, found_one, nullptr);
    if (r < 0) {
        // The table can turn out to be missing only now, after its cursor was attached; the
        // outcome is the same as above.
        if (dbs_errno != DBS_E_NO_TABLE) return -1;
        log_mesg(__FILE__, __LINE__, "No table", 0, "Table %s%03d does not exist", from_dd->tname, int(compnr));
        return dbs_errno = 0, 0;
    }
    if (r == 0) return 0;
    // The setting governs the log line only; the error is returned either way.
    if (dbs_res.enable_refmsg) {
        char keys[DBS_KEY_TEXT];
        format_key_values(to, n, dd, row, keys, sizeof keys, '\t');
        log_mesg(__FILE__, __LINE__, "Reference", 0, "Reference exists: TO %s  FROM %s [%s]", dd->tname, from_dd->tname, keys);
    }
    return dbs_errno = DBS_E_REF_EXISTS, -1;
}

int check_runtime_references(dbs_cursor* cursor, const char* row, int action, uint32_t flags, int all) {
    dbs_log_debug("function : check_runtime_references\n");
    const dbs_dd* dd = cursor->table->dd;
    for (int i = 0; i < dd->n_refs_in; ++i) {
        dbs_reference* ref = &dd->refs_in[i];
        if (ref_kind_bits(ref) == 3) continue;
        if ((ref->ref_kind & 0x100) && !(flags & DUB_F_ALL_REFS)) continue;
        int rule = action == 3 ? ref_delete_rule(ref) : ref_update_rule(ref);
        // A nonzero all drops the filter on rule 4. With action 3 and all 0, a delete rule of 2 is
        // passed over here, since complex_over_refs_in deletes those referring rows instead.
        if (!all && rule != 4) continue;
        dbs_dd* from_dd = refs_referring_dd(dd, ref);
        if (!from_dd) return -1;
        int16_t numbers[REF_SEARCH_MAX];
        int n = refs_search_numbers(dd, ref, from_dd->tname, numbers, REF_SEARCH_MAX);
        for (int k = 0; k < n; ++k)
            if (check_no_referencing_row(cursor, ref, row, numbers[k]) != 0) return -1;
    }
    return 0;
}
