// Tables from an SQLite dump of a database that the driver server wrote
// (CREATE TABLE and INSERT lines as the shell's .dump writes them): each
// table becomes a case's table in the order of its CREATE line, its key
// column "nr", its other columns by their names without "t_" (h short,
// n long, d double, x string of the width its collation zkey6_<width>
// names), the reference counters left out.
#pragma once

#include <string>
#include <vector>

#include "diff_model.h"

namespace zd {

// The tables, named ttdfa001, ttdfb001 ... in their order; empty with
// error set when the file cannot be read or a line is not understood.
std::vector<Table> ReadDump(const std::string& path, std::string& error);

}  // namespace zd
