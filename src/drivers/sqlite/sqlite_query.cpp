// The statement slots for the query processor's descriptions: a select
// description (kind 1, a database expression), an update (3) or a delete
// (4) description. The text comes from the processor's entry points into a
// buffer of max_sql_buffer bytes; the processor's ":n" binds are SQLite's
// named parameters; a fetched row goes into the define buffers, values of
// dictionary columns in the row image's form, a NULL marked in the
// indicator (-1). With an array fetch a fetch that finds the buffers used
// up steps SQLite for up to the statement's rows per fetch and fills them
// row after row; the following fetches hand out those rows (the cursor's
// cur_row) before SQLite is asked again. db_align pads a value to its
// natural alignment. A delete also removes, before its rows, their shadow
// rows (by uuid) and the blob values under their locators, with the same
// WHERE and binds, all inside one savepoint; the count is the table's.
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/dd/dbs_row.h"
#include "dbs/session/dbs_session.h"
#include "drivers/sqlite/sqlite_cursor.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "drivers/sqlite/sqlite_read.h"
#include "platform/mem/mem.h"
#include "qp/qdb/qdb_cursor.h"
#include "rds/report/qs_error.h"

namespace {

// A statement that runs before a delete's own: its text, prepared at the
// first execution that finds its table (blob values may not have one yet).
struct sq_companion {
    std::string text;
    std::string table;         // the table it needs, empty when always there
    sqlite3_stmt* st = nullptr;
};

// How the result columns go into their defines: worked out once for the
// rows of one fill of the buffers.
struct sq_define_read {
    void** rows;            // NULL: the column is not read
    char* indicator;
    int size;
    sq_read_kind kind;
};

struct sq_qstmt {
    sqlite3_stmt* st;          // an update or delete
    sq_cursor* scan;           // a select
    sq_conn* conn;
    qdb_cursor* cursor;
    bool done;                 // SQLite reported the end while filling the buffers
    std::vector<sq_companion> before;
    std::vector<sq_define_read> reads;  // the fill's column reads
};

// A new execution or a break forgets the rows in the buffers.
void forget_rows(sq_qstmt* w) {
    w->cursor->fetched = 0;
    w->cursor->cur_row = 0;
    w->done = false;
}

// The statement's word is its qdb_cursor; the cursor's driver word is ours.
sq_qstmt* qword(dbs_stmt_head* head) {
    auto* c = static_cast<qdb_cursor*>(head->driver_data);
    return c ? static_cast<sq_qstmt*>(c->driver_word) : nullptr;
}

int fail(sqlite3* db, int rc) {
    dbs_log_printf("\nSQLite: %s (%d)", sqlite3_errmsg(db), rc);
    dbs_errno = sq_errno(db, rc, DBS_E_LOCKED);
    return -1;
}

// Binds one input bind (at row 0) as parameter ":n".
int bind_one(sqlite3_stmt* st, int n, const qdb_input_bind& b) {
    char name[16];
    std::snprintf(name, sizeof name, ":%d", n);
    int i = sqlite3_bind_parameter_index(st, name);
    if (i == 0) return SQLITE_OK;  // not in the text
    if (!b.value) return sqlite3_bind_null(st, i);
    int32_t size = 0;
    const int type = qdb_bind_type(&b, &size);
    switch (type) {
        case 1: case 2: case 3: case 7: case 12:
            if (b.bflags & QDB_BF_DOUBLE_TO_INT)
                return sqlite3_bind_int64(st, i, static_cast<sqlite3_int64>(*static_cast<const double*>(b.value)));
            return sqlite3_bind_int(st, i, *static_cast<const int32_t*>(b.value));
        case 4: case 5:
            if (b.bflags & QDB_BF_LONG_TO_FLOAT) return sqlite3_bind_double(st, i, *static_cast<const int32_t*>(b.value));
            return sqlite3_bind_double(st, i, *static_cast<const double*>(b.value));
        default: {
            const char* text = *static_cast<char* const*>(b.value);
            if (!text) return sqlite3_bind_null(st, i);
            // bytes: as many as the column or the constant holds, NULs among them
            if (type == DBS_T_RAW && size > 0)
                return sqlite3_bind_blob(st, i, text, size, SQLITE_TRANSIENT);
            return sqlite3_bind_text(st, i, text, -1, SQLITE_TRANSIENT);
        }
    }
}

int bind_all(sq_qstmt* w, sqlite3_stmt* st) {
    qdb_cursor* c = w->cursor;
    int n = 0;
    for (qdb_bind_list* list : {c->values, c->binds}) {
        if (!list) continue;
        for (int k = 0; k < list->count; ++k) {
            int rc = bind_one(st, ++n, list->descs[k]);
            if (rc != SQLITE_OK) return fail(w->conn->db, rc);
        }
    }
    return 0;
}

// The statements a delete of dd with the text "DELETE ... FROM <rows>" runs
// first: the shadow rows whose uuid is one of the rows', the blob values of
// each blob column under the rows' locators.
std::vector<sq_companion> delete_companions(const dbs_dd* dd, const char* text) {
    std::vector<sq_companion> out;
    const char* from = std::strstr(text, " FROM ");
    if (!dd || !from) return out;
    std::string rows = from + 6;
    const dbs_dd* sh = dd->shadow;
    if (dd->n_mlf_columns > 0 && sh && sh->phys_name && dd->uuid_col && sh->uuid_col)
        out.push_back({"DELETE FROM " + sq_quoted(sh->phys_name) + " WHERE " + sq_quoted(sh->uuid_col->db_name) +
                           " IN (SELECT " + sq_quoted(dd->uuid_col->db_name) + " FROM " + rows + ")",
                       "", nullptr});
    for (int i = 0; i < dd->n_columns; ++i) {
        const dbs_column* c = &dd->columns[i];
        if (c->type != DBS_T_BLOB || !c->db_name) continue;
        std::string col = sq_quoted(c->db_name);
        out.push_back({"DELETE FROM zdb_blob WHERE tbl = " + sq_literal(sq_table_name(dd)) + " AND col = " + sq_literal(c->db_name) +
                           " AND loc IN (SELECT " + col + " FROM " + rows + ")",
                       "zdb_blob", nullptr});
    }
    return out;
}

// Runs the companions of a delete: 0 or -1 with dbs_errno.
int run_before(sq_qstmt* w) {
    for (sq_companion& b : w->before) {
        if (!b.st) {
            if (!b.table.empty()) {
                int e = sq_table_exists(w->conn, b.table);
                if (e < 0) return -1;
                if (e == 0) continue;
            }
            int rc = sq_prepare_one(w->conn->db, b.text.c_str(), &b.st);
            if (rc != SQLITE_OK) {
                dbs_log_printf(" in \"%s\"", b.text.c_str());
                return fail(w->conn->db, rc);
            }
        }
        sqlite3_reset(b.st);
        sqlite3_clear_bindings(b.st);
        if (bind_all(w, b.st) != 0) return -1;
        int rc = sqlite3_step(b.st);
        sqlite3_reset(b.st);
        if (rc != SQLITE_DONE) return fail(w->conn->db, rc);
    }
    return 0;
}

void finalize_before(sq_qstmt* w) {
    for (sq_companion& b : w->before) sqlite3_finalize(b.st);
    w->before.clear();
}

void plan_reads(const qdb_define_list& dl, int n, std::vector<sq_define_read>& plan) {
    plan.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const qdb_define& d = dl.defines[i];
        sq_define_read& r = plan[static_cast<size_t>(i)];
        r.rows = d.row_values;
        r.indicator = d.indicator_area;
        r.kind = d.column ? sq_column_read_kind(d.column) : sq_type_read_kind(d.type);
        r.size = d.column ? d.column->size : d.size;
    }
}

// The current row into row k of the defines (plan's n reads).
void read_row(sq_cursor* st, const sq_define_read* plan, int n, int k, int32_t indicator_size) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(k) * indicator_size;
    for (int i = 0; i < n; ++i) {
        const sq_define_read r = plan[i];  // a copy: the stores below leave it alone
        if (!r.rows) continue;
        sqlite3_value* v = sq_cursor_value(st, i);
        const int value_type = sqlite3_value_type(v);
        if (r.indicator) {
            const int16_t ind = value_type == SQLITE_NULL ? -1 : 0;
            std::memcpy(r.indicator + at, &ind, sizeof ind);
        }
        sq_read_as(r.kind, r.size, v, value_type, static_cast<char*>(r.rows[k]));
    }
}

int32_t desc_mem_id(int32_t kind, dbs_owner_head* owner) {
    return kind == DBS_OWNER_SELECT ? reinterpret_cast<db_expr*>(owner)->mem_id
                                    : reinterpret_cast<qdb_change_desc*>(owner)->mem_id;
}

// Binds and, for an update or delete, runs the statement with the
// companions of a delete.
int run_execute(sq_qstmt* w, bool write, int32_t* result) {
    if (sq_txn_level(w->conn, write ? 2 : 1, DBS_E_LOCKED) < 0) return -1;
    if (!write && sq_cursor_start(w->scan) < 0) {
        if (dbs_errno == DBS_E_NO_RESOURCE)
            qs_set_errmsg("Too many cursors under way in the session: no side connection left "
                          "(sqlite_cursor_connections %d, or the server's open files)", sq_cursor_connections);
        return -1;
    }
    sqlite3_stmt* const st = write ? w->st : w->scan->st;
    sqlite3_clear_bindings(st);
    if (bind_all(w, st) != 0) return -1;
    forget_rows(w);
    w->cursor->state |= QDB_S_EXECUTED;
    if (!write) return 0;
    // The companions and the delete stand or fall together.
    const bool saved = !w->before.empty();
    if (saved && sq_exec(w->conn, "SAVEPOINT zdb_qdelete") < 0) return -1;
    int r = saved ? run_before(w) : 0;
    if (r == 0) {
        int rc = sqlite3_step(w->st);
        sqlite3_reset(w->st);
        if (rc != SQLITE_DONE) r = fail(w->conn->db, rc);
        else *result = sqlite3_changes(w->conn->db);
    }
    if (!saved) return r;
    if (r != 0) {
        int e = dbs_errno;
        sq_exec(w->conn, "ROLLBACK TO zdb_qdelete");
        sq_exec(w->conn, "RELEASE zdb_qdelete");
        dbs_errno = e;
        *result = 0;
        return -1;
    }
    return sq_exec(w->conn, "RELEASE zdb_qdelete");
}

}  // namespace

int sq_align(int32_t type, int32_t offset) {
    int a = 1;
    switch (type) {
        case 2: a = 2; break;
        case 3: case 4: case 7: case 12: a = 4; break;
        case 5: a = 8; break;
        default: break;
    }
    return (a - offset % a) % a;
}

bool sq_is_query_statement(const dbs_owner_head* owner) { return owner && !owner->table; }

int sq_query_open(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* head) {
    sq_conn* c = sq_conn_of(owner->session);
    if (!c) return -1;
    int32_t mem = desc_mem_id(kind, owner);
    qdb_gen_ctx ctx{};
    qdb_cursor* cursor = nullptr;
    int r = -1;
    switch (kind) {
        case DBS_OWNER_SELECT: r = qdb_open_select_cursor(reinterpret_cast<db_expr*>(owner), &cursor, &ctx); break;
        case DBS_OWNER_UPDATE: r = qdb_open_update_cursor(reinterpret_cast<qdb_change_desc*>(owner), &cursor, &ctx); break;
        case DBS_OWNER_DELETE: r = qdb_open_delete_cursor(reinterpret_cast<qdb_change_desc*>(owner), &cursor, &ctx); break;
        default: return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 1, DBS_ARG_INT, kind);
    }
    // The statement keeps its text in the description's memory id.
    char* text = r == 0 && ctx.text.buf ? static_cast<char*>(mal_alloc(ctx.sql_len + 1, MAL_BY_ID, mem)) : nullptr;
    if (text) {
        std::memcpy(text, ctx.text.buf, static_cast<size_t>(ctx.sql_len));
        text[ctx.sql_len] = 0;
    }
    qdb_text_free(&ctx.text);
    if (r != 0) return -1;
    if (!text) return dbs_errno = DBS_E_MEMORY, -1;
    cursor->head = head;
    head->sql_text = text;
    auto* w = new sq_qstmt{nullptr, nullptr, c, cursor, false, {}, {}};
    if (kind == DBS_OWNER_DELETE) w->before = delete_companions(reinterpret_cast<qdb_change_desc*>(owner)->dd, text);
    if (kind == DBS_OWNER_SELECT) w->scan = new sq_cursor;
    int rc = w->scan ? sq_cursor_prepare(w->scan, c, text) : sq_prepare_one(c->db, text, &w->st);
    if (rc != SQLITE_OK) {
        // A company whose table was never made: the table does not exist.
        if (std::strncmp(sqlite3_errmsg(c->db), "no such table", 13) == 0) {
            dbs_log_printf("\nSQLite: %s (%d)", sqlite3_errmsg(c->db), rc);
            dbs_errno = DBS_E_NO_TABLE;
        } else {
            fail(c->db, rc);
        }
        dbs_log_printf(" in \"%s\"", text);
        if (w->scan) sq_cursor_free(w->scan);
        delete w->scan;
        delete w;
        return -1;
    }
    cursor->driver_word = w;
    head->driver_data = cursor;
    return 0;
}

int sq_query_execute(dbs_stmt_head* head, int32_t* result) {
    sq_qstmt* w = qword(head);
    if (!w) return dbs_errno = DBS_E_STATE, -1;
    *result = 0;
    if (w->scan) sq_cursor_stop(w->scan);
    else sqlite3_reset(w->st);
    bool write = head->kind != DBS_OWNER_SELECT;
    // A lock wait of this statement ends at its deadline.
    sq_set_deadline(w->cursor->deadline);
    int r = run_execute(w, write, result);
    sq_set_deadline(0);
    return r;
}

int sq_query_fetch(dbs_stmt_head* head) {
    sq_qstmt* w = qword(head);
    if (!w || head->kind != DBS_OWNER_SELECT) return dbs_errno = DBS_E_STATE, -1;
    qdb_cursor* c = w->cursor;
    // Rows read ahead before the cursor ended (its transaction aborted, its
    // commit failed) are not handed out.
    if (w->scan->failed) {
        c->fetched = 0;
        return dbs_errno = w->scan->failed, -1;
    }
    if (c->cur_row + 1 < c->fetched) {
        ++c->cur_row;
        return 0;
    }
    if (w->done) return dbs_errno = DBS_E_ENDFILE, -1;
    const int rows = (c->plan & QDB_P_ARRAY_FETCH) && c->rows > 1 ? c->rows : 1;
    const qdb_define_list& dl = c->defines;
    plan_reads(dl, std::min(dl.count, sq_cursor_columns(w->scan)), w->reads);
    const int32_t indicator_size = dbs_desc.caps.indicator_size;
    const sq_define_read* const plan = w->reads.data();
    const int n = static_cast<int>(w->reads.size());
    c->fetched = 0;
    c->cur_row = 0;
    while (c->fetched < rows) {
        int rc = sq_cursor_step(w->scan);
        if (rc == SQLITE_DONE) {
            w->done = true;
            break;
        }
        if (rc != SQLITE_ROW) {
            c->fetched = 0;
            return dbs_errno = sq_cursor_errno(w->scan, rc), -1;
        }
        read_row(w->scan, plan, n, c->fetched, indicator_size);
        ++c->fetched;
    }
    if (c->fetched == 0) return dbs_errno = DBS_E_ENDFILE, -1;
    return 0;
}

int sq_query_break(dbs_stmt_head* head) {
    sq_qstmt* w = qword(head);
    if (!w) return dbs_errno = DBS_E_STATE, -1;
    if (w->scan) sq_cursor_stop(w->scan);
    else sqlite3_reset(w->st);
    forget_rows(w);
    w->cursor->state &= ~QDB_S_EXECUTED;
    return 0;
}

int sq_query_close(dbs_stmt_head* head) {
    sq_qstmt* w = qword(head);
    if (!w) return dbs_errno = DBS_E_STATE, -1;
    sqlite3_finalize(w->st);
    if (w->scan) sq_cursor_free(w->scan);
    delete w->scan;
    finalize_before(w);
    w->cursor->driver_word = nullptr;
    delete w;
    head->driver_data = nullptr;
    return 0;
}
