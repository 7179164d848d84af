// Constructors of RDSs for particular callers: value sets, distinct-key
// collections over dictionary columns, and the buffered updates of a table;
// and the column descriptor of a dictionary column.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/err/detail_error.h"
#include "platform/lang/data_lang.h"
#include "qp/qp_records.h"
#include "qp/qs_state.h"
#include "qp/rds/rds_internal.h"

namespace {

// New sets are allocated in the current query's pool, or in pool 0 when no query is current.
int32_t query_pool() { return qps_current ? qps_current->mem_id : 0; }

int32_t col_bytes(const RDS_COL& c) { return static_cast<int32_t>(c.width) * (c.dept > 0 ? c.dept : 1); }

// Adds 3 bytes per column, 2 more for a variable-length one, and 4 for the row. Three columns of
// 20 bytes in total, one of them RDS_VSTR, give 20 + 9 + 2 + 4 = 35.
int32_t packed_size(const RDS_COL* cols, int n, int32_t len) {
    int32_t v = 0;
    for (int i = 0; i < n; ++i) v += cols[i].type == RDS_VSTR || cols[i].type == RDS_VRAW;
    return len + 3 * n + 2 * v + 4;
}

// At least 1, so that a column with one element per language never gets a dept of zero.
int languages() {
    int n = data_lang_active_count();
    return n > 0 ? n : 1;
}

}  // namespace

// Kind 0 with a column describes that dictionary column; otherwise kind 2, 3 or 5 gives a plain
// field of 2, 4 or 8 bytes. Returns 0 on success. On failure the descriptor may be partly filled
// and must not be used.
int rds_col_from_dd(int kind, const dbs_column* column, RDS_COL* col, int32_t offset) {
    memset(col, 0, sizeof *col);
    col->offset = static_cast<uint16_t>(offset);
    col->dept = 1;
    col->state = RDS_VALUE;
    int type;
    int width;
    // Kind 0 without a column takes the other branch, where it finds no width and is rejected.
    const bool dd = column && kind == 0;
    if (dd) {
        if (!(column->flags & DBS_COL_BASE))
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, column->name);
        // An array becomes one wide field of its element type: a column size of 4 with a dept of 3
        // gives width 12, while the descriptor's own dept stays 1.
        const bool array = (column->flags & DBS_COL_ARRAY) != 0;
        type = array ? column->el_type : column->type;
        width = dbs_column_size(column);
        if (array) width *= column->dept;
        // This type has one element per active language, and its texts get one more byte below. A
        // text of size 30 with 4 languages becomes width 31 and dept 4, or 124 bytes in the row.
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
        // Variable-length storage is for plain texts wider than 8 bytes: width 8 stays RDS_STR,
        // width 9 becomes RDS_VSTR. Arrays and per-language texts keep the fixed form.
        col->type = plain_dd && width > 8 ? RDS_VSTR : RDS_STR;
        if (dd && column->c_type == 17) width++;
        break;
    case 8: col->type = dd && !(column->flags & DBS_COL_ARRAY) && width > 8 ? RDS_VRAW : RDS_RAW; break;
    default: return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, type);
    }
    // Checked after the array and language adjustments, because it is the final width that gets
    // narrowed to 16 bits.
    if (width <= 0 || width > RDS_SIZE_LIMIT) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, width);
    col->width = static_cast<uint16_t>(width);
    return 0;
}

// Mode bit 1 means that type is already an RDS type, otherwise it is a QP type to be mapped; bit 2
// leaves out RDS_KEPT. Returns null for an unknown QP type or a width out of range.
RDS* rds_open_set(int mode, int32_t width, int type) {
    uint32_t flags = RDS_PLAIN;
    if (!(mode & 2)) flags |= RDS_KEPT;
    // Unsorted just when bit 1 is set without bit 4: modes 0 and 5 are sorted, modes 1 and 3 are
    // not.
    if (!((mode & 1) && !(mode & 4))) flags |= RDS_SORTED;
    RDS_COL col{};
    if (mode & 1) {
        col.type = type;
    } else {
        switch (type) {
        case QP_STRING: col.type = RDS_STR; break;
        case QP_LONG: col.type = RDS_LNG; break;
        case QP_DOUBLE: col.type = RDS_DBL; break;
        default:
            dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, type);
            return nullptr;
        }
    }
    if (width <= 0 || width > RDS_SIZE_LIMIT) return nullptr;
    col.width = static_cast<uint16_t>(width);
    col.dept = 1;
    return rds_open(flags, query_pool(), width, width, 1, &col);
}

// A nonzero lead puts a 2-byte field in front, so the first dictionary column starts at offset 2
// instead of 0. The lead counts towards the limit of 1024 columns.
RDS* rds_open_for_dd_columns(dbs_column* const* columns, int32_t count, int lead) {
    const int n = count + (lead ? 1 : 0);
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
        // The offset advances by the width of all elements, so the next column starts right behind
        // the last language's text.
        at += col_bytes(cols[k]);
    }
    return rds_open(RDS_PLAIN | RDS_SORTED, query_pool(), at, at, n, cols);
}

// Three 4-byte fields occupy offsets 0 to 11, and the base columns follow from offset 12 in
// dictionary order. Five base columns therefore give an RDS of eight columns.
RDS* rds_open_for_columns(const dbs_dd* dd, int32_t pool) {
    int base = 0;
    for (int i = 0; i < dd->n_columns; ++i) base += (dd->columns[i].flags & DBS_COL_BASE) != 0;
    const int n = 3 + base;
    RDS_COL* cols = new RDS_COL[static_cast<size_t>(n)]();
    int32_t at = 0;
    int k = 0;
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
    // A row over the limit is not opened, and the caller gets null just as for a failed open.
    if (at <= RDS_SIZE_LIMIT) rds = rds_open_packed(RDS_PACKED | RDS_GROWING, pool, packed_size(cols, n, at), at, n, cols);
    delete[] cols;
    return rds;
}

RDS* rds_open_for_input(QPS* qps) {
    const int n = qps->nr_in_cols + qps->nr_map;
    if (n <= 0 || n > 1024) return nullptr;
    // Columns in the order of their input positions; offsets are running sums.
    struct Entry {
        int pos;
        RDS_COL col;
    };
    std::vector<Entry> e;
    for (int i = 0; i < qps->nr_in_cols; ++i) {
        const QpInCol& c = qps->in_cols[i];
        // The range test relies on the RDS type codes from RDS_CHR to RDS_VSTR being consecutive.
        if (c.type < RDS_CHR || c.type > RDS_VSTR || c.width <= 0) {
            dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, c.type);
            return nullptr;
        }
        e.push_back({c.number, RDS_COL{c.type, RDS_VALUE, 0, static_cast<uint16_t>(c.width), 0,
                                       static_cast<int16_t>(c.depth > 0 ? c.depth : 1)}});
    }
    // Mapped entries take part as 4-byte integers at the input position the map names.
    for (int i = 0; i < qps->nr_map; ++i) e.push_back({qps->map_in_out[i].in, RDS_COL{RDS_LNG, RDS_VALUE, 0, 4, 0, 1}});
    // The sort is stable, so entries with the same position keep their order here: input columns
    // before mapped ones.
    std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
    std::vector<RDS_COL> cols;
    int32_t at = 0;
    for (Entry& x : e) {
        // Offsets can be given only after sorting. Sizes 4, 10 and 2 in sorted order get offsets
        // 0, 4 and 14, for a row of 16 bytes.
        x.col.offset = static_cast<uint16_t>(at);
        at += col_bytes(x.col);
        if (at > RDS_SIZE_LIMIT) return nullptr;
        cols.push_back(x.col);
    }
    return rds_open_packed(RDS_PACKED, qps->mem_id, packed_size(cols.data(), n, at), at, n, cols.data());
}
