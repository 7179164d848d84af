// The driver log's traces of the row, table and transaction commands of a
// session, and the dumps of statement parameters.
#pragma once

#include <cstdint>

#include "dbsbase/log/dbs_log.h"

struct dbs_cursor;

void dbs_log_row_command(int32_t command, int32_t session_id, const dbs_cursor* cursor);
void dbs_log_row(const dbs_cursor* cursor, const char* label, int32_t error);
void dbs_log_key(const dbs_cursor* cursor);
void dbs_log_table_command(int32_t command, int32_t session_id, const dbs_cursor* cursor, int32_t argument);
void dbs_log_table_error(void);
void dbs_log_alter_table(int32_t session_id, const char* table, int32_t compnr, int32_t mode);
void dbs_log_transaction(int32_t session_id, int32_t command);
void dbs_log_transaction_error(void);
void dbs_log_binds(const dbs_bind* binds, int count, const char* label);
void dbs_log_query_binds(const dbs_bind* binds, int count, const char* label);
