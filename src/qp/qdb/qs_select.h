// Internal queries of the driver's row actions: a QPS that no client made,
// selecting the primary-key columns of a table where given columns equal
// given values, cached per session table and reference for reuse. Every
// function keeps the current QPS as it found it.
#pragma once

#include <cstdint>

struct dbs_column;
struct dbs_dd;
struct dbs_session_table;

// One cached query in the session table's list (query_handles).
struct QpSelectEntry {
    QpSelectEntry* next;
    int32_t handle;
    char* bind_area;
    const void* ref_key;       // the caller's reference record: the cache key
    int32_t in_use;
};

int qs_select_open(dbs_session_table* table, int32_t* handle, const void* ref_key, dbs_dd* dd,
                   dbs_column* const* columns, int32_t compnr, char** bind_area, int one_column);
int qs_select_open_all(dbs_session_table* table, int32_t* handle, int32_t compnr, int one_column);
int32_t qs_select_find(dbs_session_table* table, const void* ref_key, char** bind_area);
void qs_select_release(dbs_session_table* table, int32_t handle);
int qs_select_bind(int32_t handle, dbs_column* const* columns, int count, const char* row, char* bind_area);
int qs_select_exec(int32_t handle, int32_t compnr);
int qs_select_fetch(int32_t handle, char* row);
int qs_select_break(int32_t handle);
int qs_select_close(int32_t handle);
// Closes every cached query of the session table and frees the entries.
void qs_select_close_all(dbs_session_table* table);
