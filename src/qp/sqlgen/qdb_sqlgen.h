// The SQL-text generator as the statement entry points call it: the SELECT
// of a select description, the DELETE, UPDATE and INSERT texts, and the
// input binds. Each writes into the context's text buffer, stores sql_len
// and answers 0 or -1 with dbs_errno.
#pragma once

#include "qp/qdb/qdb_cursor.h"

int qdb_build_sql(qdb_cursor* st, qdb_gen_ctx* ctx, db_expr* desc);
int qdb_build_delete_sql(qdb_change_desc* desc, qdb_cursor* st, qdb_gen_ctx* ctx);
int qdb_build_update_sql(qdb_change_desc* desc, qdb_cursor* st, qdb_gen_ctx* ctx);
int qdb_build_insert_sql(qdb_insert_desc* desc, qdb_cursor* st, qdb_gen_ctx* ctx);
// One input-bind descriptor from a bind variable.
int qdb_make_input_bind(qdb_input_bind* bind, QpBind* var);
