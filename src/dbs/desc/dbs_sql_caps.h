// The capability values of the driver descriptor that the SQL layer reads,
// named once: where each one lives in the capability block. The twelve
// yes/no words are indexed here; the plain-column word (10th) and the LIMIT
// word (12th) are shared with the SQL-text generation.
#pragma once

#include "dbs/desc/dbs_server_desc.h"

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
    DBS_YN_RESERVED = 10,
    DBS_YN_ROW_LIMIT_IN_STATEMENT = 11,   // LIMIT is supported
};
// Bit of flags word 1: plain and multibyte strings are distinct bind types.
enum : int32_t { DBS_FLAG1_DISTINCT_MB_BINDS = 0x1000 };

// The longest string value the database takes as one bound value or column.
inline int32_t dbs_cap_max_string_length(const dbs_server_desc& d) { return d.caps.query_word; }
// The text of a bind marker in generated SQL; NULL: numbered host variables.
inline const char* dbs_cap_parameter_marker(const dbs_server_desc& d) { return d.caps.bind_marker; }
inline int32_t dbs_cap_yes_no(const dbs_server_desc& d, int word) { return d.caps.yes_no[word]; }
