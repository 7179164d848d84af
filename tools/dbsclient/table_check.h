// Whether the description that a dd line sent fits the table that exists
// in the database: the columns that the SQLite driver makes of it (names,
// affinities, the widths of text columns) against those of the table, so
// that nothing is written or read through a description that does not fit.
#pragma once

#include <string>

#include "dbsclient/dd_builder.h"

// The driver's limit of an ordinary column; a longer value is split.
const int kDriverMaxLength = 4000;

// The table of the description under a physical company number in the
// database of the product user's group ($QHV/db/<group>.sqlite, the group
// from lib/informix/inf_users): "" when it fits, and also when there is
// no such database or table to compare with; else the first disagreement,
// naming the column. *found tells whether a table was compared.
std::string dd_table_misfit(const zt::dbsclient::DdTable& dd, int phys_compnr, bool* found);

// Why the product user (QHV_USER) cannot log on by the users file of the
// installation ($QHV/lib/informix/inf_users): not listed, the file not
// readable, its line malformed; "" when the file lists the user.
std::string logon_problem();
