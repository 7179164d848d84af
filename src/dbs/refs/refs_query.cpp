// The rows of a referring table that hold a key, read through the table's
// statement cache. The rows are collected first and the statement is
// broken off before the caller acts on them, so the caller may change the
// same table.
#include "dbs/refs/refs_query.h"

#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/err/dbs_errno.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"

namespace {
enum : uint32_t { OPT_SELECT_BY = 0x248 };
}

int refs_select_referring(dbs_session_table* t, dbs_column** columns, int n, const char* key, int max,
                          refs_row_fn each, void* context) {
    dbs_stmt* st = find_sql_stmt(nullptr, t, columns, n, 0, 1, OPT_SELECT_BY);
    if (!st) return -1;
    size_t size = size_t(server_row_bytes(t->dd)) + 1;
    std::vector<std::vector<char>> rows;
    int r = exec_stmt_profiled(key, t, st, nullptr, 0);
    while (r == 0 && (max == 0 || int(rows.size()) < max)) {
        std::vector<char> row(size);
        if ((r = fetch_stmt_profiled(t, row.data(), st)) == 0) rows.push_back(std::move(row));
    }
    stmt_break_keep(st);
    if (r != 0 && dbs_errno != DBS_E_ENDFILE && dbs_errno != DBS_E_NOREC) return -1;
    dbs_errno = 0;
    for (std::vector<char>& row : rows)
        if (int v = each(context, row.data())) return v;
    return 0;
}
