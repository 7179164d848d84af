// Constructors of RDSs for particular callers: value sets, distinct-key
// collections over dictionary columns, and the buffered updates of a table;
// and the column descriptor of a dictionary column.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dbsbase/dd/dbs_dd_column.h"
#include "dbsbase/err/detail_error.h"
#include "platform/lang/data_lang.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

// A dept of zero or less counts as one element, so a width of 4 with dept 3 takes 12 bytes and
// with dept 0 takes 4.
int32_t col_bytes(const RDS_COL& c) { return static_cast<int32_t>(c.width) * (c.dept > 0 ? c.dept : 1); }

int languages() {
    int n = data_lang_active_count();
    return n > 0 ? n : 1;
}

}  // namespace

// Worst case of a packed row: 4 bytes of row number, 3 per column for its number and flag, and 2
// more for the length of each variable one. Three columns, one of them RDS_VSTR, with len 20 give
// 20 + 9 + 2 + 4 = 35.
int32_t rds_packed_size(const RDS_COL* cols, int n, int32_t len) {
    int32_t v = 0;
    for (int i = 0; i < n; ++i) v += cols[i].type == RDS_VSTR || cols[i].type == RDS_VRAW;
    return len + 3 * n + 2 * v + 4;
}

// With kind 0 and a column, the layout comes from the dictionary; otherwise kind itself is the
// type, and only 2, 3 and 5 are accepted. Returns 0, or the result of dbs_internal_error with col
// partly filled.
int rds_col_from_dd(int kind, const dbs_column* column, RDS_COL* col, int32_t offset) {
    memset(col, 0, sizeof *col);
    col->offset = static_cast<uint16_t>(offset);
    col->dept = 1;
    col->state = RDS_VALUE;
    int type;
    int width;
    const bool dd = column && kind == 0;
    if (dd) {
        if (!(column->flags & DBS_COL_BASE))
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, column->name);
        const bool array = (column->flags & DBS_COL_ARRAY) != 0;
        type = array ? column->el_type : column->type;
        width = dbs_column_size(column);
        // The whole array goes into width while dept stays 1, so col_bytes does not multiply by
        // the element count twice.
        if (array) width *= column->dept;
        // Here width stays that of one language and dept carries the count; col_bytes multiplies
        // them.
        if (column->c_type == 17) col->dept = static_cast<int16_t>(languages());
    } else {
        type = kind;
        width = kind == 2 ? 2 : kind == 3 ? 4 : kind == 5 ? 8 : 0;
        if (!width) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, kind);
    }
    const bool plain_dd = dd && !(column->flags & DBS_COL_ARRAY) && column->c_type != 17;
    switch (type) {
    case 1: col->type = RDS_CHR; break;
    case 2: col->type = RDS_SHT; break;
    case 3: case 7: case 12: col->type = RDS_LNG; break;
    case 4: col->type = RDS_FLT; break;
    case 5: col->type = RDS_DBL; break;
    case 6: case 9: case 13:
        // Only texts wider than 8 bytes become variable: width 8 gives RDS_STR, width 9 RDS_VSTR,
        // whose trailing blanks pack_only cuts off.
        col->type = plain_dd && width > 8 ? RDS_VSTR : RDS_STR;
        if (dd && column->c_type == 17) width++;
        break;
    case 8: col->type = dd && !(column->flags & DBS_COL_ARRAY) && width > 8 ? RDS_VRAW : RDS_RAW; break;
    default: return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, type);
    }
    // Checked before width is narrowed to 16 bits below.
    if (width <= 0 || width > RDS_SIZE_LIMIT) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, width);
    col->width = static_cast<uint16_t>(width);
    return 0;
}

RDS* rds_open_for_dd_columns(dbs_column* const* columns, int32_t count, int lead) {
    const int n = count + (lead ? 1 : 0);
    // The lead column counts too, so n never exceeds the cols array.
    if (count < 0 || n > 1024) return nullptr;
    RDS_COL cols[1024];
    int32_t at = 0;
    int k = 0;
    if (lead) {
        if (rds_col_from_dd(2, nullptr, &cols[k], 0) != 0) return nullptr;
        at = 2;
        k++;
    }
    for (int32_t i = 0; i < count; ++i, ++k) {
        if (rds_col_from_dd(0, columns[i], &cols[k], at) != 0) {
            detail_error_flush(__FILE__, __LINE__);
            return nullptr;
        }
        at += col_bytes(cols[k]);
    }
    // Plain rows are stored as they are, so size equals len. rds_open copies cols, and refuses a
    // total above RDS_SIZE_LIMIT.
    return rds_open(RDS_PLAIN | RDS_SORTED, qs_query_pool(), at, at, n, cols);
}

RDS* rds_open_for_columns(const dbs_dd* dd, int32_t pool) {
    int base = 0;
    // Must use the same test as the filling loop below, since this count sizes cols.
    for (int i = 0; i < dd->n_columns; ++i) base += (dd->columns[i].flags & DBS_COL_BASE) != 0;
    const int n = 3 + base;
    RDS_COL* cols = new RDS_COL[static_cast<size_t>(n)]();
    int32_t at = 0;
    int k = 0;
    // Three 4-byte columns at offsets 0, 4 and 8 lead the row; dictionary columns start at 12.
    for (; k < 3; ++k, at += 4) rds_col_from_dd(3, nullptr, &cols[k], at);
    for (int i = 0; i < dd->n_columns; ++i) {
        if (!(dd->columns[i].flags & DBS_COL_BASE)) continue;
        if (rds_col_from_dd(0, &dd->columns[i], &cols[k], at) != 0) {
            delete[] cols;
            detail_error_flush(__FILE__, __LINE__);
            return nullptr;
        }
        at += col_bytes(cols[k++]);
    }
    RDS* rds = nullptr;
    if (at <= RDS_SIZE_LIMIT) rds = rds_open_packed(RDS_PACKED | RDS_GROWING, pool, rds_packed_size(cols, n, at), at, n, cols);
    delete[] cols;
    return rds;
}

