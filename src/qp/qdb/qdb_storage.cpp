// The driver parameters of a table and its indexes from the driver
// information files, and their hand-over to the driver whenever a
// dictionary is copied to another company number.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "qp/info/qdb_info.h"
#include "qp/qdb/qdb_cursor.h"

int qdb_table_params(const uint8_t* idx_no, int32_t* params, const char* table, int32_t compnr, int n_indexes) {
    char name[16];
    std::snprintf(name, sizeof name, "%s", table);
    if (std::isupper(static_cast<unsigned char>(name[0]))) name[0] = static_cast<char>(std::tolower(name[0]));
    params[0] = 0;
    qdb_get_driver_params(name, &params[0], compnr, "T");
    for (int i = 0; i < n_indexes; ++i) {
        char kind[8];
        std::snprintf(kind, sizeof kind, "I%d", idx_no[i]);
        params[i + 1] = params[0];
        qdb_get_driver_params(name, &params[i + 1], compnr, kind);
    }
    return 0;
}

namespace {

// A copy of the source's index descriptions in the dictionary's pool.
int copy_indexes(const dbs_dd* from, dbs_dd* to) {
    if (!from->indexes || from->n_indexes <= 0) return 0;
    auto* copy = static_cast<dbs_index*>(dbs_dd_alloc(static_cast<int32_t>(sizeof(dbs_index)) * from->n_indexes));
    if (!copy) return -1;
    std::memcpy(copy, from->indexes, sizeof(dbs_index) * static_cast<size_t>(from->n_indexes));
    to->indexes = copy;
    to->n_indexes = from->n_indexes;
    return 0;
}

}  // namespace

int qdb_copy_dd_storage(const dbs_dd* source, dbs_dd* dd) {
    if (copy_indexes(source, dd) != 0) return -1;
    dbs_dd* shadow = dd->n_mlf_columns > 0 ? dd->shadow : nullptr;
    if (shadow && source->shadow && copy_indexes(source->shadow, shadow) != 0) return -1;
    int n = dd->n_indexes;
    auto* params = static_cast<int32_t*>(dbs_dd_alloc(static_cast<int32_t>(sizeof(int32_t)) * (n + 1)));
    auto* numbers = static_cast<uint8_t*>(dbs_dd_alloc(n + 1));
    if (!params || !numbers) return -1;
    for (int i = 0; i < n; ++i) numbers[i] = dd->indexes[i].idx_no;
    // Information files that cannot be read leave the words 0; the copy
    // goes on without their error.
    const int32_t keep = dbs_errno;
    qdb_table_params(numbers, params, dd->tname, dd->phys_compnr, n);
    dbs_errno = keep;
    dd->idxopt = params[0];
    for (int i = 0; i < n; ++i) dd->indexes[i].opt = params[i + 1];
    if (shadow) {
        shadow->idxopt = params[0];
        for (int j = 0; j < shadow->n_indexes; ++j) {
            shadow->indexes[j].opt = 0;
            for (int i = 0; i < n; ++i)
                if (dd->indexes[i].idx_no == shadow->indexes[j].idx_no) shadow->indexes[j].opt = params[i + 1];
        }
    }
    if (dbms_dd_defined(dbs_desc.sessions, dd, params) < 0) return -1;
    return 0;
}
