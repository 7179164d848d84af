// The SQLite dialect of the generated SQL text: the writer hooks for the
// expressions SQLite spells its own way (regular-expression LIKE, TRIM,
// remainder, substring) and the capability words of the dialect.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "dbsbase/err/detail_error.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace {

qdb_gen_state* gen(void* st) { return static_cast<qdb_gen_state*>(st); }
QPoperand* opnd(void* o) { return static_cast<QPoperand*>(o); }

// LIKE with a regular expression: the driver's zregexp function.
int write_like(void* st, void* left, void* right) {
    qdb_puts(gen(st), "zregexp(");
    if (qdb_write_operand(gen(st), opnd(left))) return -1;
    qdb_puts(gen(st), ", ");
    if (qdb_write_operand(gen(st), opnd(right))) return -1;
    return qdb_puts(gen(st), ")");
}

// TRIM: LTRIM, RTRIM or TRIM with the optional characters.
int write_trim(void* st, void* node) {
    auto* t = static_cast<QpTrim*>(node);
    static const char* const fn[] = {"LTRIM(", "RTRIM(", "TRIM("};
    qdb_puts(gen(st), fn[t->mode >= 0 && t->mode <= 2 ? t->mode : 2]);
    if (qdb_write_operand(gen(st), t->operand)) return -1;
    if (t->chars) {
        qdb_puts(gen(st), ", ");
        if (qdb_write_operand(gen(st), t->chars)) return -1;
    }
    qdb_puts(gen(st), ")");
    return qdb_write_text_result(gen(st), t->operand);
}

// "\": the remainder of the integer parts.
int write_remainder(void* st, void* subexpr) {
    auto* s = static_cast<QpSubexpr*>(subexpr);
    qdb_puts(gen(st), "CAST(");
    if (qdb_write_operand(gen(st), s->op[0])) return -1;
    qdb_puts(gen(st), " AS INTEGER) % CAST(");
    if (qdb_write_operand(gen(st), s->op[1])) return -1;
    return qdb_puts(gen(st), " AS INTEGER)");
}

// "(,,)" over a text column: the substring from a start with a length.
// Array indexing of other columns has no SQLite form here.
int write_substring(void* st, void* subexpr) {
    auto* s = static_cast<QpSubexpr*>(subexpr);
    QPoperand* col = s->op[0];
    if (col && col->kind == QP_INDEX_COL && col->value.list) col = col->value.list[0];
    bool text = col && col->kind == QP_COLREF && col->value.colref->column &&
                (col->value.colref->column->type == DBS_T_STRING || col->value.colref->column->type == DBS_T_TSTRING);
    if (!text || s->op[2] || !s->op[1])
        return dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, "indexing in SQLite");
    if (!s->op[3]) return qdb_puts(gen(st), "''");
    qdb_puts(gen(st), "SUBSTR(");
    if (qdb_write_operand(gen(st), s->op[0])) return -1;
    qdb_puts(gen(st), ", ");
    if (qdb_write_operand(gen(st), s->op[1])) return -1;
    qdb_puts(gen(st), ", ");
    if (qdb_write_operand(gen(st), s->op[3])) return -1;
    qdb_puts(gen(st), ")");
    return qdb_write_text_result(gen(st), s->op[0]);
}

// The one-row table of a constant outer join: SQLite has no DUAL.
void one_row_table(dbs_session*, dbs_owner_head*, char* text256) { strcpy(text256, "(SELECT 1 AS X)"); }

}  // namespace

void sqlite_sqltext_register(dbs_server_desc* desc) {
    dbs_capability_block& c = desc->caps;
    c.op155_text = "||";
    c.flags2 |= 0x80;  // no FOR UPDATE: a locking read takes the write transaction
    c.flags2 |= 0x20;  // ANSI outer joins
    c.yes_no[DBS_YN_ROW_LIMIT_IN_STATEMENT] = 1;
    c.yes_no[DBS_YN_NULLS_SORT_FIRST] = 1;  // NULL is below every value: first ascending
    // A time is kept as its seconds since 1970: the fixed date literal too.
    c.date_format = "CAST(strftime('%%s', '%s') AS INTEGER)";
    // Function results compare as fixed-width texts, as the columns do.
    c.text_result_collate = " COLLATE zkey%d";
    dbs_slots& s = desc->slots;
    s.db_write_like = write_like;
    s.db_write_node_r = write_trim;
    s.db_new_query_hook = one_row_table;
    s.db_write_subexpr_op154 = write_remainder;
    s.db_write_subexpr_op158 = write_substring;
}
