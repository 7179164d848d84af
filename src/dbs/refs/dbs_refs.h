// References between tables as the row actions keep them: the reference
// counters of referenced rows, the existence check of a referring key, the
// restrict checks, the cascades (delete, re-key, nullify) and clearing or
// dropping a table row by row.
#pragma once

#include <cstdint>

struct dbs_column;
struct dbs_cursor;
struct dbs_dd;
struct dbs_reference;
struct dbs_session_table;

// Rules of a reference's rule word: kind bits 0-1, update rule, delete rule.
int ref_kind_bits(const dbs_reference* ref);
int ref_update_rule(const dbs_reference* ref);
int ref_delete_rule(const dbs_reference* ref);

// Delta masks.
enum { REF_D_MINUS = 1, REF_D_PLUS = 2, REF_U_MINUS = 4, REF_U_PLUS = 8 };

// The deepest nesting of cascades; a deeper one fails with 600.
enum { REF_CASCADE_DEPTH_MAX = 32 };

// The columns of one side of a reference (a column with its continuation
// parts, or the parts of a combined column) resolved in dd: the count, 0
// when the side cannot be found.
int ref_side_columns(const dbs_dd* dd, const void* side, int kind, dbs_column** out, int room);

int update_p_refcnt(dbs_cursor* cursor, dbs_reference* ref, const char* row, int mask);
int update_refcnts_of_row(dbs_cursor* cursor, const char* old_row, const char* new_row, uint32_t flags);
int check_and_update_reference(dbs_cursor* cursor, const char* old_row, const char* new_row, int action,
                               uint32_t flags);
int check_runtime_references(dbs_cursor* cursor, const char* row, int action, uint32_t flags, int all);
int complex_over_refs_in(dbs_cursor* cursor, const char* old_row, const char* new_row, uint32_t flags, int mode,
                         int32_t self_refs);
int complex_internal(dbs_cursor* cursor, dbs_reference* ref, const char* old_row, const char* new_row, uint32_t flags,
                     int mode, int16_t compnr, int32_t self_refs);
int do_act_complex_delete(uint32_t flags, dbs_cursor* cursor, char* row, int32_t self_refs);
int do_act_complex_update(dbs_cursor* cursor, char* new_row, char* old_row, uint32_t flags, int kind);
int do_act_refcnt(const char* delta_row, dbs_cursor* cursor);
int table_action_with_refs(uint32_t flags, dbs_session_table* table, int32_t command);
// Writes the null value of each column's type into row.
void nullify_key(char* row, dbs_column* const* columns, int n);
// The detail text of a missing referred row.
void format_missing_reference(const dbs_dd* from_dd, const char* from_col, const dbs_dd* to_dd, const char* to_col,
                              const char* keys, const char* row);
// Clears the visit marks of the cascades of one DUB.
void refs_cascade_reset(void);
// 1 when no column of the key at those columns of row holds its null value.
int dbs_row_key_is_set_at(const char* row, dbs_column* const* columns, int n);
// The referring dictionary of an incoming reference, or NULL with 513 and
// "dbs_dd %s not complete, missing dbs_dd %s".
dbs_dd* refs_referring_dd(const dbs_dd* dd, dbs_reference* ref);
// The company numbers a search over a referring table runs in: this
// table's physical number, then the logical numbers mapped onto it (from
// the dictionary of the physical number), each as the referring table's
// mapping gives it and each once (a company-specific reference only those
// that map back to this table's physical number). The count; room for
// every company number.
enum { REF_SEARCH_MAX = 1000 };
int refs_search_numbers(const dbs_dd* dd, const dbs_reference* ref, const char* referring, int16_t* out, int room);
