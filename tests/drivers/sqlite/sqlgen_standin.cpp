// A stand-in of the SQL-text generator for these tests only: the text the
// test sets, and the input binds it hands over as the generator's own.
#include <cstdio>
#include <string>
#include <vector>

#include "qp/qp_records.h"
#include "qp/sqlgen/qdb_sqlgen.h"

std::string sqt_sql_text;
std::vector<qdb_input_bind> sqt_binds;

namespace {
int put(qdb_gen_ctx* ctx) {
    if (static_cast<int32_t>(sqt_sql_text.size()) >= ctx->text_size) return -1;
    ctx->sql_len = std::snprintf(ctx->text, static_cast<size_t>(ctx->text_size), "%s", sqt_sql_text.c_str());
    if (ctx->binds && (ctx->mode & QDB_M_OWN_BINDS)) {
        for (size_t i = 0; i < sqt_binds.size(); ++i) ctx->binds->binds[i] = sqt_binds[i];
        ctx->binds->count = static_cast<int32_t>(sqt_binds.size());
    }
    return 0;
}
}  // namespace

int qdb_build_sql(qdb_cursor*, qdb_gen_ctx* ctx, db_expr*) { return put(ctx); }
int qdb_build_delete_sql(qdb_change_desc*, qdb_cursor*, qdb_gen_ctx* ctx) { return put(ctx); }
int qdb_build_update_sql(qdb_change_desc*, qdb_cursor*, qdb_gen_ctx* ctx) { return put(ctx); }
int qdb_build_insert_sql(qdb_insert_desc*, qdb_cursor*, qdb_gen_ctx* ctx) { return put(ctx); }
int qdb_make_input_bind(qdb_input_bind* b, QpBind* var) {
    *b = {};
    b->bflags = QDB_B_ALWAYS | QDB_B_CONST_TYPE;
    b->type_ref = &var->rds_type;
    b->value = var->value->kind == QP_DOUBLE ? static_cast<void*>(&var->value->value.d->value)
                                             : static_cast<void*>(&var->value->value.l);
    return 0;
}
