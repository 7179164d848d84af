// Rows of a referring table whose referring columns equal a key: the one
// place where the reference checks and the per-row cascades look for them.
// They are read through the query processor's internal queries
// (qp/qdb/qs_select.h), cached per session table and reference.
#pragma once

#include <cstdint>

struct dbs_column;
struct dbs_reference;
struct dbs_session_table;

// Calls each(context, primary_key) with the packed primary key of every
// row of table whose columns equal key (packed values), until each returns
// non-zero; at most max rows (0: all). With max 1 it asks only whether
// such a row exists (the key part handed over is then the first one).
// ref is the reference the rows are looked for (it keys the cached query).
// Answers 0 when the rows ran out (110 cleared), the non-zero value of
// each, or -1 with dbs_errno.
typedef int (*refs_row_fn)(void* context, char* primary_key);
int refs_select_referring(dbs_session_table* table, const dbs_reference* ref, dbs_column** columns, int n,
                          const char* key, int max, refs_row_fn each, void* context);
