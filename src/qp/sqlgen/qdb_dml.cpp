// The statements that do not come from a query tree: the key select, DELETE,
// UPDATE and INSERT, the multi-language joins of a table, and the numbering
// of binds with their input-bind descriptors.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/session/dbs_session.h"
#include "platform/lang/data_lang.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "qp/sqlgen/qdb_sqlgen.h"

// Each builder appends SQL text to the output buffer through one generator state, whose bind
// number runs on from the value or SET list into the WHERE. DELETE, UPDATE and INSERT reset that
// state themselves, while the key select works on a state its caller has prepared. DELETE and
// UPDATE share one closing step that writes the WHERE, either from a condition tree or from a key
// list. Binds met in a condition tree get a number, a descriptor and a slot in step, and the slots
// are then copied for the cursor. Text errors collect in the failed flag, which is tested before
// success is returned.
int qdb_build_key_select(qdb_gen_state* st, db_expr* desc, qdb_cursor* statement, qdb_gen_ctx* ctx);

namespace {

// Must run before any text is written. The output is attached before qdb_take_back is called on
// the state, and numbering begins at 1. Without ctx->binds the descriptor pointer stays null, and
// qdb_number_bind then refuses to work.
void start(qdb_gen_state* st, int kind, qdb_gen_ctx* ctx, const qdb_additions* additions, int32_t mem_id) {
    *st = qdb_gen_state{};
    st->gen_kind = kind;
    st->out = &ctx->text;
    qdb_take_back(st, 0);
    st->bind_no = 1;
    st->additions = additions;
    st->mem_id = mem_id;
    if (ctx->binds) {
        st->bind_desc = ctx->binds->descs;
        st->bind_max = qdb_max_binds();
    }
}

bool has(const qdb_additions* a, uint32_t bit) { return a && (a->aflags & bit); }

// The extra word goes out only when both the flag bit and the text are present, with a blank
// behind it so that the next keyword can follow directly.
void verb(qdb_gen_state* st, uint32_t bit) {
    if (has(st->additions, bit) && st->additions->verb_text) qdb_printf(st, "%s ", st->additions->verb_text);
}

void suffix(qdb_gen_state* st) {
    if (has(st->additions, QDB_ADD_SUFFIX) && st->additions->suffix_text)
        qdb_printf(st, " %s ", st->additions->suffix_text);
}

// "%s.%s=:%d AND " per key part; the table by alias or physical name.
int key_where(qdb_gen_state* st, const qdb_bind_list* keys, const dbs_dd* dd, bool aliases) {
    if (!keys || keys->count <= 0) return 0;
    const char* marker = dbs_cap_parameter_marker(dbs_desc);
    qdb_puts(st, " WHERE ");
    for (int32_t i = 0; i < keys->count; ++i) {
        const qdb_input_bind& k = keys->descs[i];
        auto* col = static_cast<const dbs_column*>(k.type_ref);
        bool shadow = (k.bflags & QDB_BF_SHADOW) != 0;
        bool neg = (k.bflags & QDB_BF_NEGATED) != 0;
        if (!col) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "key column");
        if (neg) qdb_puts(st, "NOT(");
        // With aliases the prefix has to match what the caller wrote after the table name; without
        // them the physical name itself qualifies the column.
        if (aliases) qdb_puts(st, shadow ? "s" : "a");
        else if (qdb_put_name(st, shadow ? (dd->shadow ? dd->shadow->phys_name : nullptr) : dd->phys_name)) return -1;
        qdb_puts(st, ".");
        if (qdb_put_name(st, col->db_name)) return -1;
        if (marker) qdb_printf(st, "=%s", marker);
        else qdb_printf(st, "=:%d", int(st->bind_no));
        qdb_puts(st, neg ? ") AND " : " AND ");
        // The number advances even when a fixed marker was printed, so it keeps counting bind
        // positions in both styles.
        ++st->bind_no;
    }
    // Cuts the final " AND ", five characters; after a negated key the closing bracket stays
    // because it stands before them.
    qdb_chop(st, 5);
    return st->failed ? -1 : 0;
}

// The list has three slots for at most two tables, so the zeroed remainder leaves a null entry at
// the end. The entries are the dictionary's own pointers, not copies.
dbs_dd** tables_of(const dbs_dd* dd, bool shadow, int32_t mem_id) {
    auto** list = static_cast<dbs_dd**>(mal_alloc(3 * int32_t(sizeof(dbs_dd*)), MAL_BY_ID | MAL_ZERO, mem_id));
    if (!list) return dbs_errno = DBS_E_MEMORY, nullptr;
    list[0] = const_cast<dbs_dd*>(dd);
    if (shadow && dd->shadow) list[1] = dd->shadow;
    return list;
}

// Only the pointer array is copied, from the work area in ctx into memory under mem_id; the QpBind
// objects stay shared and must live as long as the cursor uses them. With no binds the count is
// still stored, but the cursor's bind fields are left as they were.
int copy_binds(qdb_gen_state* st, qdb_cursor* statement, qdb_gen_ctx* ctx, int32_t mem_id) {
    if (ctx->binds) ctx->binds->count = st->bind_count;
    if (st->bind_count <= 0) return 0;
    auto** copy = static_cast<QpBind**>(mal_alloc(int32_t(sizeof(QpBind*)) * st->bind_count, MAL_BY_ID, mem_id));
    if (!copy) return dbs_errno = DBS_E_MEMORY, -1;
    memcpy(copy, ctx->bind_vars, sizeof(QpBind*) * size_t(st->bind_count));
    statement->bind_vars = copy;
    statement->nr_bind_vars = st->bind_count;
    return 0;
}

// The WHERE of a DELETE or UPDATE (from the condition list with flags 1,
// else by key), the suffix and the length.
int finish_change(qdb_gen_state* st, uint32_t flags, QpEvalNode* where, const dbs_dd* dd, qdb_cursor* statement,
                  qdb_gen_ctx* ctx, int32_t mem_id, const char* what) {
    if (flags & 1) {
        qdb_plan_kinds();
        dbs_log_debug("\nInit complex %s done.", what);
        // The slot pointer has to be set before the WHERE is written, since qdb_number_bind stores
        // through it. The count restarts at 0 but bind_no does not: after two SET columns the
        // first condition bind is number 3 in slot 0.
        st->bind_slot = ctx->bind_vars;
        st->bind_count = 0;
        if (qdb_write_where(st, where) < 0) {
            dbs_mesg_printf("\nError in making WHERE clause for %s.", strcmp(what, "delete") ? "UPDATE" : "DELETE");
            detail_error_flush(__FILE__, __LINE__);
            return -1;
        }
        if (copy_binds(st, statement, ctx, mem_id)) return -1;
        if (!(statement->tables_used = tables_of(dd, false, mem_id))) return -1;
    } else if (ctx->binds && key_where(st, ctx->binds, dd, (dbs_desc.caps.flags1 & 0x20000) != 0)) {
        return -1;
    }
    suffix(st);
    if (st->failed) return -1;
    // The length is recorded only once the whole text has succeeded; on an error return
    // ctx->sql_len keeps its former value.
    ctx->sql_len = st->out->len;
    return 0;
}

// The value of one column: the marker text or the next number, and ",".
void value_marker(qdb_gen_state* st, const char* marker) {
    if (marker) qdb_printf(st, "%s,", marker);
    else qdb_printf(st, ":%d,", int(st->bind_no));
}

// Returns 0 for a missing operand and for kinds without a class, which includes a NULL value.
// Callers therefore handle NULL first and take 0 as an error.
int value_class(const QPoperand* o) {
    switch (o ? o->kind : 0) {
    case QP_STRING: return DBS_T_STRING;
    case QP_LONG: return DBS_T_LONG;
    case QP_DOUBLE: return DBS_T_DOUBLE;
    default: return 0;
    }
}

}  // namespace

// Bit i of langs asks for language i. Bit 0 is ignored because that language is read from the main
// table, so langs 0x6 with three active languages gives two joins. There is no return value:
// errors set st->failed, which the caller has to test.
void generate_ml_inner_join(const char* alias, qdb_gen_state* st, const dbs_dd* dd, uint64_t langs) {
    static const char* const join_types[] = {"INNER", "LEFT", "RIGHT", "FULL"};
    dbs_log_debug("generate_ml_inner_join: table '%s' langs %lld\n", alias, static_cast<long long>(langs));
    int type = dbs_res.mle_join_type;
    if (type < 0 || type > 3) {
        st->failed = 1;
        dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "mle_join_type", DBS_ARG_INT, type);
        return;
    }
    const dbs_dd* sh = dd->shadow;
    int n = data_lang_active_count();
    // The bound of 64 keeps the shift below within the width of langs, however many languages are
    // active.
    for (int i = 1; i < n && i < 64; ++i) {
        if (!(langs & (uint64_t(1) << i))) continue;
        char code[8];
        // The shadow table is checked only once a language is really wanted, so a table without
        // one passes when no join is needed.
        if (!sh || !sh->uuid_col || !sh->lang_col || !dd->uuid_col || qdb_lang_code(i, code)) {
            st->failed = 1;
            dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "shadow table", DBS_ARG_TEXT, dd->tname);
            return;
        }
        // These names are printed directly with %s instead of going through qdb_put_name, so they
        // are checked here first.
        if (!dbs_sql_name_ok(alias, QDB_NAME_MAX) || !dbs_sql_name_ok(sh->phys_name, QDB_NAME_MAX) ||
            !dbs_sql_name_ok(sh->uuid_col->db_name, QDB_NAME_MAX) || !dbs_sql_name_ok(sh->lang_col->db_name, QDB_NAME_MAX) ||
            !dbs_sql_name_ok(dd->uuid_col->db_name, QDB_NAME_MAX)) {
            st->failed = 1;
            dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "SQL name", DBS_ARG_TEXT, dd->tname);
            return;
        }
        // For alias a and a language code xx the joined table is called s_xx_a. The key select
        // builds the same name for its columns, so the two formats must stay alike.
        qdb_printf(st, " %s JOIN %s %s%s_%s ON %s%s_%s.%s = %s.%s AND %s%s_%s.%s = '%s'", join_types[type],
                   sh->phys_name, "s_", code, alias, "s_", code, alias, sh->uuid_col->db_name, alias,
                   dd->uuid_col->db_name, "s_", code, alias, sh->lang_col->db_name, code);
    }
}

// Expects a state with its output, additions and bind number already set. The main table always
// has the alias a here, whatever the capability bits say. It does not set ctx->sql_len.
int qdb_build_key_select(qdb_gen_state* st, db_expr* desc, qdb_cursor* statement, qdb_gen_ctx* ctx) {
    const dbs_dd* dd = desc->key_dd;
    if (!dd) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "key select table");
    bool all_langs = (desc->dflags & QDB_DF_ALL_LANGS) != 0;
    qdb_puts(st, "SELECT ");
    verb(st, QDB_ADD_SELECT_VERB);
    const qdb_define_list& dl = desc->row_limits;
    for (int32_t j = 0; j < dl.count;) {
        const dbs_column* c = dl.defines[j].column;
        if (!c) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "key select define");
        // A multi-language field is written as a block of columns once per language, not column by
        // column. With two languages and columns c1 and c2 the order is a.c1, a.c2, s_xx_a.c1,
        // s_xx_a.c2, and whoever reads the result must expect that order.
        if (all_langs && (c->flags & DBS_COL_MLF)) {
            int32_t k = j;
            while (k < dl.count && dl.defines[k].column && (dl.defines[k].column->flags & DBS_COL_CONT)) ++k;
            // The block is the run of DBS_COL_CONT columns plus the two that follow, cut at the
            // end of the list. If columns 3 and 4 carry the flag and 5 does not, k stops at 5 and
            // end is 7, so 3 to 6 are written.
            int32_t end = k + 2 <= dl.count ? k + 2 : dl.count;
            for (int i = 0; i < c->dept; ++i) {
                char code[8];
                // The comma expression sets the failed flag and returns -1.
                if (i > 0 && qdb_lang_code(i, code)) return st->failed = 1, -1;
                for (int32_t m = j; m < end; ++m) {
                    if (i > 0) qdb_printf(st, "%s_%s_%s.", "s", code, "a");
                    else qdb_puts(st, "a.");
                    if (qdb_put_name(st, dl.defines[m].column->db_name)) return -1;
                    qdb_puts(st, ",");
                }
            }
            // The whole block has been written, so the scan resumes behind it.
            j = end;
            continue;
        }
        if (c->type == DBS_T_BLOB) {
            if (!dd->uuid_col) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "uuid");
            qdb_blob_locator(st, dd->uuid_col->db_name, dd->tname, dd->compnr, c, "a");
            qdb_puts(st, ",");
        } else {
            qdb_puts(st, "a.");
            if (qdb_put_name(st, c->db_name)) return -1;
            qdb_puts(st, ",");
        }
        ++j;
    }
    qdb_chop(st, 1);
    qdb_puts(st, " FROM ");
    if (qdb_put_name(st, dd->phys_name)) return -1;
    qdb_puts(st, " a");
    if (has(st->additions, QDB_ADD_TABLE_TEXTS)) qdb_printf(st, " %s ", qdb_table_text_of(st->additions, 0));
    // All bits are set, so each active language after the first gets its join, up to the 64-bit
    // limit. The joins must follow the FROM table because their conditions refer to its alias.
    if (all_langs) generate_ml_inner_join("a", st, dd, ~uint64_t(0));
    if (ctx->binds && key_where(st, ctx->binds, dd, true)) return -1;
    // The shadow table is listed only when its joins were written.
    statement->tables_used = tables_of(dd, all_langs, desc->mem_id);
    if (!statement->tables_used) return -1;
    return st->failed ? -1 : 0;
}

// With a condition tree the text is built by qdb_write_where, otherwise from the keys in
// ctx->binds, for example "DELETE FROM t a WHERE a.k=:1" when the alias capability is set.
int qdb_build_delete_sql(QPS_DELETE_STATEMENT* desc, qdb_cursor* statement, qdb_gen_ctx* ctx) {
    qdb_gen_state state;
    qdb_gen_state* st = &state;
    start(st, QDB_GEN_DELETE, ctx, desc->additions, desc->mem_id);
    bool alias = (dbs_desc.caps.flags1 & 0x20000) != 0;
    qdb_puts(st, "DELETE ");
    verb(st, QDB_ADD_DELETE_VERB);
    qdb_puts(st, "FROM ");
    if (qdb_put_name(st, desc->dd->phys_name)) return -1;
    if (alias) qdb_puts(st, " a");
    return finish_change(st, desc->flags, desc->where, desc->dd, statement, ctx, desc->mem_id, "delete");
}

// SET takes the first bind numbers and the WHERE the ones after: two columns, the second an
// increment, and one key give "SET c1=:1,c2=c2+:2 WHERE a.k=:3". Values must be supplied in that
// order.
int qdb_build_update_sql(QPS_UPDATE_STATEMENT* desc, qdb_cursor* statement, qdb_gen_ctx* ctx) {
    qdb_gen_state state;
    qdb_gen_state* st = &state;
    start(st, QDB_GEN_UPDATE, ctx, desc->additions, desc->mem_id);
    bool alias = (dbs_desc.caps.flags1 & 0x20000) != 0;
    const char* marker = dbs_cap_parameter_marker(dbs_desc);
    qdb_puts(st, "UPDATE ");
    verb(st, QDB_ADD_UPDATE_VERB);
    if (qdb_put_name(st, desc->dd->phys_name)) return -1;
    if (alias) qdb_puts(st, " a");
    // A list in the context takes precedence over the one in the statement description.
    const qdb_bind_list* set = ctx->values ? ctx->values : desc->set_list;
    if (!set || set->count <= 0)
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "empty SET list");
    qdb_puts(st, " SET ");
    for (int32_t i = 0; i < set->count; ++i) {
        auto* col = static_cast<const dbs_column*>(set->descs[i].type_ref);
        if (!col || qdb_put_name(st, col->db_name)) return -1;
        qdb_puts(st, "=");
        if (set->descs[i].bflags & QDB_BF_INCREMENT) {
            qdb_put_name(st, col->db_name);
            if (marker) qdb_printf(st, "+ %s,", marker);
            else qdb_printf(st, "+:%d,", int(st->bind_no));
        } else {
            value_marker(st, marker);
        }
        ++st->bind_no;
    }
    qdb_chop(st, 1);
    return finish_change(st, desc->flags, desc->where, desc->dd, statement, ctx, desc->mem_id, "update");
}

// Names and values are written in two passes over the same list, and both must skip the same
// columns, or values would land under the wrong names.
int qdb_build_insert_sql(qdb_insert_desc* desc, qdb_cursor*, qdb_gen_ctx* ctx) {
    qdb_gen_state state;
    qdb_gen_state* st = &state;
    start(st, QDB_GEN_INSERT, ctx, desc->additions, desc->mem_id);
    const char* marker = dbs_cap_parameter_marker(dbs_desc);
    const qdb_bind_list* values = ctx->values ? ctx->values : desc->values;
    if (!values || values->count <= 0)
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "empty value list");
    bool blob_text = (dbs_desc.caps.flags2 & 0x1000) != 0;
    const char* blob_value = dbs_desc.caps.blob_value_text;
    qdb_puts(st, "INSERT ");
    verb(st, QDB_ADD_INSERT_VERB);
    qdb_puts(st, "INTO ");
    const dbs_dd* dd = desc->owner.table ? desc->owner.table->dd : nullptr;
    if (!dd) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "no session table");
    if (qdb_put_name(st, dd->phys_name)) return -1;
    qdb_puts(st, " (");
    int written = 0;
    for (int32_t i = 0; i < values->count; ++i) {
        auto* col = static_cast<const dbs_column*>(values->descs[i].type_ref);
        if (!col) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "insert column");
        // A blob that the database wants as literal text, but for which no text is known, is left
        // out of the statement; the value pass below writes nothing for it either.
        if (col->type == DBS_T_BLOB && blob_text && !blob_value) continue;
        if (qdb_put_name(st, col->db_name)) return -1;
        qdb_puts(st, ",");
        ++written;
    }
    // Without this test a list of nothing but skipped blobs would make the chop below remove the
    // opening bracket instead of a comma.
    if (!written) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "no insert column");
    qdb_chop(st, 1);
    qdb_puts(st, ") VALUES (");
    for (int32_t i = 0; i < values->count; ++i) {
        auto* col = static_cast<const dbs_column*>(values->descs[i].type_ref);
        if (col->type == DBS_T_BLOB && blob_text) {
            if (blob_value) qdb_printf(st, "%s,", blob_value);
        } else {
            value_marker(st, marker);
        }
        // The number advances for a literal or skipped blob too, so it stays equal to the position
        // in the value list. With a skipped blob in second place, three columns give :1 and :3.
        ++st->bind_no;
    }
    qdb_chop(st, 1);
    qdb_puts(st, ")");
    suffix(st);
    if (st->failed) return -1;
    ctx->sql_len = st->out->len;
    return 0;
}

// Fills the next descriptor and slot for a bind found while a condition is written. The pointers
// and counters move only after everything has succeeded, so a failed bind is not counted.
int qdb_number_bind(QpBind* bind, qdb_gen_state* st) {
    int limit = qdb_max_binds();
    // A bind_max of 0 sets no second limit. The test comes before the descriptor is touched, which
    // keeps the write inside the array.
    if (st->bind_count >= limit || (st->bind_max && st->bind_count >= st->bind_max)) {
        dbs_errno = QDB_E_TOO_MANY_BINDS;
        log_mesg(__FILE__, __LINE__, "where binds", 0, "resource max_sql_input_binds exceeded: %d", limit);
        return -1;
    }
    if (!st->bind_desc || !st->bind_slot)
        return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 1, DBS_ARG_TEXT, "bind list");
    qdb_input_bind* d = st->bind_desc;
    *d = qdb_input_bind{};
    // A reference to another column has no value of its own to point at, so the descriptor takes
    // the first eval entry of that column and the conversion checks of qdb_make_input_bind are
    // passed over.
    if ((bind->bind_flags & QB_COLUMN) && bind->value && bind->value->kind == QP_COLREF) {
        QpColRef* outer = bind->value->value.colref;
        d->value = outer->eval[0];
        d->bind_kind = 0;
        d->bflags = bind->bind_flags;
        d->type_ref = bind->column ? bind->column->column : nullptr;
    } else if (qdb_make_input_bind(d, bind)) {
        return -1;
    }
    d->bflags |= QDB_BF_GENERATED;
    qdb_set_bind_number(bind, st->bind_no);
    *st->bind_slot = bind;
    ++st->bind_desc;
    ++st->bind_slot;
    ++st->bind_count;
    ++st->bind_no;
    return 0;
}

// The descriptor does not copy the value: it points into the operand, and type_ref may point into
// the bind. Both must stay in place while the descriptor is in use. The type comes from the
// column, from the constant's stored type or, failing both, from the value itself.
int qdb_make_input_bind(qdb_input_bind* d, QpBind* bind) {
    d->bind_kind = 0;
    d->bflags = QDB_BF_ALWAYS;
    QPoperand* v = bind->value;
    int type;
    if (bind->bind_flags & QB_COLUMN) {
        if (!bind->column || !bind->column->column)
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "bind column");
        d->bflags = bind->bind_flags | QDB_BF_ALWAYS;
        d->type_ref = bind->column->column;
        type = bind->column->column->type;
    } else if (bind->bind_flags & QB_CONSTANT) {
        d->bflags = bind->bind_flags | QDB_BF_ALWAYS;
        type = bind->rds_type;
        d->type_ref = &bind->rds_type;
    } else {
        // a NULL value keeps the type the bind was made with (a text without one)
        type = v && v->kind == QP_NULL_VALUE ? (bind->rds_type > 0 ? int(bind->rds_type) : int(DBS_T_STRING)) : value_class(v);
        if (!type) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "bind value",
                                             DBS_ARG_INT, v ? int(v->kind) : -1);
        // The derived type is stored in the bind because type_ref needs an address that outlives
        // this call, which the local variable has not.
        bind->rds_type = int16_t(type);
        d->bflags |= QDB_BF_CONSTANT;
        bind->bind_flags |= 4;
        d->type_ref = &bind->rds_type;
    }
    // This must come before the class test, where a NULL operand would yield 0 and be refused. The
    // type is still checked, since NULL is bound with a type as well.
    if (v && v->kind == QP_NULL_VALUE) {
        // no value: the driver binds NULL
        if (type < 1 || type > 12 || type == 10 || type == 11)
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "bind type", DBS_ARG_INT, type);
        d->value = nullptr;
        return 0;
    }
    int cls = value_class(v);
    if (!cls) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "bind value class",
                                        DBS_ARG_INT, v ? int(v->kind) : -1);
    if (type < 1 || type > 12 || type == 10 || type == 11)
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "bind type", DBS_ARG_INT, type);
    bool integer = type == 1 || type == 2 || type == 3 || type == 7 || type == 12;
    bool floating = type == 4 || type == 5;
    // The flags record that value and column type differ and a conversion is needed; the value is
    // not converted here. A long for type 4 sets QDB_BF_LONG_TO_FLOAT, and the pointer goes to the
    // long.
    if (floating && cls == DBS_T_LONG) d->bflags |= QDB_BF_LONG_TO_FLOAT;
    if (integer && cls == DBS_T_DOUBLE) d->bflags |= QDB_BF_DOUBLE_TO_INT;
    if (integer || floating) {
        // Chooses the member to point at by the stored form of the number: an integer column with
        // a double value uses the double, a floating column with a long value uses the long.
        bool use_double = integer ? (d->bflags & QDB_BF_DOUBLE_TO_INT) != 0 : !(d->bflags & QDB_BF_LONG_TO_FLOAT);
        if (use_double && (cls != DBS_T_DOUBLE || !v->value.d))
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "bind double", DBS_ARG_INT, type);
        d->value = use_double ? static_cast<void*>(&v->value.d->value) : static_cast<void*>(&v->value.l);
    } else {
        // Types 6, 8 and 9 remain here and are passed as text. The descriptor gets the address of
        // the string member, not the string itself.
        d->value = &v->value.s;
        d->bflags |= QDB_BF_STRING;
    }
    return 0;
}
