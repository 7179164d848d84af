// A minimal stand-in of the SQL-text generator for these tests only: fixed
// texts, the iteration step count the test asks for, and input binds
// typed by the constant.
#include <cstdio>

#include "qp/qp_records.h"
#include "qp/sqlgen/qdb_sqlgen.h"

int zt_iter_steps = 0;

namespace {
int put(qdb_gen_ctx* ctx, const char* text) {
    ctx->sql_len = ctx->text ? std::snprintf(ctx->text, static_cast<size_t>(ctx->text_size), "%s", text) : 0;
    return 0;
}
}  // namespace

int qdb_build_sql(qdb_cursor*, qdb_gen_ctx* ctx, db_expr* desc) {
    ctx->iter_steps = zt_iter_steps;
    return put(ctx, desc->iter_step > 1 ? "SELECT child" : "SELECT a.x FROM t a");
}
int qdb_build_delete_sql(qdb_change_desc*, qdb_cursor*, qdb_gen_ctx* ctx) { return put(ctx, "DELETE FROM t"); }
int qdb_build_update_sql(qdb_change_desc*, qdb_cursor*, qdb_gen_ctx* ctx) { return put(ctx, "UPDATE t SET x=:1"); }
int qdb_build_insert_sql(qdb_insert_desc*, qdb_cursor*, qdb_gen_ctx* ctx) { return put(ctx, "INSERT INTO t (x) VALUES (:1)"); }
int qdb_make_input_bind(qdb_input_bind* b, QpBind* var) {
    b->bind_kind = 0;
    b->bflags = QDB_B_ALWAYS | QDB_B_CONST_TYPE;
    b->type_ref = &var->rds_type;
    b->value = &var->value->value.l;
    return 0;
}
