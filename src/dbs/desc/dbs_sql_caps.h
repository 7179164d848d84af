// The capability values of the driver descriptor that the SQL layer reads,
// named once: where each one lives in the capability block.
//   max_string_length  MAXLEN, the longest ordinary column (longer values are split)
//   parameter_marker   the bind-marker text (NULL: numbered host variables)
//   MAX_TABLES_JOINED  the word shared with the query processor: most tables in one statement
//   column-name prefix the prefix text of every database column name
//   distinct MB binds  bit 0x1000 of flags word 1
// and the yes/no words below. The plain-column word (10th) and the LIMIT
// word (12th, row_limit_in_statement) are shared with the SQL-text
// generation; the others are the SQL layer's alone.
#pragma once

#include "dbsbase/desc/dbs_server_desc.h"

enum : int {
    DBS_YN_RAW_LENGTHS_MIX = 0,           // RAW columns of different lengths mix
    DBS_YN_NO_DERIVED_TABLES = 1,         // no queries in FROM
    DBS_YN_OUTER_REFS_IN_SET_FUNCTIONS = 2,
    DBS_YN_ISNULL_COLREFS_ONLY = 3,       // IS NULL on column references only
    DBS_YN_NO_CROSS_JOIN = 4,             // written INNER JOIN ... ON 1=1
    DBS_YN_NO_FULL_JOIN = 5,
    DBS_YN_CAST_SPLIT_CHAR_PARTS = 6,     // split character parts read through a CAST
    DBS_YN_NULLS_SORT_FIRST = 7,
    DBS_YN_FIXED_CHAR = 8,                // character columns arrive as fixed CHAR
    DBS_YN_PLAIN_COLUMNS = 9,             // column operands without db_write_expr_cb
    DBS_YN_BYTES_PER_CHAR = 10,           // not yes/no: bytes of one character in a type 9 column
    DBS_YN_ROW_LIMIT_IN_STATEMENT = 11,   // LIMIT is supported
    DBS_YN_NO_JOIN = 12,                  // native joins take bare tables: filters and projections stay above
};
// Bit of flags word 1: plain and multibyte strings are distinct bind types.
enum : int32_t { DBS_FLAG1_DISTINCT_MB_BINDS = 0x1000 };

// The longest string value the database takes as one bound value or column.
inline int32_t dbs_cap_max_string_length(const dbs_server_desc& d) { return d.caps.max_column_length; }
// The text of a bind marker in generated SQL; NULL: numbered host variables.
inline const char* dbs_cap_parameter_marker(const dbs_server_desc& d) { return d.caps.bind_marker; }
// The most tables one joined statement may name.
inline int32_t dbs_cap_max_tables_joined(const dbs_server_desc& d) { return d.caps.query_word; }
// The prefix of database column names; "" when the driver sets none.
inline const char* dbs_cap_column_prefix(const dbs_server_desc& d) {
    return d.caps.column_prefix ? d.caps.column_prefix : "";
}
// Bytes of one character in a multibyte (type 9) column; 1 when the driver
// sets nothing or less than 1.
inline int32_t dbs_cap_bytes_per_char(const dbs_server_desc& d) {
    return d.caps.yes_no[DBS_YN_BYTES_PER_CHAR] > 1 ? d.caps.yes_no[DBS_YN_BYTES_PER_CHAR] : 1;
}
inline int32_t dbs_cap_yes_no(const dbs_server_desc& d, int word) { return d.caps.yes_no[word]; }
