// The result data sets of the query processor's own records: a statement's
// input RDS, and column 1 of an RDS row as a query operand.
#include "qp/qs_rds.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "dbsbase/err/detail_error.h"
#include "platform/mem/mem.h"
#include "qp/qs_state.h"
#include "rds/rds_internal.h"

namespace {
// Builds the single-column and packed RDSs that queries use for value sets and input rows, and
// turns a stored first column back into an operand. Column layouts are worked out here, with
// offsets and widths checked against RDS_SIZE_LIMIT before the RDS is opened. The operand made
// from a row borrows memory owned by the RDS, so it lives no longer than that RDS.
int32_t col_bytes(const RDS_COL& c) { return static_cast<int32_t>(c.width) * (c.dept > 0 ? c.dept : 1); }
}  // namespace

RDS* rds_open_set(int mode, int32_t width, int type) {
    uint32_t flags = RDS_PLAIN;
    if (!(mode & 2)) flags |= RDS_KEPT;
    // Sorting is the default and is dropped only when bit 0x1 stands without 0x4. Mode 0 gives a
    // kept, sorted set, mode 1 a kept, unsorted one, mode 5 is sorted again, and mode 2 is sorted
    // but not kept.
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
    return rds_open(flags, qps_current ? qps_current->mem_id : 0, width, width, 1, &col);
}

RDS* rds_open_for_input(QPS* qps) {
    const int n = qps->nr_in_cols + qps->nr_map;
    // A statement without input columns and pairs gets no RDS, just as one with more than 1024 of
    // them.
    if (n <= 0 || n > 1024) return nullptr;
    // Columns in the order of their input positions; offsets are running sums.
    struct Entry {
        int pos;
        RDS_COL col;
    };
    std::vector<Entry> e;
    for (int i = 0; i < qps->nr_in_cols; ++i) {
        const QpInCol& c = qps->in_cols[i];
        if (c.type < RDS_CHR || c.type > RDS_VSTR || c.width <= 0) {
            dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, c.type);
            return nullptr;
        }
        e.push_back({c.number, RDS_COL{c.type, RDS_VALUE, 0, static_cast<uint16_t>(c.width), 0,
                                       static_cast<int16_t>(c.depth > 0 ? c.depth : 1)}});
    }
    for (int i = 0; i < qps->nr_map; ++i) e.push_back({qps->map_in_out[i].in, RDS_COL{RDS_LNG, RDS_VALUE, 0, 4, 0, 1}});
    // The sort must be stable: at equal positions input columns stay ahead of mapped ones, the
    // order that input_col in qs_fetch.cpp counts on when it looks a column up.
    std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
    std::vector<RDS_COL> cols;
    int32_t at = 0;
    for (Entry& x : e) {
        // Each column starts where the previous ones end. Columns of 2, 4 and 4 bytes get the
        // offsets 0, 2 and 6, and at finishes at 10.
        x.col.offset = static_cast<uint16_t>(at);
        at += col_bytes(x.col);
        if (at > RDS_SIZE_LIMIT) return nullptr;
        cols.push_back(x.col);
    }
    return rds_open_packed(RDS_PACKED, qps->mem_id, rds_packed_size(cols.data(), n, at), at, n, cols.data());
}

int rdstype_to_opkind(int type) {
    // The range tests rely on the numeric order of the RDS type constants; a type placed between
    // them would silently join a kind.
    if (type >= RDS_CHR && type <= RDS_LNG) return QP_LONG;
    if (type == RDS_FLT || type == RDS_DBL) return QP_DOUBLE;
    if (type >= RDS_STR && type <= RDS_VRAW) return QP_STRING;
    return 0;
}

int rds_first_col_to_operand(RDS* rds, QPoperand* operand, const char* row) {
    if (rds->nr_cols < 1) return -1;
    const RDS_COL& c = rds->cols[0];
    const int32_t bytes = c.width * (c.dept > 0 ? c.dept : 1);
    // The buffer is made on the first call and reused, so each later call on this RDS overwrites
    // the text or double an earlier operand points to.
    if (!rds->value_buf) {
        // The RDS's own double record and text buffer, one byte longer than the column.
        rds->value_buf = static_cast<char*>(mal_alloc(static_cast<int32_t>(sizeof(QpDoubleValue)) + bytes + 1,
                                                      MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
        if (!rds->value_buf) return -1;
    }
    auto* d = reinterpret_cast<QpDoubleValue*>(rds->value_buf);
    char* text = rds->value_buf + sizeof(QpDoubleValue);
    const char* p = row + c.offset;
    switch (c.type) {
    case RDS_CHR: case RDS_SHT: case RDS_LNG: {
        int64_t v = rds_get_long(&c, row);
        operand->kind = QP_LONG;
        // Values beyond 32 bits are clamped to the nearest bound: 3000000000 becomes 2147483647.
        operand->value.l = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
        return 0;
    }
    case RDS_FLT: case RDS_DBL:
        d->digits = 255;
        d->rounding = 1;
        d->value = rds_get_double(&c, row);
        operand->kind = QP_DOUBLE;
        operand->value.d = d;
        return 0;
    case RDS_STR: case RDS_VSTR: {
        // Text ends at its first NUL, or takes the full column when there is none; the extra byte
        // of the buffer leaves room for the terminator.
        const void* nul = memchr(p, 0, static_cast<size_t>(bytes));
        const int32_t n = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - p) : bytes;
        memcpy(text, p, static_cast<size_t>(n));
        text[n] = 0;
        operand->kind = QP_STRING;
        operand->value.s = text;
        return 0;
    }
    case RDS_RAW: case RDS_VRAW:
        // Raw bytes are copied in full, embedded zeros included, though the operand carries no
        // length of its own.
        memcpy(text, p, static_cast<size_t>(bytes));
        text[bytes] = 0;
        operand->kind = QP_STRING;
        operand->value.s = text;
        return 0;
    default:
        return rds_internal("rds_value", 196);
    }
}
