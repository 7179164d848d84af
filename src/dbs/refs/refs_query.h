// Rows of a referring table whose referring columns equal a key: the one
// place where the reference checks and the per-row cascades look for them.
// It runs through the internal queries of the query processor
// (dbs_internal_query.h) once they are present; until then it reads through
// the referring table's statement cache (kind 1, the referring columns
// bound).
#pragma once

#include <cstdint>

struct dbs_column;
struct dbs_session_table;

// Calls each(row) for every row of table whose columns equal key (packed
// values) until each returns non-zero; at most max rows (0: all). Answers
// 0 when the rows ran out (110 cleared), the non-zero value of each, or
// -1 with dbs_errno.
typedef int (*refs_row_fn)(void* context, char* row);
int refs_select_referring(dbs_session_table* table, dbs_column** columns, int n, const char* key, int max,
                          refs_row_fn each, void* context);
