// The slow-query cases: shapes of joins that took the SQL layer far longer
// than SQLite on the same rows. Each is three tables of a dump, the tree its
// SQL describes (join for join) and that SQL, for SQLite over the case's
// tables.
#pragma once

#include <string>
#include <vector>

#include "diff_model.h"

namespace zd {

struct SlowCase {
    std::string name;
    Case c;
    std::string sql;  // SQLite's form of the tree over c.tables
};

// q1: a nest of RIGHT joins under a RIGHT join, a correlated COUNT per row;
// q4: a five-level RIGHT and LEFT nest under DISTINCT;
// q5: a CASE over a FULL, two RIGHT and a LEFT join of 125 to 187 rows.
std::vector<SlowCase> SlowCases();

// The rows (lines "<table letter> <values>") and the query of each dump.
extern const char* const kSlow1Rows;
extern const char* const kSlow1Query;
extern const char* const kSlow4Rows;
extern const char* const kSlow4Query;
extern const char* const kSlow5Rows;
extern const char* const kSlow5Query;

}  // namespace zd
