// The query processor's internal queries over a referring table, by their
// names (made and run by the query processor, src/qp).
#pragma once

#include <cstdint>

struct dbs_column;
struct dbs_dd;
struct dbs_session_table;

int qs_select_open(dbs_session_table* table, int32_t* handle, void* ref_key, dbs_dd* dd, dbs_column** columns,
                   int16_t compnr, char** bind_area, int one_column);
int32_t qs_select_find(dbs_session_table* table, void* ref_key, char** bind_area);
void qs_select_release(dbs_session_table* table, int32_t handle);
int qs_select_bind(int32_t handle, dbs_column** columns, int count, const char* row, char* bind_area);
int qs_select_exec(int32_t handle, int16_t compnr);
int qs_select_fetch(int32_t handle, char* row);
int qs_select_break(int32_t handle);
int qs_select_close(int32_t handle);
