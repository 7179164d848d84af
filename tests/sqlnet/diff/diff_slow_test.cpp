// Shapes that once ran far slower than SQLite (diff_slow_shapes.h), over
// the rows of the dumps they were found on: the server and the reference
// SQL agree, and the server's rows are the ones stated here. Their time is
// the operator benchmark's (bench/sqlslow).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "diff_build.h"
#include "diff_slow_shapes.h"

namespace {

using namespace zd;
using namespace zd::build;

void ExpectShape(const char* name, const Rows& rows) {
    std::string error;
    const Case c = SlowShape(ZELK_DIFF_SLOW_DIR, name, error);
    ASSERT_EQ(error, "");
    Server server(c.tables);
    ASSERT_TRUE(server.ok()) << server.failure();
    ExpectRows(server, c, rows);
    // ZELK_DIFF_TRACE=1: what the server did
    if (getenv("ZELK_DIFF_TRACE")) printf("%s\n", server.Log().c_str());
}

// No row meets the filter over the LEFT joins: its LIKE and IS NULL on one
// column cannot both hold, and a row comparison with NULL is never TRUE.
TEST(DifferentialSlow, AFilterWithACorrelatedInOverLeftJoins) { ExpectShape("q2", {}); }

// A count of 0 for each of b's 121 rows: no row of a that is a partner has
// na1 < -2, and the count's filter needs one.
TEST(DifferentialSlow, ACorrelatedCountPerRowOfARightJoin) { ExpectShape("q3", Rows(121, {"0.000000"})); }

}  // namespace
