// The rows of a referring table that hold a key, read through an internal
// query of the query processor: one per session table and reference and
// kind of question (does a row exist, or which rows), made on first use
// and run again with new binds after that. The keys are collected first
// and the query is broken off before the caller acts on them, so the
// caller may change the same table.
#include "dbs/refs/refs_query.h"

#include <cstddef>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/handover/dbs_handover.h"
#include "dbs/session/dbs_session.h"

namespace {

enum { E_GENERAL_SQL = 304 };

// The cached query's key: the reference for the existence question, its
// second field for the rows.
const void* cache_key(const dbs_reference* ref, bool one) {
    return one ? static_cast<const void*>(ref) : static_cast<const void*>(&ref->ref_to);
}

// The cached query of the question, made when there is none. 0 or -1.
int query_of(dbs_session_table* t, const void* ref_key, dbs_column** columns, int n, bool one, int32_t* handle,
             char** bind_area) {
    *handle = dbs_ref_query.find(t, ref_key, bind_area);
    if (*handle) return 0;
    std::vector<dbs_column*> list(columns, columns + n);
    list.push_back(nullptr);
    return dbs_ref_query.open(t, handle, ref_key, t->dd, list.data(), t->dd->compnr, bind_area, one ? 1 : 0);
}

}  // namespace

int refs_select_referring(dbs_session_table* t, const dbs_reference* ref, dbs_column** columns, int n,
                          const char* key, int max, refs_row_fn each, void* context) {
    const dbs_index* primary = dbs_dd_find_index(t->dd, 1);
    if (!primary || primary->n_parts == 0) return dbs_errno = DBS_E_BAD_DD, -1;
    if (!dbs_ref_query.open) return dbs_errno = E_GENERAL_SQL, -1;  // no query processor in this server
    const bool one = max == 1;
    int32_t size = 0;
    for (int i = 0; i < (one ? 1 : primary->n_parts); ++i) size += primary->parts[i]->size;
    int32_t handle = 0;
    char* area = nullptr;
    const void* ref_key = cache_key(ref, one);
    if (query_of(t, ref_key, columns, n, one, &handle, &area) != 0) return -1;
    std::vector<std::vector<char>> keys;
    int r = dbs_ref_query.bind(handle, columns, n, key, area);
    if (r == 0) r = dbs_ref_query.exec(handle, t->dd->compnr);
    while (r == 0 && (max == 0 || int(keys.size()) < max)) {
        std::vector<char> found(std::size_t(size) + 1);
        if ((r = dbs_ref_query.fetch(handle, found.data())) == 0) keys.push_back(std::move(found));
    }
    const int32_t e = dbs_errno;
    dbs_ref_query.brk(handle);
    dbs_ref_query.release(t, handle);
    dbs_errno = e;
    if (r != 0 && dbs_errno != DBS_E_ENDFILE && dbs_errno != DBS_E_NOREC) {
        if (dbs_errno == 0) dbs_errno = E_GENERAL_SQL;  // the query failed without a driver error
        return -1;
    }
    dbs_errno = 0;
    for (std::vector<char>& k : keys)
        if (int v = each(context, k.data())) return v;
    return 0;
}
