// Until the SQL-text generator is here, its entry points report "Not
// implemented" (215) and fail. Weak, so that a generator linked in
// beside them takes their place; this file goes when the generator comes.
#include "dbs/err/detail_error.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace {
int missing(const char* what, int line) {
    return dbs_internal_error(__FILE__, line, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, what);
}
}  // namespace

__attribute__((weak)) int qdb_build_sql(qdb_cursor*, qdb_gen_ctx*, db_expr*) {
    return missing("qdb_build_sql", __LINE__);
}
__attribute__((weak)) int qdb_build_delete_sql(qdb_change_desc*, qdb_cursor*, qdb_gen_ctx*) {
    return missing("qdb_build_delete_sql", __LINE__);
}
__attribute__((weak)) int qdb_build_update_sql(qdb_change_desc*, qdb_cursor*, qdb_gen_ctx*) {
    return missing("qdb_build_update_sql", __LINE__);
}
__attribute__((weak)) int qdb_build_insert_sql(qdb_insert_desc*, qdb_cursor*, qdb_gen_ctx*) {
    return missing("qdb_build_insert_sql", __LINE__);
}
__attribute__((weak)) int qdb_make_input_bind(qdb_input_bind*, QpBind*) {
    return missing("qdb_make_input_bind", __LINE__);
}
