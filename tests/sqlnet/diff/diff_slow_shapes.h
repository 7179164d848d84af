// The slow-query cases: shapes that once ran far slower than SQLite on the
// same rows, each over the tables of its SQLite dump (tests/sqlnet/diff/slow,
// <name>_tables.sql) with the query it was found as (<name>_query.sql):
// the differential test checks their answers, bench/sqlcases their time.
#pragma once

#include <string>
#include <vector>

#include "diff_model.h"

namespace zd {

// q1: a nest of RIGHT joins under a RIGHT join, a correlated COUNT(*) per row;
// q2: a filter over LEFT(LEFT(b, b), b) with a correlated IN, LIKEs and a
//     row comparison with a NULL parameter, DISTINCT and a sort above;
// q3: a correlated COUNT over b RIGHT JOIN c per row of a RIGHT JOIN b,
//     whose filter has a conjunct that reads only the outer row;
// q4: a five-level RIGHT and LEFT nest under DISTINCT;
// q5: a CASE over a FULL, two RIGHT and a LEFT join.
const std::vector<std::string>& SlowShapeNames();

// The case over the dump's tables, its tree join for join as the query's;
// empty tables and error set when the dump cannot be read.
Case SlowShape(const std::string& dumpDir, const std::string& name, std::string& error);

// The dump's query over the case's tables (their names, the key column nr),
// for SQLite beside the server; empty with error set when it cannot be read.
std::string SlowQuery(const std::string& dumpDir, const std::string& name, const std::vector<Table>& tables,
                      std::string& error);

}  // namespace zd
