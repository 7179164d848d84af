// References of a dictionary: turning their text sides into columns or
// combined columns, the defect report, and finding the other table.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "platform/log/log.h"

namespace {

// A reference text holds the table name in its first 8 characters, one character between, and the
// column from position 9: "abcdefgh.item" gives "item". A text of 9 characters or fewer names no
// column. The result points into the text and is not a copy.
const char* column_part(const char* text) { return strlen(text) > 9 ? text + 9 : ""; }

// The bit stays in the reference, so report_corrupt_reference can still tell the defect after
// dbs_errno has been put back.
void not_found(dbs_reference* ref, uint8_t bit, const char* name, const dbs_dd* dd) {
    ref->ref_err |= bit;
    dbs_errno = DBS_E_BAD_DD;
    log_mesg(__FILE__, __LINE__, "Corrupt DD", 0, "Column %s not found for dd %s", name, dd->tname);
}

// The table named by the first 8 characters of a reference text, looked up
// silently under the dictionary's company number.
dbs_dd* other_table(const dbs_dd* dd, const char* text) {
    // The ninth byte stays zero, so a name of full length is still terminated.
    char name[9] = {};
    std::memcpy(name, text, strnlen(text, 8));
    // An unknown table is a normal outcome here, so the error number that the lookup sets must not
    // reach the caller.
    int saved = dbs_errno;
    log_suppress_begin();
    dbs_dd* other = dbs_dd_get(name, dd->compnr);
    log_suppress_end();
    dbs_errno = saved;
    return other;
}

}  // namespace

// The kind says what the untyped pointer refers to, so the two must always be changed together. A
// null side gives an empty text, which lets the result go straight into a log format.
const char* dbs_ref_side_name(const void* side, int kind) {
    if (!side) return "";
    if (kind == DBS_REF_SIDE_COLUMN) return static_cast<const dbs_column*>(side)->name;
    if (kind == DBS_REF_SIDE_COMBINED) return static_cast<const dbs_combined_column*>(side)->name;
    return static_cast<const char*>(side);
}

// Here dd is the referencing table. The name is tried as a column first and then as a combined
// column, and the text side is replaced by what was found. A second call returns at once, because
// the side is no longer text.
int resolve_reference_from(dbs_reference* ref, dbs_dd* dd) {
    if (ref->ref_degree != 3) ref->ref_dd = dd;
    if (ref->from_kind != DBS_REF_SIDE_TEXT) return 0;
    const char* name = column_part(static_cast<const char*>(ref->ref_from));
    dbs_column* col = dbs_dd_find_column(dd, name);
    if (!col) {
        dbs_combined_column* cc = dbs_dd_find_combined(dd, name);
        if (!cc) return not_found(ref, DBS_REF_ERR_FROM, name, dd), -1;
        if (cc->n_parts > 1) {
            // Degree 1 is a single column and 2 a combined one. The old degree must be tested
            // before it is overwritten below. A mismatch is only recorded and the side still
            // resolves, so the return value stays 0.
            if (ref->ref_degree == 1) ref->ref_err |= DBS_REF_ERR_DEGREE;
            ref->ref_from = cc, ref->from_kind = DBS_REF_SIDE_COMBINED, ref->ref_degree = 2;
            return 0;
        }
        // A combined column of one part is treated as that plain column, so it can pair with a
        // single column on the other side.
        col = cc->parts[0];
    }
    if (ref->ref_degree == 2) ref->ref_err |= DBS_REF_ERR_DEGREE;
    ref->ref_from = col, ref->from_kind = DBS_REF_SIDE_COLUMN, ref->ref_degree = 1;
    return 0;
}

// Mirrors resolve_reference_from for the referenced table but never writes the degree. If the from
// side set degree 1 and this name is a combined column of two parts, the mismatch bit is set.
int resolve_reference_to(dbs_dd* dd, dbs_reference* ref) {
    ref->ref_dd = dd;
    if (ref->to_kind != DBS_REF_SIDE_TEXT) return 0;
    const char* name = column_part(static_cast<const char*>(ref->ref_to));
    dbs_column* col = dbs_dd_find_column(dd, name);
    if (!col) {
        dbs_combined_column* cc = dbs_dd_find_combined(dd, name);
        if (!cc) return not_found(ref, DBS_REF_ERR_TO, name, dd), -1;
        if (cc->n_parts > 1) {
            if (ref->ref_degree == 1) ref->ref_err |= DBS_REF_ERR_DEGREE;
            ref->ref_to = cc, ref->to_kind = DBS_REF_SIDE_COMBINED;
            return 0;
        }
        col = cc->parts[0];
    }
    if (ref->ref_degree == 2) ref->ref_err |= DBS_REF_ERR_DEGREE;
    ref->ref_to = col, ref->to_kind = DBS_REF_SIDE_COLUMN;
    return 0;
}

// Logs at most one message for a reference, even with several bits set: a missing from column goes
// before a missing to column, and that before a degree mismatch. References of degree 3, or whose
// table is not known, are passed with 0.
int report_corrupt_reference(const dbs_reference* ref, const char* referenced, const char* referencing) {
    if (ref->ref_degree == 3 || !ref->ref_dd) return 0;
    const char* from = dbs_ref_side_name(ref->ref_from, ref->from_kind);
    const char* to = dbs_ref_side_name(ref->ref_to, ref->to_kind);
    const char* cat = "Corrupt data model";
    if (ref->ref_err) {
        dbs_errno = DBS_E_BAD_DD;
        if (ref->ref_err & DBS_REF_ERR_FROM)
            log_mesg(__FILE__, __LINE__, cat, 0, "Reference from column %s to table %s is corrupt; column %s not found",
                     from, referenced, from);
        else if (ref->ref_err & DBS_REF_ERR_TO)
            log_mesg(__FILE__, __LINE__, cat, 0, "Reference from table %s to column %s is corrupt; column %s not found",
                     referencing, to, to);
        else if (ref->ref_err & DBS_REF_ERR_DEGREE)
            log_mesg(__FILE__, __LINE__, cat, 0,
                     "Reference from column %s.%s to column %s.%s is corrupt; degree mismatch", referencing, from,
                     referenced, to);
        else
            log_mesg(__FILE__, __LINE__, cat, 0, "Reference from table %s to table %s is corrupt", referencing,
                     referenced);
        return -1;
    }
    // Two combined columns share degree 2, so the bits cannot show that one has 2 parts and the
    // other 3; the counts are compared here.
    if (ref->from_kind == DBS_REF_SIDE_COMBINED && ref->to_kind == DBS_REF_SIDE_COMBINED &&
        static_cast<const dbs_combined_column*>(ref->ref_from)->n_parts !=
            static_cast<const dbs_combined_column*>(ref->ref_to)->n_parts) {
        dbs_errno = DBS_E_BAD_DD;
        log_mesg(__FILE__, __LINE__, cat, 0, "Reference from column %s.%s to column %s.%s is corrupt; degree mismatch",
                 referencing, from, referenced, to);
        return -1;
    }
    return 0;
}

// Returns the referencing table, or null while it is unknown. The result is kept in ref_dd, so
// later calls need no lookup.
dbs_dd* resolve_ref_in(dbs_dd* dd, dbs_reference* ref) {
    if (ref->ref_dd) return ref->ref_dd;
    if (ref->from_kind != DBS_REF_SIDE_TEXT) return nullptr;
    dbs_dd* other = other_table(dd, static_cast<const char*>(ref->ref_from));
    if (!other) return nullptr;
    int saved = dbs_errno;
    // A missing column does not make the table unknown: the error number is restored and only the
    // bit in ref_err remains.
    if (resolve_reference_from(ref, other) < 0) dbs_errno = saved;
    // Needed for degree 3, where resolve_reference_from leaves ref_dd alone.
    ref->ref_dd = other;
    return other;
}

dbs_dd* resolve_ref_out(dbs_dd* dd, dbs_reference* ref) {
    if (ref->ref_dd) return ref->ref_dd;
    if (ref->to_kind != DBS_REF_SIDE_TEXT) return nullptr;
    dbs_dd* other = other_table(dd, static_cast<const char*>(ref->ref_to));
    if (!other) return nullptr;
    int saved = dbs_errno;
    // Sets ref_dd before it looks for the column, so the table is kept even when the column is not
    // found.
    if (resolve_reference_to(other, ref) < 0) dbs_errno = saved;
    return other;
}
