// Shapes that once ran far slower than SQLite on the same rows, each over
// the tables of its SQLite dump (tests/sqlnet/diff/slow): the differential
// test checks their answers, the operator benchmark their time.
#pragma once

#include <string>
#include <vector>

#include "diff_model.h"

namespace zd {

// The case over the dump's tables; empty tables and error set when the dump
// cannot be read. name: "q2" or "q3".
Case SlowShape(const std::string& dumpDir, const std::string& name, std::string& error);

}  // namespace zd
