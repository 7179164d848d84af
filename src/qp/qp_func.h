// The small operations on the query records: lists, hints, column
// references, binds, company numbers and distinct keys. The current QPS is
// implied where a function takes none.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

// --- lists (0, or -1 when an allocation fails) ---
int qp_list_create(int32_t mem_id, QpList** out);
int qp_list_insert(QpList* list, void* data);
void* qp_list_first(QpList* list);
void* qp_list_next(QpList* list);
int qp_list_delete_current(QpList* list);
void qp_list_free(QpList* list);

// --- hints ---
QpHints* qp_hints_create(int32_t mem_id);
void qp_hints_free(QpHints* hints);
int qp_hints_add_index(QpHints* hints, QPS_TABLE* table, int nr_parts, const uint8_t* parts, int mode);
int qp_hints_set_string(const char* text, QpHints* hints);
void qp_hints_set_buffer_rows(QpHints* hints, int32_t n);
void qp_hints_set_array_fetch(QpHints* hints, int on);
void qp_hints_set_array_size(QpHints* hints, int32_t n);
void qp_hints_set_first_rows(QpHints* hints, int on);
void qp_hints_set_ordered(QpHints* hints);
void qp_hints_set_no_hints(QpHints* hints);
void qp_hints_set_bit(QpHints* hints, int bit);
int qp_hints_has(const QpHints* hints, int bit);
int qp_hints_has_plan_hint(const QpHints* hints);

// --- column references ---
// Column kinds of the protocol.
enum { QP_KIND_PLAIN = 0, QP_KIND_COUNT = 7, QP_KIND_ROWNR = 9, QP_KIND_EXISTS = 10 };
QpColRef* qp_find_colref(QPS_TABLE* table, const char* name, int kind, dbs_column* column);
QpColRef* qp_find_having_col(QPS_TABLE* table, int kind, const char* name);
uint32_t qp_colref_usage(int kind, int named);
int qp_colref_is_rownr(const QpColRef* ref);
int qp_colref_index(QpColRef* const* refs, int n, const QpColRef* ref);
QpColRef* qp_exists_colref(int kind, QPS_TABLE* table);
// The name of a reference's column ("" for none).
const char* qp_colref_name(const QpColRef* ref);
void qp_make_bindvar(QPoperand* operand);

// --- company numbers and distinct keys ---
// All-or-nothing: either every table takes the new number's dictionary, or
// none changes (the error and status 20 are set). 0 or -1.
int qs_set_compnr(QPS* qps, int compnr);
int qp_compnr_allowed(const QPS_TABLE* table, int compnr);
int qs_key_seen(QPS_TABLE* table);
int qs_key_add(QPS_TABLE* table);
// Empties the table's key collections; each forgets its company number.
void qs_keys_release(QPS_TABLE* table);

// Memory of the current query.
void* qp_alloc(int32_t size);
char* qp_strdup(const char* text);

// The number of the next eval node (a process-wide counter).
int16_t qp_next_node_number(void);
