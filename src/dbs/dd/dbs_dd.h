// The driver dictionary of one table under one company number: its column
// records in row order, combined columns, indexes, relations, references,
// the hidden columns and the shadow table of multi-language columns. All
// records live in the server's pool and stay for the process.
#pragma once

#include <cstdint>

#include "dbsbase/dd/dbs_dd_column.h"

// --- the table description (request 8) --------------------------------------

// Client flags of a client column.
enum : uint16_t {
    DBS_CF_ARRAY = 0x1,
    DBS_CF_COMPRESS = 0x20,  // set only by the server's array compression
    DBS_CF_AUDIT = 0x80,
    DBS_CF_MLF = 0x200,
    DBS_CF_CDF = 0x400,
};

struct dbs_client_column {
    char name[9];       // up to 8 characters
    uint16_t size;      // the whole value; multi-language: one language value (slot less 1)
    int16_t offset;
    uint8_t c_type;     // client type
    uint16_t flags;     // DBS_CF_*
    uint8_t elements;   // array elements or language slots
    uint8_t unused;
    uint8_t digits;
};

enum { DBS_DD_MAX_PARTS = 32, DBS_DD_MAX_INDEXES = 64, DBS_DD_REF_TEXT = 18, DBS_DD_MAX_KEYPARTS = 64 };

struct dbs_combined_entry {
    char name[9];
    int16_t n;
    int16_t cols[DBS_DD_MAX_PARTS];  // 0-based client column numbers
};
struct dbs_index_entry {
    uint8_t idx_no;
    uint8_t dupl;
    uint8_t defined;    // key parts defined
    int16_t n;
    int16_t cols[DBS_DD_MAX_PARTS];
};
struct dbs_ref_in_entry {
    char from[DBS_DD_REF_TEXT];  // "tablname.column"
    int16_t rule;
};
struct dbs_ref_out_entry {
    char from[DBS_DD_REF_TEXT];
    char to[DBS_DD_REF_TEXT];
    int16_t rule;
};

// A table as the client describes it. The arrays belong to the record
// (dbs_ddinfo_free).
struct dbs_ddinfo {
    int32_t session_id;
    char tname[9];          // the first letter upper-case: a new definition for alter
    int16_t n_columns;
    int16_t n_combined;
    int16_t n_indexes;
    int16_t n_relation_words;
    int16_t compnr;
    int16_t n_refs_in;
    int16_t n_refs_out;
    int16_t ref_mode;
    dbs_client_column* columns;
    dbs_combined_entry* combined;
    dbs_index_entry* indexes;
    int16_t* relations;     // n_relation_words words
    dbs_ref_in_entry* refs_in;
    dbs_ref_out_entry* refs_out;
};

// A source of request bytes: read fills exactly n bytes, 0, or -1 when the
// input ends.
struct dbs_byte_source {
    int (*read)(void* ctx, void* buffer, int n);
    void* ctx;
};
// A source over a memory block.
struct dbs_mem_source {
    const uint8_t* pos;
    int32_t left;
};
dbs_byte_source dbs_mem_source_of(dbs_mem_source* block);

// Reads request 8 after its type byte into info, always to the request's
// end while the input lasts. 0, or -1 with dbs_errno: 102 the input ended,
// 512 a name longer than its field or a negative or too large count.
int dbs_ddinfo_read(dbs_byte_source* in, dbs_ddinfo* info);
void dbs_ddinfo_free(dbs_ddinfo* info);
// The counts, names, column numbers and sizes a build relies on: 0, or -1
// with 512 and a detail record.
int dbs_ddinfo_check(const dbs_ddinfo* info);
// Builds the dictionary of a read request 8 and tells the shared cache:
// 0, or -1 with the build's dbs_errno.
int dbs_ddinfo_install(dbs_session* session, dbs_ddinfo* info);

// --- services other modules fill ---------------------------------------------

// The shared-memory dictionary cache (ddcache/) and the company-number
// mapping (compnr/), reached through one table; the default answers "not
// cached" and maps every number onto itself.
struct dbs_dd_services {
    // A dictionary under compnr made from the cache, already in the table.
    dbs_dd* (*shm_search)(const char* tname, int16_t compnr);
    int (*shm_store)(dbs_dd* dd);
    void (*shm_invalidate)(const char* tname, int16_t compnr);
    int16_t (*compnr_physical)(const char* tname, int16_t compnr);
    // The logical numbers mapped onto a physical one: their count and list.
    int16_t (*compnr_logicals)(const char* tname, int16_t phys_compnr, const int16_t** list);
};
extern dbs_dd_services dbs_dd_svc;
extern const dbs_dd_services dbs_dd_svc_default;

// --- the dictionary table and lookups ----------------------------------------

// Makes the dictionary table (257 buckets) when there is none: 0 or -1 (501).
int dbs_dd_table_init(void);
dbs_dd* dbs_dd_get(const char* name, int16_t compnr);
dbs_dd* dbs_dd_find_local(int16_t compnr, const char* name);
// Match kinds: 1 unique index fully, 2 index with duplicates fully, 3 the
// list is a proper prefix of the key, 4 a shorter prefix matched, 5 none.
int dbs_index_match(const dbs_index* index, dbs_column* const* columns, int count);
void dbs_dd_match_index(const dbs_dd* dd, dbs_column* const* columns, int* kind, int* length, dbs_index** index);
dbs_dd* dbs_dd_duplicate(dbs_dd* source, int16_t compnr);
// compnr and, from the mapping, phys_compnr and the logical list.
void dbs_dd_set_numbers(dbs_dd* dd, int16_t compnr);
void dbs_dd_spread_compnr(dbs_dd* dd);
// Allocation from the server pool, zero-filled; NULL with 501.
void* dbs_dd_alloc(int32_t size);
// A copy of text in the server pool; NULL with 501.
char* dbs_dd_strdup(const char* text);

// --- key images -----------------------------------------------------------------
char* dbs_key_get(char* key, const char* row, dbs_column* const* parts, int n);
char* dbs_index_key_get(const dbs_index* index, char* key, const char* row);
void dbs_key_put(char* row, const char* key, dbs_column* const* parts, int n);
void dbs_index_key_put(const dbs_index* index, char* row, const char* key);
void dbs_key_copy(const dbs_index* index, char* to, const char* from);
void dbs_column_copy(const dbs_column* column, char* to, const char* from);
int _compare_cols(const char* a, const char* b, dbs_column* const* parts, int n);
int dbs_index_key_compare(const dbs_index* index, const char* a, const char* b);
int dbs_row_key_is_set(const char* key, dbs_column* const* parts, int n);
int dbs_rows_differ(int n, const char* a, const char* b, dbs_column* const* columns);
int dbs_float_values_differ(const dbs_column* column, const char* a, const char* b, int* size);
int dbs_key_length(dbs_column* const* parts, int n);

// --- references ------------------------------------------------------------------
int resolve_reference_from(dbs_reference* ref, dbs_dd* dd);
int resolve_reference_to(dbs_dd* dd, dbs_reference* ref);
int report_corrupt_reference(const dbs_reference* ref, const char* referenced, const char* referencing);
// The name a side of a reference shows: its text, column or combined name.
const char* dbs_ref_side_name(const void* side, int kind);
// The other table's dictionary of a reference, resolving it when it is
// known (lookups are silent and leave dbs_errno alone); NULL while missing.
dbs_dd* resolve_ref_in(dbs_dd* dd, dbs_reference* ref);
dbs_dd* resolve_ref_out(dbs_dd* dd, dbs_reference* ref);

// --- columns and row layout ---------------------------------------------------------
int dbs_count_columns(dbs_ddinfo* info);
int dbs_column_parts(const dbs_client_column* column);
int dbs_array_compression(dbs_ddinfo* info, dbs_dd* dd);
int dbs_compression_effect(const dbs_client_column* column);
int get_real_column_info(dbs_dd* dd, dbs_ddinfo* info);
int dbs_map_client_column(dbs_column** cursor, const dbs_client_column* column, dbs_dd* dd);
// End of a record's value in the row image (all language slots of a
// multi-language column).
int dbs_column_end(const dbs_dd* dd, int position);
int dbs_add_hidden_column(const char* comment, dbs_dd* dd, int position, int size, int type, const char* name,
                          int shadow);
void dbs_db_column_name(char* out, const char* name);
int dbs_is_binary_column(const char* column, const char* table);
int get_sorted_column_list(dbs_dd* dd);
int set_row_lengths(dbs_dd* dd, int shadow);
int dbs_build_shadow(dbs_dd* dd);
// Forgets the values the mapping keeps for the process (tests).
void dbs_dd_mapping_reset(void);

// --- the build -------------------------------------------------------------------------
dbs_dd* dbs_handle_ddinfo(dbs_session* session, dbs_ddinfo* info);
int get_index_info(dbs_dd* dd, dbs_ddinfo* info, const int32_t* work);
int index_depends_on_mlf(const dbs_dd* dd, const dbs_index* index);
int get_shadow_index_info(dbs_dd* dd, int lang_position);
int get_combined_info(dbs_ddinfo* info, dbs_dd* dd);
int get_relation_info(dbs_ddinfo* info, dbs_dd* dd);
int search_column(dbs_column*** parts, const int16_t* numbers, dbs_dd* dd, const dbs_ddinfo* info, int count);
int get_float_conversions(dbs_session* session, dbs_dd* dd);
int get_refcount_info(dbs_dd* dd, const dbs_ddinfo* info);
int get_reference_nodes(const dbs_ddinfo* info, dbs_dd* dd);
int dbs_build_float_lists(dbs_dd* dd);
// 1 when name may stand in generated SQL: a letter or '_', then letters,
// digits, '_', '$' or '#', at most limit characters.
int dbs_sql_name_ok(const char* name, int limit);

// --- pending and missing dictionaries -------------------------------------------------
enum { DBS_MISSING_MAX = 256, DBS_MISSING_ENTRY = 10 };
int check_dd_references_complete_for_update(dbs_dd* dd);
int add_dd_to_pending(dbs_dd* dd);
int detect_pending_dd(void);
void cleanup_pending_dd(void);
// list: DBS_MISSING_MAX entries of 10 bytes (name, big-endian company number).
int find_missing_dds(char* list);
void fill_missing_dd(int* count, const char* name, char* list, int16_t compnr);
int dbs_pending_count(void);
