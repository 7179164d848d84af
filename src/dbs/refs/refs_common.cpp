// Shared pieces of the reference work: rule words, the columns of a
// reference side, null values, and the texts of missing references.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/refs/dbs_refs.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/update/dbs_update.h"
#include "platform/log/log.h"

// Unpacks the rule bits of a reference, turns one side of it into a list of columns, and blanks or
// tests the key those columns hold in a row. The other functions find the referring dictionary,
// list the company numbers to search as the referring table maps them, and write the detail text
// for a reference that names no row. Depending on the function, failure shows as a count of 0, a
// null pointer or dbs_errno.
int ref_kind_bits(const dbs_reference* ref) { return ref->ref_kind & 0x3; }
// Kind, update rule and delete rule share one word: bits 0-1, 2-4 and 5-7. With ref_kind 0x26 the
// kind is 2 and both rules are 1.
int ref_update_rule(const dbs_reference* ref) { return (ref->ref_kind >> 2) & 0x7; }
int ref_delete_rule(const dbs_reference* ref) { return (ref->ref_kind >> 5) & 0x7; }

// Answers the number of columns put in out, or 0 when the side is null, unknown or needs more than
// room; a combined column is not cut short, since a partial key would match other rows.
int ref_side_columns(const dbs_dd* dd, const void* side, int kind, dbs_column** out, int room) {
    if (!side || room <= 0) return 0;
    if (kind == DBS_REF_SIDE_COLUMN) {
        out[0] = const_cast<dbs_column*>(static_cast<const dbs_column*>(side));
        return 1;
    }
    const dbs_combined_column* cc = nullptr;
    if (kind == DBS_REF_SIDE_COMBINED) {
        cc = static_cast<const dbs_combined_column*>(side);
    } else {
        // "tablname.column": the column part after the nine characters.
        const char* text = static_cast<const char*>(side);
        // The nine characters are a table name of eight and the dot; a text of nine or fewer is
        // taken whole as the column name.
        const char* name = strlen(text) > 9 ? text + 9 : text;
        if (dbs_column* c = dbs_dd_find_column(dd, name)) {
            out[0] = c;
            return 1;
        }
        cc = dbs_dd_find_combined(dd, name);
    }
    if (!cc || cc->n_parts > room) return 0;
    for (int i = 0; i < cc->n_parts; ++i) out[i] = cc->parts[i];
    return cc->n_parts;
}

void nullify_key(char* row, dbs_column* const* columns, int n) {
    for (int i = 0; i < n; ++i) {
        const dbs_column* c = columns[i];
        char* p = row + c->offset;
        switch (c->type) {
        case DBS_T_CHAR: p[0] = 0; break;
        case DBS_T_SHORT: memset(p, 0, 2); break;
        case DBS_T_LONG: case DBS_T_FLOAT: case DBS_T_DATE: case DBS_T_TIME: memset(p, 0, 4); break;
        case DBS_T_DOUBLE: memset(p, 0, 8); break;
        // Blank text is the null value of a string, so strings get spaces over their full size,
        // while RAW and numbers get zero bytes.
        case DBS_T_STRING: case DBS_T_TSTRING: memset(p, ' ', size_t(c->size)); break;
        case DBS_T_RAW: memset(p, 0, size_t(c->size)); break;
        default: log_mesg(__FILE__, __LINE__, "nullify_key", 0, "unknown type in nullify_key 0%o\n", unsigned(c->type));
        }
    }
}

void format_missing_reference(const dbs_dd* from_dd, const char* from_col, const dbs_dd* to_dd, const char* to_col,
                              const char* keys, const char* row) {
    dbs_upd_detail_clear();
    dbs_upd_detail_printf("Reference does not exist: %s.%s->%s.%s [%s]", from_dd->tname, from_col, to_dd->tname,
                          to_col, keys);
    const dbs_index* p = dbs_dd_find_index(from_dd, 1);
    if (row && p && p->n_parts) {
        char own[1024];
        format_key_values(p->parts, p->n_parts, from_dd, row, own, sizeof own, '\t');
        dbs_upd_detail_printf("\nThe primary key is: _index1={%s}", own);
    }
}

int dbs_row_key_is_set_at(const char* row, dbs_column* const* columns, int n) {
    char key[4096];
    // A key too long for the buffer counts as set, without being looked at.
    if (dbs_key_length(columns, n) > int(sizeof key)) return 1;
    dbs_key_get(key, row, columns, n);
    return dbs_row_key_is_set(key, columns, n);
}

dbs_dd* refs_referring_dd(const dbs_dd* dd, dbs_reference* ref) {
    dbs_dd* from_dd = resolve_ref_in(const_cast<dbs_dd*>(dd), ref);
    if (from_dd) return from_dd;
    log_mesg(__FILE__, __LINE__, "Incomplete DD", 0, "dbs_dd %s not complete, missing dbs_dd %s", dd->tname,
             dbs_ref_side_name(ref->ref_from, ref->from_kind));
    dbs_errno = DBS_E_NO_DD;
    return nullptr;
}

int refs_search_numbers(const dbs_dd* dd, const dbs_reference* ref, const char* referring, int16_t* out, int room) {
    // The dictionary of the physical number knows the logical numbers
    // mapped onto it.
    if (dd->compnr != dd->phys_compnr)
        if (const dbs_dd* physical = dbs_dd_get(dd->tname, dd->phys_compnr)) dd = physical;
    // The name is cut to eight characters and stays zero-terminated, because the ninth byte is not
    // written again.
    char lookup[9] = {};
    memcpy(lookup, referring, strnlen(referring, 8));
    lookup[0] = char(tolower(static_cast<unsigned char>(lookup[0])));
    int n = 0;
    // Each number of this table as the referring table maps it.
    auto add = [&](int16_t own) {
        int16_t number = dbs_dd_svc.compnr_physical ? dbs_dd_svc.compnr_physical(lookup, own) : own;
        // Several numbers may map to one, and each result is listed once. With 100, 200 and 300
        // all mapped to 100, out holds just 100.
        for (int i = 0; i < n; ++i)
            if (out[i] == number) return;
        // A company-specific reference looks only where the referring table
        // maps back to this table's physical number.
        if ((ref->ref_kind & 0x1000) && number != dd->phys_compnr) return;
        if (n < room) out[n++] = number;
    };
    add(dd->phys_compnr);
    for (int i = 0; i < dd->n_logical && dd->logical_list; ++i) add(dd->logical_list[i]);
    return n;
}
