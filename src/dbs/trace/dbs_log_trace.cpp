// Row, table and transaction traces of the driver log, and the dumps of
// statement parameters.
#include <unistd.h>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/trace/dbs_log_trace.h"
#include "dbs/session/dbs_session.h"

namespace {

const char* const product = "zelk";

// Gives an empty text when the cursor, its table or the dd is missing, so the command banners can
// be printed without a table.
const char* key_of(const dbs_cursor* cursor) {
    return cursor && cursor->table && cursor->table->dd ? cursor->table->dd->dd_key : "";
}

const dbs_dd* dd_of(const dbs_cursor* cursor) { return cursor && cursor->table ? cursor->table->dd : nullptr; }

// Reads the global dbs_errno, so it must run before another call changes it; with no error set
// nothing is logged.
void error_line(int32_t bits) {
    if (!dbs_log_on(bits) || !dbs_errno) return;
    dbs_log_printf("\nError %s.", dbs_errno_names(dbs_errno));
}

}  // namespace

// The low byte of the command picks the name and higher bits are dropped, so 0x105 is named as 5.
void dbs_log_row_command(int32_t command, int32_t session_id, const dbs_cursor* cursor) {
    if (!dbs_log_on(DBS_LOG_ROW)) return;
    dbs_log_printf("\n\n<%d> %s [%d]--------- %s on %s ------------\n", static_cast<int>(getpid()), product,
                   session_id, dbs_row_command_name(command & 0xff), key_of(cursor));
}

void dbs_log_table_command(int32_t command, int32_t session_id, const dbs_cursor* cursor, int32_t argument) {
    if (!dbs_log_on(DBS_LOG_TABLE)) return;
    dbs_log_printf("\n\n<%d> %s [%d]--------- %s %d on %s ------------\n", static_cast<int>(getpid()), product,
                   session_id, dbs_table_command_name(command & 0xff), argument, key_of(cursor));
}

void dbs_log_alter_table(int32_t session_id, const char* table, int32_t compnr, int32_t mode) {
    if (!dbs_log_on(DBS_LOG_TABLE)) return;
    const char* m = mode == 1   ? "DBSAlterTableModeCheck"
                    : mode == 2 ? "DBSAlterTableModeAtomic"
                    : mode == 3 ? "DBSAlterTableModeNotAtomic"
                                : "???";
    dbs_log_printf("\n\n<%d> %s [%d]--------- %s %s on %s%03d ------------\n", static_cast<int>(getpid()),
                   product, session_id, "ALTER TABLE", m, table ? table : "", compnr);
}

void dbs_log_transaction(int32_t session_id, int32_t command) {
    if (!dbs_log_on(DBS_LOG_DB)) return;
    dbs_log_printf("\n\n<%d> %s [%d]--------- %s on session ------------\n", static_cast<int>(getpid()), product,
                   session_id, dbs_transaction_command_name(command & 0xff));
}

void dbs_log_table_error(void) { error_line(DBS_LOG_TABLE); }
void dbs_log_transaction_error(void) { error_line(DBS_LOG_DB); }

// Takes the error from its argument, not from dbs_errno as error_line does. With an error the
// label and the row are left out; otherwise each column is read at its own offset in the cursor's
// row.
void dbs_log_row(const dbs_cursor* cursor, const char* label, int32_t error) {
    if (!dbs_log_on(DBS_LOG_ROW)) return;
    dbs_log_lock(2);
    if (error) {
        dbs_log_printf("\nError %s.", dbs_errno_names(error));
    } else {
        dbs_log_printf("\n%s", label ? label : "");
        const dbs_dd* dd = dd_of(cursor);
        if (dd && cursor->row)
            for (int i = 0; i < dd->n_columns; ++i)
                dbs_log_column_record(&dd->columns[i], cursor->row + dd->columns[i].offset);
    }
    dbs_log_lock(0);
}

void dbs_log_key(const dbs_cursor* cursor) {
    if (!dbs_log_on(DBS_LOG_ROW)) return;
    const dbs_dd* dd = dd_of(cursor);
    // These tests return before dbs_log_lock(2), so that call stays paired with the
    // dbs_log_lock(0) at the end. A null cursor is caught by the dd test, since dd_of gives null
    // for it.
    if (!dd || dd->n_indexes < 1 || !cursor->row) return;
    const dbs_index* idx = &dd->indexes[0];
    dbs_log_lock(2);
    dbs_log_printf("\nKey values index %d, idxopt %o:", idx->idx_no, static_cast<unsigned>(idx->opt));
    for (int i = 0; i < idx->n_parts; ++i)
        dbs_log_column_record(idx->parts[i], cursor->row + idx->parts[i]->offset);
    dbs_log_lock(0);
}

// Tests no log level, unlike the command traces, so the caller decides whether to dump. Binds are
// numbered from 1, and one without a value is shown without its type.
void dbs_log_binds(const dbs_bind* binds, int count, const char* label) {
    dbs_log_lock(2);
    dbs_log_printf("\n------ %s -------", label ? label : "");
    for (int i = 0; i < count; ++i) {
        const dbs_bind& b = binds[i];
        if (!b.value || (b.flags & DBS_BIND_NULL)) {
            dbs_log_printf("\nBind :%-3d : [NULL]", i + 1);
            continue;
        }
        dbs_log_printf("\nBind :%-3d : %-7s : ", i + 1, dbs_type_name(b.type));
        // For these two types the value is read as an int32_t and shown as a lock kind name, so it
        // must point to a whole, aligned int32_t.
        if (b.type == DBS_T_RECORD || b.type == DBS_T_HIGH) {
            dbs_log_printf("%s", dbs_lock_kind_name(*static_cast<const int32_t*>(b.value)));
        } else {
            dbs_log_printf("[%p] ", b.value);
            dbs_log_host_value(b.type, b.value, b.length);
        }
    }
    dbs_log_lock(0);
}

// Tests no log level either. In contrast to dbs_log_binds, a null label drops the heading, and
// name and type are printed even for a bind without a value.
void dbs_log_query_binds(const dbs_bind* binds, int count, const char* label) {
    dbs_log_lock(2);
    if (label) dbs_log_printf("\n------ %s -------", label);
    for (int i = 0; i < count; ++i) {
        const dbs_bind& b = binds[i];
        dbs_log_printf("\nBind %-3d : %-7s : ", i + 1, b.name ? b.name : "Special");
        dbs_log_printf("%-7s : ", dbs_type_name(b.type));
        // The first matching case wins, and the value is read only when none of the marks applies.
        // The error number is the dbs_errno of the moment, not one kept with the bind.
        if (b.flags & DBS_BIND_ERROR)
            dbs_log_printf("[ERROR %d]", dbs_errno);
        else if (b.flags & DBS_BIND_CLEAR)
            dbs_log_printf("[CLEAR]");
        else if (b.flags & DBS_BIND_UNREF)
            dbs_log_printf("[UNREF]");
        else if (!b.value || (b.flags & DBS_BIND_NULL))
            dbs_log_printf("[NULL]");
        else
            dbs_log_host_value(b.type, b.value, b.length);
    }
    dbs_log_lock(0);
}
