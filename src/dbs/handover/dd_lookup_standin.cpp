// Stand-in of the dictionary lookups until the dictionary module is built:
// no table has a dictionary in the process; columns and indexes are found
// in a dictionary record given by hand.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/handover/dd_lookup.h"

dbs_dd* dbs_dd_get(const char*, int16_t) { return nullptr; }

dbs_column* dbs_dd_find_column(const dbs_dd* dd, const char* name) {
    for (int i = 0; dd && i < dd->n_total_columns; ++i)
        if (strncmp(dd->columns[i].name, name, sizeof dd->columns[i].name) == 0) return &dd->columns[i];
    return nullptr;
}

dbs_index* dbs_dd_find_index(const dbs_dd* dd, int idx_no) {
    for (int i = 0; dd && i < dd->n_indexes; ++i)
        if (dd->indexes[i].idx_no == idx_no) return &dd->indexes[i];
    return nullptr;
}
