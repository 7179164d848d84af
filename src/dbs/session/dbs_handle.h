// The handle table: the numeric ids of sessions, cursors and query states.
// Pages of 128 slots; the id of a slot is page * 128 + slot + 1, so 0 is
// never an id. Each slot carries the kind of its record, and a lookup of
// another kind finds nothing (an unknown id).
#pragma once

#include <cstdint>

enum { DBS_HANDLE_PAGE = 128 };
enum dbs_handle_kind : int32_t { DBS_H_SESSION = 1, DBS_H_CURSOR = 2, DBS_H_QUERY = 3 };

// A new id for record, or 0 with dbs_errno 501 when no page can be had.
int32_t dbs_handle_add(int32_t kind, void* record);
// The record of id when it is of kind, else NULL.
void* dbs_handle_get(int32_t kind, int32_t id);
// Frees the slot: 0, or 1 when id is not in the table.
int dbs_handle_remove(int32_t id);
// Calls fn(id, record, arg) for every record of kind, in id order.
void dbs_handle_each(int32_t kind, void (*fn)(int32_t id, void* record, void* arg), void* arg);
// Frees every page (process end).
void dbs_handle_free_all(void);

struct dbs_session;
int32_t dbs_session_id_add(dbs_session* session);
dbs_session* dbs_session_by_id(int32_t id);
int dbs_session_id_remove(int32_t id);
