// The dictionary lookups the query processor needs of the driver
// dictionary: a table's dictionary under a company number, a column by its
// client name, an index by number. The dictionary module defines them.
#pragma once

#include <cstdint>

struct dbs_dd;
struct dbs_column;
struct dbs_index;

dbs_dd* dbs_dd_get(const char* name, int16_t compnr);
dbs_column* dbs_dd_find_column(const dbs_dd* dd, const char* name);
dbs_index* dbs_dd_find_index(const dbs_dd* dd, int idx_no);
