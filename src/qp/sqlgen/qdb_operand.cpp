// Operands, sub-expressions, select items and blob locators of the SQL text.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "dbsbase/err/detail_error.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace {

// Adapts qdb_write_operand to the untyped callback of db_write_expr_cb, so that the slot can write
// its own text around the operand.
int write_cb(void* st, void* operand) {
    return qdb_write_operand(static_cast<qdb_gen_state*>(st), static_cast<QPoperand*>(operand));
}
// The second argument is no address: write_fix_set packs the bind number into the pointer value,
// and the cast here takes it out again.
int write_number_cb(void* st, void* number) {
    return qdb_printf(static_cast<qdb_gen_state*>(st), ":%d", int(reinterpret_cast<intptr_t>(number)));
}

const char* column_db_name(const QpColRef* ref) {
    return ref->column ? ref->column->db_name : ref->name;
}

// "s_<code>_" for a reference into a language of a multi-language column.
int lang_prefix(qdb_gen_state* st, const QpColRef* ref) {
    char code[8];
    // The comma expression marks the whole statement as failed before it returns, so a caller that
    // looks at st->failed alone also sees the error.
    if (qdb_lang_code(qdb_colref_lang(ref), code)) return st->failed = 1, -1;
    return qdb_printf(st, "s_%s_", code);
}

// alias.db_name, with the language prefix when asked for.
int default_column(qdb_gen_state* st, const QpColRef* ref, bool lang) {
    if (lang && lang_prefix(st, ref)) return -1;
    if (qdb_put_name(st, qdb_alias(ref->table)) || qdb_puts(st, ".")) return -1;
    return qdb_put_name(st, column_db_name(ref));
}

int write_colref(qdb_gen_state* st, QpColRef* ref) {
    // Outside a select, a table without QT_CLAIMED is not named by qdb_alias. Its columns are
    // qualified with the physical table name, or with the fixed alias "a" where the capability
    // flag asks for it.
    if (st->gen_kind != QDB_GEN_SELECT && !(ref->table->tflags & QT_CLAIMED)) {
        if (dbs_desc.caps.flags1 & 0x20000) qdb_puts(st, "a");
        else if (qdb_put_name(st, ref->table->dd ? ref->table->dd->phys_name : nullptr)) return -1;
        qdb_puts(st, ".");
        return qdb_put_name(st, column_db_name(ref));
    }
    // The driver's own writer takes precedence. Its outcome is read from st->failed, not from a
    // return value.
    if (dbs_desc.slots.db_write_column_ref) return dbs_desc.slots.db_write_column_ref(st, ref), st->failed ? -1 : 0;
    // The language prefix needs two things: one of the two usage patterns, and a nonzero language
    // in the reference.
    bool lang = ((ref->usage & 0x800) || (ref->usage & 0x38) == 0x30) && qdb_colref_lang(ref) != 0;
    return default_column(st, ref, lang);
}

// With a parameter marker, qdb_number_bind runs for every occurrence, because the marker text is
// the same for all binds. Without one, a bind is numbered only while its number is 0, so a bind
// already numbered 3 is written as ":3" again.
int write_bind(qdb_gen_state* st, QpBind* bind) {
    const char* marker = dbs_cap_parameter_marker(dbs_desc);
    if (marker) {
        if (qdb_number_bind(bind, st)) return -1;
        if ((bind->bind_flags & 0x800) && dbs_desc.slots.db_write_special_column) {
            dbs_desc.slots.db_write_special_column(st, bind);
            return st->failed ? -1 : 0;
        }
        return qdb_puts(st, marker);
    }
    if (!qdb_bind_number(bind) && qdb_number_bind(bind, st)) return -1;
    return qdb_printf(st, ":%d", int(qdb_bind_number(bind)));
}

// Writes the set as a parenthesised list, for example "(:4,:5,:6)". An empty set is refused: it
// has no list to write, and the removal of the last comma below relies on at least one element.
int write_fix_set(qdb_gen_state* st, QpFixSet* fs) {
    if (!fs || fs->count <= 0)
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "empty fix set");
    const char* marker = dbs_cap_parameter_marker(dbs_desc);
    qdb_puts(st, "(");
    for (int32_t i = 0; i < fs->count; ++i) {
        QpBind* b = fs->binds[i];
        if (marker) {
            if (qdb_number_bind(b, st)) return -1;
            if ((b->bind_flags & 0x800) && dbs_desc.slots.db_write_special_column)
                dbs_desc.slots.db_write_special_column(st, b);
            else
                qdb_puts(st, marker);
            qdb_puts(st, ",");
            continue;
        }
        if (!qdb_bind_number(b) && qdb_number_bind(b, st)) return -1;
        // A flagged value has to be wrapped by the driver. No operand is at hand for the bind, so
        // its number travels inside the pointer and write_number_cb prints it.
        if (b->value && (b->value->oflags & 1) && dbs_desc.slots.db_write_expr_cb) {
            void* number = reinterpret_cast<void*>(intptr_t(qdb_bind_number(b)));
            if (dbs_desc.slots.db_write_expr_cb(st, number, write_number_cb)) return -1;
            qdb_puts(st, ",");
        } else {
            qdb_printf(st, ":%d,", int(qdb_bind_number(b)));
        }
    }
    // Every element has left a comma behind it; this removes the last one.
    qdb_chop(st, 1);
    return qdb_puts(st, ")");
}

bool is_text(const dbs_column* c) { return c && (c->type == DBS_T_STRING || c->type == DBS_T_TSTRING); }

const dbs_column* text_column(const QPoperand* o, int depth);

// The text column a substring or a concatenation (either side) comes from.
const dbs_column* subexpr_text_column(const QpSubexpr* sub, int depth) {
    // Operator 158 takes the column of its first operand. For 155 the left side wins and the right
    // side is asked only when the left has no text column.
    if (sub->oper == 158) return text_column(sub->op[0], depth + 1);
    if (sub->oper != 155) return nullptr;
    const dbs_column* c = text_column(sub->op[0], depth + 1);
    return c ? c : text_column(sub->op[1], depth + 1);
}

// The text column a text result comes from: through LOWER, TRIM, substrings
// and concatenations; NULL when none.
const dbs_column* text_column(const QPoperand* o, int depth) {
    // The depth limit bounds the recursion. A text nested more than 64 levels deep counts as
    // having no column, and so gets no collation.
    if (!o || depth > 64) return nullptr;
    switch (o->kind) {
    case QP_LOWER: return text_column(static_cast<const QPoperand*>(o->value.p), depth + 1);
    case QP_TRIM: return text_column(static_cast<const QpTrim*>(o->value.p)->operand, depth + 1);
    case QP_SUBEXPR: return subexpr_text_column(o->value.sub, depth);
    case QP_INDEX_COL: return o->value.list ? text_column(o->value.list[0], depth + 1) : nullptr;
    case QP_COLREF: return is_text(o->value.colref->column) ? o->value.colref->column : nullptr;
    default: return nullptr;
    }
}

// The text result's collation where the database needs one written (SQLite
// gives a function's result none): for a value of a text column only.
int write_collate(qdb_gen_state* st, const dbs_column* c) {
    // The capability text is itself a format string that receives the column type as an integer.
    // Without it, or for a column that is not text, nothing is written and the result is 0.
    const char* collate = dbs_desc.caps.text_result_collate;
    return collate && is_text(c) ? qdb_printf(st, collate, int(c->type)) : 0;
}

int write_subexpr(qdb_gen_state* st, QpSubexpr* sub) {
    // The parenthesis opens before the operator is examined, so the driver slots below write
    // inside it and must not close it; that happens after the switch.
    qdb_puts(st, "(");
    int rc = 0;
    const dbs_slots& s = dbs_desc.slots;
    int op = sub->oper;
    const char* text = nullptr;
    switch (op) {
    case 154:
        if (!s.db_write_subexpr_op154)
            return dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, "db_write_subexpr_op154");
        rc = s.db_write_subexpr_op154(st, sub);
        break;
    case 158:
        if (!s.db_write_subexpr_op158)
            return dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, "db_write_subexpr_op158");
        rc = s.db_write_subexpr_op158(st, sub);
        break;
    case 155:
        // The slot is optional here, unlike those of 154 and 158. Without it the operator is
        // written between its operands with op155_text, and a driver that has neither ends in the
        // error below.
        if (s.db_write_subexpr_op155) {
            rc = s.db_write_subexpr_op155(st, sub);
            break;
        }
        text = dbs_desc.caps.op155_text;
        [[fallthrough]];
    case 150: case 151: case 152: case 153: {
        static const char* const texts[] = {"+", "-", "*", "/"};
        // The operators 150 to 153 index the table directly: 152 gives texts[2], which is "*".
        if (op != 155) text = texts[op - 150];
        if (!text) return dbs_mesg_printf("\nError in sub_expr operator"), -1;
        // "/" divides as reals (7 / 2 is 3.5), also two integers
        if (op == 153) qdb_puts(st, "CAST(");
        if (qdb_write_operand(st, sub->op[0]))
            return dbs_mesg_printf("\nError in sub_expr operand%s: operator '%s'.", "1", text), -1;
        // Closes the CAST opened before the left operand, giving for example "(CAST(x AS DOUBLE) /
        // y)". One real operand is enough to make the division real, so the right one stays as it
        // is.
        if (op == 153) qdb_printf(st, " AS %s)", (dbs_desc.caps.flags1 & 0x100000) ? "FLOAT" : "DOUBLE");
        qdb_printf(st, " %s ", text);
        if (qdb_write_operand(st, sub->op[1]))
            return dbs_mesg_printf("\nError in sub_expr operand%s: operator '%s'.", "2", text), -1;
        break;
    }
    case QP_RNG: return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 1, DBS_ARG_INT, op);
    default: return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, op);
    }
    if (rc) return rc;
    if (qdb_puts(st, ")") != 0) return -1;
    // A concatenation of texts compares as a fixed-width text.
    return op == 155 ? write_collate(st, subexpr_text_column(sub, 0)) : 0;
}

}  // namespace

// Writes any operand by recursion. The order of the tests matters: the driver's wrapping comes
// first, then its writer for flagged expressions, then an index cost record is replaced by its
// first column, and only what remains is chosen by kind.
int qdb_write_operand(qdb_gen_state* st, QPoperand* o) {
    if (!o) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "no operand");
    const dbs_slots& s = dbs_desc.slots;
    // Subqueries are not wrapped, and neither are column references when the driver answers yes to
    // DBS_YN_PLAIN_COLUMNS.
    if ((o->oflags & 1) && s.db_write_expr_cb && o->kind != QP_SUBQ &&
        (o->kind != QP_COLREF || !dbs_cap_yes_no(dbs_desc, DBS_YN_PLAIN_COLUMNS))) {
        // The slot calls write_cb, which comes back to this function with the same operand. With
        // the bit still set it would enter this branch again without end. The bit is restored
        // after the call, also on an error, so that a later write of the operand is wrapped too.
        o->oflags &= ~1u;
        int rc = s.db_write_expr_cb(st, o, write_cb);
        o->oflags |= 1u;
        return rc ? rc : (st->failed ? -1 : 0);
    }
    if ((o->oflags & 2) && s.db_write_flagged_expr) {
        int rc = s.db_write_flagged_expr(st, o);
        return rc ? rc : (st->failed ? -1 : 0);
    }
    if (o->kind == QP_INDEX_COL) {
        QPoperand** cols = qp_cost_record_cols(o);
        if (!cols || !cols[0])
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "index cost record");
        // One level is unwrapped. If the first column is itself an index cost record, the switch
        // below reports it as unexpected.
        o = cols[0];
    }
    switch (o->kind) {
    case QP_SUBEXPR: return write_subexpr(st, o->value.sub);
    case QP_COLREF: return write_colref(st, o->value.colref);
    // A HAVING operand repeats the whole select item, with its function, not an alias of it.
    case QP_HAVING_COL: return qdb_write_select_item(st, o->value.colref);
    case 63: return dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_INT, 63);
    case QP_SUBQ: {
        // A block replaced by a fix set writes its constants.
        if (o->value.query->qflags & QQ_ALWAYS) {
            // write_fix_set brings its own parentheses, so this path returns before the ones for a
            // real subquery are written.
            QpFixSet* fs = qs_block_fix_set(o->value.query);
            if (!fs) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "fix-set block");
            return write_fix_set(st, fs);
        }
        qdb_puts(st, "(");
        if (qdb_write_subquery(st, o->value.query, o->oflags)) return -1;
        return qdb_puts(st, ")");
    }
    case QP_COMB_ONE_TABLE: case QP_OPERAND_LIST: case QP_INDEX_COL:
        return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 1, DBS_ARG_INT, int(o->kind));
    case QP_BINDVAR: {
        QpBind* b = o->value.bind;
        // A bind variable whose value is a fix set expands to the list of that set's binds, not to
        // a single parameter.
        if (b->value && b->value->kind == QP_FIX_SET) return write_fix_set(st, qs_fix_set_of(b->value));
        return write_bind(st, b);
    }
    case QP_FIX_SET: return write_fix_set(st, qs_fix_set_of(o));
    case QP_LOWER:
        qdb_puts(st, "LOWER(");
        if (qdb_write_operand(st, static_cast<QPoperand*>(o->value.p))) return -1;
        qdb_puts(st, ")");
        // The collation belongs to the function's result, so it follows the closing parenthesis.
        return qdb_write_text_result(st, o);
    case QP_TRIM: {
        auto* t = static_cast<QpTrim*>(o->value.p);
        // A driver with this slot writes the entire TRIM expression; the standard form below is
        // then skipped.
        if (s.db_write_node_r) return s.db_write_node_r(st, t) ? -1 : (st->failed ? -1 : 0);
        static const char* const modes[] = {"LEADING ", "TRAILING ", "BOTH "};
        // A mode outside 0 to 2 is treated as BOTH, which keeps the index inside the table. Mode 1
        // with characters gives "TRIM(TRAILING chars FROM operand)".
        qdb_printf(st, "TRIM(%s", modes[t->mode >= 0 && t->mode <= 2 ? t->mode : 2]);
        if (t->chars && qdb_write_operand(st, t->chars)) return -1;
        qdb_puts(st, " FROM ");
        if (qdb_write_operand(st, t->operand)) return -1;
        return qdb_puts(st, ")");
    }
    default: return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, int(o->kind));
    }
}

int qdb_write_text_result(qdb_gen_state* st, QPoperand* o) { return write_collate(st, text_column(o, 0)); }

namespace {

// The text bind a text result comes from: the bind itself, or through
// LOWER, TRIM, substrings and concatenations; NULL when none.
const QpBind* text_bind(const QPoperand* o, int depth) {
    // Keeps the same depth limit as text_column and follows the same path, except that it ends at
    // a bind and does not look into index cost records.
    if (!o || depth > 64) return nullptr;
    switch (o->kind) {
    case QP_LOWER: return text_bind(static_cast<const QPoperand*>(o->value.p), depth + 1);
    case QP_TRIM: return text_bind(static_cast<const QpTrim*>(o->value.p)->operand, depth + 1);
    case QP_SUBEXPR: {
        const QpSubexpr* sub = o->value.sub;
        if (sub->oper == 158) return text_bind(sub->op[0], depth + 1);
        if (sub->oper != 155) return nullptr;
        const QpBind* b = text_bind(sub->op[0], depth + 1);
        return b ? b : text_bind(sub->op[1], depth + 1);
    }
    case QP_BINDVAR: {
        const QpBind* b = o->value.bind;
        // Both must hold: the value is a string and the declared type is one of the two text
        // types. Other binds yield null and lead to no collation.
        return b && b->value && b->value->kind == QP_STRING &&
                       (b->rds_type == DBS_T_STRING || b->rds_type == DBS_T_TSTRING)
                   ? b
                   : nullptr;
    }
    default: return nullptr;
    }
}

}  // namespace

namespace {

// The text column whose value a subquery gives: its one output column,
// plain or under MIN or MAX; NULL otherwise. The database gives the
// subquery's value no collation, whatever its select item carries.
const dbs_column* subquery_text_column(const QPoperand* o) {
    // Only a subquery with exactly one output column can stand for a single text value.
    if (o->kind != QP_SUBQ || !o->value.query || o->value.query->nr_out_cols != 1) return nullptr;
    const QpColRef* ref = o->value.query->out_cols ? o->value.query->out_cols[0] : nullptr;
    // These three bits select the function in steps of 0x40: 0 is plain, 0x40 MIN and 0x80 MAX.
    // Anything above, such as AVG with 0x100, does not hand on a text of the column.
    if (!ref || (ref->usage & 0x1c0) > 0x80) return nullptr;
    return is_text(ref->column) ? ref->column : nullptr;
}

}  // namespace

// Adds at most one collation to a comparison in which neither side leads to a text column. A text
// bind on the left is preferred, then one on the right, and only after both the column behind a
// subquery.
int qdb_write_bind_collate(qdb_gen_state* st, QPoperand* left, QPoperand* right) {
    const char* collate = dbs_desc.caps.text_result_collate;
    // When either side comes from a text column, nothing is added here.
    if (!collate || text_column(left, 0) || text_column(right, 0)) return 0;
    for (const QPoperand* o : {left, right})
        if (const QpBind* b = text_bind(o, 0)) return qdb_printf(st, collate, int(b->rds_type));
    for (const QPoperand* o : {left, right})
        if (const dbs_column* c = subquery_text_column(o)) return write_collate(st, c);
    return 0;
}

int qdb_write_select_item(qdb_gen_state* st, QpColRef* ref) {
    // Indexed by the three function bits of usage divided by 64: 0xC0 gives 3, which is "SUM".
    // Eight entries cover every value of three bits, so the index needs no check.
    static const char* const fn_names[] = {"", "MIN", "MAX", "SUM", "AVG", "COUNT", "EXISTS", ""};
    const char* fn = fn_names[(ref->usage & 0x1c0) / 64];
    const dbs_slots& s = dbs_desc.slots;
    // This test comes before the function bits are looked at, so the item is a bare constant
    // whatever they hold. A table without a dictionary gives 0.
    if ((ref->usage & 0x38) == 0x28) {
        // "_compnr" is no database column: its binding holds the number the
        // processor gives the table; the statement carries a constant.
        const dbs_dd* dd = ref->table ? ref->table->dd : nullptr;
        return qdb_printf(st, "%d", dd ? int(dd->compnr) : 0);
    }
    // Bit 1 marks an item that names a column, and bit 2 one that applies a function to it. Items
    // without bit 1 are handled after this block.
    if (ref->usage & 1) {
        // An existence item reads its column: the first row decides.
        if (!(ref->usage & 2) || (ref->usage & 0x1c0) == 0x180) {
            // a driver without a locator template reads the stored locator
            const char* tpl = dbs_desc.caps.blob_locator_template;
            // With a template, the blob is not selected itself: a locator expression is built from
            // the names of the table, the column and the row's uuid column. A table without a uuid
            // column cannot be addressed this way and is an error.
            if (ref->column && ref->column->type == DBS_T_BLOB && tpl && tpl[0]) {
                const dbs_dd* dd = ref->table->dd;
                if (!dd || !dd->uuid_col)
                    return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "blob table");
                qdb_blob_locator(st, dd->uuid_col->db_name, dd->tname, dd->compnr, ref->column, qdb_alias(ref->table));
                return st->failed ? -1 : 0;
            }
            if (s.db_write_column_ref) return s.db_write_column_ref(st, ref), st->failed ? -1 : 0;
            return default_column(st, ref, (ref->usage & 0x800) != 0);
        }
        // COUNT of a column counts its values: the column may be NULL (the
        // inner side of an outer join, a value stored as NULL).
        if (!strcmp(fn, "AVG") && (dbs_desc.caps.flags1 & 0x80000)) {
            // The column is cast before it is averaged. Where integers would average to an
            // integer, 1 and 2 give 1.5 and not 1.
            qdb_printf(st, "%s(CAST(", fn);
            if (s.db_write_column_ref) s.db_write_column_ref(st, ref);
            else if (default_column(st, ref, false)) return -1;
            return qdb_printf(st, " AS %s))", (dbs_desc.caps.flags1 & 0x100000) ? "FLOAT" : "DOUBLE");
        }
        // The client's average of a long column is a long, the average
        // truncated: a HAVING or ORDER BY over it compares that value.
        const bool longAverage = !strcmp(fn, "AVG") && (ref->usage & 0x18) == 0x10;
        // Opens the outer cast that the line after the column closes, giving "CAST(AVG(column) AS
        // INTEGER)".
        if (longAverage) qdb_puts(st, "CAST(");
        qdb_printf(st, "%s(", fn);
        if (s.db_write_column_ref) s.db_write_column_ref(st, ref);
        else if (default_column(st, ref, false)) return -1;
        if (qdb_puts(st, longAverage ? ") AS INTEGER)" : ")") != 0) return -1;
        // The lowest or highest text compares and sorts as its column does.
        if (!strcmp(fn, "MIN") || !strcmp(fn, "MAX")) return write_collate(st, ref->column);
        return 0;
    }
    // The constant is stored in the pointer value of eval[0]; it is converted to a number and must
    // not be dereferenced.
    if (ref->usage & 4) return qdb_printf(st, "%d", int(reinterpret_cast<intptr_t>(ref->eval[0])));
    if (ref->usage & 0x400)
        return qdb_printf(st, dbs_desc.caps.date_format ? dbs_desc.caps.date_format : "'%s'", "1970-01-01 00:00:00");
    // An item without a column applies to whole rows; one without a function name is written as
    // COUNT(*).
    return qdb_printf(st, "%s(*)", fn[0] ? fn : "COUNT");
}

// Returns the number of characters it added to the statement, 0 when the driver has no template,
// and a failure after setting st->failed. The caller supplies the names; the key is built here.
int qdb_blob_locator(qdb_gen_state* st, const char* uuid_name, const char* tname, int compnr,
                     const dbs_column* column, const char* alias) {
    const char* tpl = dbs_desc.caps.blob_locator_template;
    if (!tpl || !tpl[0]) return 0;
    char key[64];
    char first = char(tolower(static_cast<unsigned char>(tname[0])));
    // The key is the table name with its first letter in lower case, the last three digits of the
    // company number, the column name padded to 8, and a fixed tail. Table "Item", number 12 and
    // column "pict" give "item012pict    00000000".
    int n = snprintf(key, sizeof key, "%c%s%03d%-*s00000000", first, tname[0] ? tname + 1 : "", compnr % 1000, 8,
                     column->name);
    // snprintf returns the length it needed, so a key that does not fit its 64 bytes is refused
    // here instead of being used cut off.
    if (n < 0 || n >= int(sizeof key)) return st->failed = 1, -1;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        // The key is put into the SQL text without escaping when blob_no_hex is set, so a
        // character such as a quote is refused.
        if (!isalnum(c) && c != '_' && c != ' ' && c != '$' && c != '#') {
            st->failed = 1;
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "blob key", DBS_ARG_TEXT, tname);
        }
    }
    char hex[2 * sizeof key + 1];
    const char* keytext = key;
    // Unless the driver wants plain text, each byte becomes two hex digits, high half first: "i"
    // is 0x69 and gives "69". The buffer has room for two digits per key byte and the final zero.
    if (!dbs_desc.caps.blob_no_hex) {
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < n; ++i) {
            hex[2 * i] = digits[(static_cast<unsigned char>(key[i]) >> 4) & 0xf];
            hex[2 * i + 1] = digits[static_cast<unsigned char>(key[i]) & 0xf];
        }
        hex[2 * n] = 0;
        keytext = hex;
    }
    int32_t start = qdb_mark(st);
    for (const char* p = tpl; *p; ++p) {
        if (*p != '%') {
            char c[2] = {*p, 0};
            qdb_puts(st, c);
            continue;
        }
        // A percent sign takes the next character with it: 1 stands for the key, 2 for the alias
        // and 3 for the uuid column. Other digits write nothing, and any other character stands
        // for itself, so "%%" gives one percent sign.
        ++p;
        if (!*p) break;
        if (*p == '1') qdb_puts(st, keytext);
        else if (*p == '2') qdb_put_name(st, alias);
        else if (*p == '3') qdb_put_name(st, uuid_name);
        else if (!isdigit(static_cast<unsigned char>(*p))) { char c[2] = {*p, 0}; qdb_puts(st, c); }
    }
    return st->failed ? -1 : qdb_mark(st) - start;
}
