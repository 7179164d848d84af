// The records of a driver dictionary: its columns in row order, combined
// columns, indexes, relations and references; the sizes and types of a
// column and the lookups of a column, combined column or index by name or
// number. The result data sets and the core share them.
#pragma once

#include <cstdint>

struct dbs_cursor;
struct dbs_session;
struct dbs_session_table;

// Column flags.
enum : uint16_t {
    DBS_COL_ARRAY = 0x1,
    DBS_COL_SPLIT = 0x2,
    DBS_COL_COMPR = 0x4,
    DBS_COL_CONT = 0x8,
    DBS_COL_BASE = 0x40,
    DBS_COL_MLF = 0x200,
    DBS_COL_TRIN = 0x400,
    DBS_COL_CDF = 0x800,
    DBS_COL_AUDIT = 0x1000,
    DBS_COL_KEY = 0x2000,
    DBS_COL_BIN = 0x4000,
};

// Storage types.
enum : uint8_t {
    DBS_T_CHAR = 1,
    DBS_T_SHORT = 2,
    DBS_T_LONG = 3,
    DBS_T_FLOAT = 4,
    DBS_T_DOUBLE = 5,
    DBS_T_STRING = 6,
    DBS_T_DATE = 7,
    DBS_T_RAW = 8,
    DBS_T_TSTRING = 9,
    DBS_T_TIME = 12,
    DBS_T_BLOB = 13,
    DBS_T_RECORD = 14,
    DBS_T_HIGH = 15,
};

// One database column; the records of one client column follow each other,
// chained by CONT.
struct dbs_column {
    char name[10];          // client column name
    uint8_t type;           // storage type
    uint8_t c_type;         // client domain type (17 multi-language)
    uint8_t dept;           // array elements, or language slots
    uint8_t el_type;        // compressed array: element storage type
    int16_t diga;
    int16_t size;           // bytes of this record's value in the row image
    int16_t offset;         // position in the row image
    int16_t elem;           // element size, element number, or one language value's size
    uint16_t flags;         // DBS_COL_*
    int16_t db_size;        // set by db_map_column
    int16_t db_type;
    char* db_name;          // the database column's name
    dbs_column* mlf_shadow;
    dbs_column* mlf_trin;
};

struct dbs_combined_column {
    char name[12];          // up to 11 characters; "_index1" is a multi-column primary key
    int32_t n_parts;
    dbs_column** parts;
};

struct dbs_relation {
    dbs_column** parts;
    int32_t n_parts;
};

// One reference; the same record serves refs_in and refs_out. A side is
// text ("tablname.column") until it is resolved, then a column or combined
// column of its dictionary: the degree and which side says which.
struct dbs_reference {
    void* ref_from;         // refs_in: text; refs_out: this table's column or combined column
    void* ref_to;           // refs_in: this table's key; refs_out: text until ref_dd is known
    struct dbs_dd* ref_dd;  // the other table's dictionary; NULL while missing
    int16_t ref_kind;       // rule word: bits 0-1 kind, 2-4 update rule, 5-7 delete rule
    uint8_t ref_err;        // DBS_REF_ERR_*
    uint8_t visiting;       // set while the completeness check follows it
    int32_t ref_degree;     // 1 column, 2 combined column, 3 not resolved
    uint8_t from_kind;      // DBS_REF_SIDE_*: what ref_from points to
    uint8_t to_kind;
};
enum : uint8_t { DBS_REF_SIDE_TEXT = 0, DBS_REF_SIDE_COLUMN = 1, DBS_REF_SIDE_COMBINED = 2 };
enum : uint8_t { DBS_REF_ERR_DEGREE = 1, DBS_REF_ERR_FROM = 2, DBS_REF_ERR_TO = 4 };

// ref_state bits.
enum : int16_t {
    REFERENCES_COMPLETE = 1,
    REFERENCES_COMPLETE_FOR_UPDATE = 2,
    ASKED_ALL_REFERENCES = 4,
};

struct dbs_index {
    dbs_column** parts;     // key parts, continuation parts included
    char* custdef_name;     // indexes the server adds
    int32_t opt;            // option word from the driver information
    uint8_t n_parts;
    uint8_t idx_no;         // 1 is the primary index
    uint8_t dupl;           // non-zero: duplicates allowed
    uint8_t status;         // 1 parts defined, 4 added by the server, 8 a part is multi-language
};

struct dbs_dd {
    dbs_dd* dd_link;        // link of the server's dictionary table
    dbs_dd* shadow;         // the shadow table's dictionary (and back)
    char dd_key[12];        // "%s%03d" of table name and company number
    char tname[9];
    uint8_t ref_mode;
    int16_t row_len;
    int16_t row_len_server;
    dbs_column* columns;
    dbs_combined_column* combined;
    dbs_column** sorted_columns;
    dbs_column* refcntd_col;
    dbs_column* refcntu_col;
    dbs_column* rcd_utc_col;
    dbs_column* uuid_col;
    dbs_column* lang_col;
    dbs_index* indexes;
    dbs_relation* relations;
    dbs_column** float_columns;
    dbs_reference* refs_in;
    dbs_reference* refs_out;
    int16_t* float_key_list;
    int16_t* float_nonkey_list;
    int16_t n_total_columns;
    int16_t n_combined;
    int16_t n_indexes;
    int16_t n_relations;
    int16_t n_conversions;
    int16_t n_base_columns;
    int16_t n_columns;
    int16_t n_refs_in;
    int16_t n_refs_out;
    int32_t n_mlf_columns;
    // Cursors that cleared or locked the table in the current transaction:
    // always empty here (the session's touched list marks those tables).
    dbs_cursor* locked_cursors;
    dbs_session_table* session_tables;  // the session-table records of this dictionary
    int32_t dd_pool;
    int16_t ref_state;
    int16_t compnr;
    int16_t n_logical;
    int16_t* logical_list;
    int16_t phys_compnr;
    char* phys_name;
    int32_t idxopt;
};

// --- sizes and types of a column ---------------------------------------------
int dbs_column_size(const dbs_column* column);
int dbs_column_total_size(const dbs_column* column);
int dbs_column_element(const dbs_column* column, int i, int* offset, int* size);
void dbs_column_type_info(int* type, const dbs_column* column, int* size, int* elements);
int dbs_column_value_type(const dbs_column* column);
int dbs_column_value_size(const dbs_column* column);
int dbs_column_elements(const dbs_column* column);
int dbs_storage_type(int client_type);
int dbs_client_type(int client_type);

// --- lookups in a dictionary -----------------------------------------------------
dbs_column* dbs_dd_find_column(const dbs_dd* dd, const char* name);
dbs_combined_column* dbs_dd_find_combined(const dbs_dd* dd, const char* name);
dbs_index* dbs_dd_find_index(const dbs_dd* dd, int idx_no);
