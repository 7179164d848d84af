// The statement deadline handed to the driver's statement before each
// execution.
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/desc/dbs_stmt_head.h"
#include "qp/qdb/qdb_cursor.h"
#include "sql/qdb/sqlqdb.h"

void SQLQDBSetDeadline(dbs_stmt_head* statement, int32_t deadline) {
    // the driver keeps the processor's record as its statement's word
    auto* cursor = statement ? static_cast<qdb_cursor*>(dbs_stmt_driver_data(statement)) : nullptr;
    if (cursor) qdb_stmt_set_deadline(cursor, deadline);
}
