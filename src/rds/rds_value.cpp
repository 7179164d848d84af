// Column values of RDS rows: states of a column in a bitmap, the numeric
// getters and setters, widening copies, empty values, and column 1 as a
// query operand.
#include <cmath>
#include <cstring>

#include "dbsbase/err/detail_error.h"
#include "platform/data/floatrep.h"
#include "platform/mem/mem.h"
#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

int64_t be_get(const char* p, int width) { return rds_be_get(p, width); }
void be_put(char* p, int width, int64_t value) { rds_be_put(p, width, value); }

// Widths 8 and 2 are taken as they are; any other width, 0 included, is handled as 4 bytes, so
// readers and writers of RDS_LNG agree on the size.
int lng_width(const RDS_COL* col) { return col->width == 8 || col->width == 2 ? col->width : 4; }

// A double truncated toward zero into the 64-bit range (NaN gives 0).
int64_t to_long(double d) {
    if (std::isnan(d)) return 0;
    // The bound is 2^63, the first double above INT64_MAX, which has no exact double itself.
    // Infinities and values outside the range must be caught before the cast, which is undefined
    // for them.
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(d);
}

}  // namespace

// Four columns share a byte, lowest bits first: column 5 is in byte 1, shifted right by 2. A state
// is 0 to 3, so -1 can only mean a column number out of range.
int rds_col_state(int col, const RDS* rds, const char* bitmap) {
    if (col < 0 || col >= rds->nr_cols) {
        qs_error("RdsId out of range: %d (nr_cols %d)\n", col, rds->nr_cols);
        return -1;
    }
    return (static_cast<unsigned char>(bitmap[col / 4]) >> (2 * (col % 4))) & 3;
}

// The number comes from pointer distance, so col must point into rds->cols itself; a copied
// descriptor gives no meaningful number.
int rds_col_number(const RDS* rds, const RDS_COL* col) {
    const auto n = col - rds->cols;
    if (n < 0 || n >= rds->nr_cols) {
        qs_error("RdsId out of range: %d (nr_cols %d)\n", static_cast<int>(n), rds->nr_cols);
        return -1;
    }
    return static_cast<int>(n);
}

int64_t rds_get_long(const RDS_COL* col, const char* row) {
    const char* p = row + col->offset;
    switch (col->type) {
    // Read as unsigned: the byte 0xC8 gives 200, not -56, whatever the signedness of char.
    case RDS_CHR: return static_cast<unsigned char>(*p);
    case RDS_SHT: return be_get(p, 2);
    case RDS_LNG: return be_get(p, lng_width(col));
    case RDS_FLT: return to_long(load_float_le(p));
    case RDS_DBL: return to_long(load_double_le(p));
    default:
        dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, col->type);
        return 0;
    }
}

double rds_get_double(const RDS_COL* col, const char* row) {
    const char* p = row + col->offset;
    switch (col->type) {
    // The way through int64_t is exact up to 2^53; larger 8-byte integers are rounded to the
    // nearest double.
    case RDS_CHR: case RDS_SHT: case RDS_LNG: return static_cast<double>(rds_get_long(col, row));
    case RDS_FLT: return load_float_le(p);
    case RDS_DBL: return load_double_le(p);
    default:
        dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, col->type);
        return 0;
    }
}

void rds_put_long(const RDS_COL* col, char* row, int64_t value) {
    char* p = row + col->offset;
    switch (col->type) {
    // Only the low 8 bits are kept: 300 is stored as 44.
    case RDS_CHR: *p = static_cast<char>(value & 0xff); break;
    case RDS_SHT: be_put(p, 2, value); break;
    case RDS_LNG: be_put(p, lng_width(col), value); break;
    case RDS_FLT: store_float_le(p, static_cast<double>(value)); break;
    case RDS_DBL: store_double_le(p, static_cast<double>(value)); break;
    default: qp_illegal("rds_value", 96); break;
    }
}

void rds_put_double(const RDS_COL* col, char* row, double value) {
    char* p = row + col->offset;
    switch (col->type) {
    // The fraction is cut off first, then the integer is narrowed to the column: 300.9 becomes 300
    // and ends as 44 in an RDS_CHR column.
    case RDS_CHR: case RDS_SHT: case RDS_LNG: rds_put_long(col, row, to_long(value)); break;
    case RDS_FLT: store_float_le(p, value); break;
    case RDS_DBL: store_double_le(p, value); break;
    default: qp_illegal("rds_value", 107); break;
    }
}

// Column 1 is cols[0]; the number of columns is not checked here, so the caller must have at least
// one.
int64_t rds_first_col_long(const char* row, const RDS* rds) { return rds_get_long(&rds->cols[0], row); }
double rds_first_col_double(const char* row, const RDS* rds) { return rds_get_double(&rds->cols[0], row); }

// Copies all dept elements of a column, a dept of 0 or less counting as one. Equal types are
// copied as raw bytes, different ones element by element.
void rds_copy_col(char* target, const char* source, const RDS_COL* from, const RDS_COL* to) {
    const int dept = from->dept > 0 ? from->dept : 1;
    if (from->type == to->type) {
        // The length comes from the source alone, so the target column must be at least as wide
        // and as deep.
        memcpy(target + to->offset, source + from->offset, static_cast<size_t>(from->width) * dept);
        return;
    }
    const char* s = source + from->offset;
    char* t = target + to->offset;
    // Each side advances by its own width: from a 2-byte to a 4-byte column, element 3 is read at
    // offset 6 and written at offset 12.
    for (int e = 0; e < dept; ++e, s += from->width, t += to->width) {
        switch (from->type) {
        case RDS_CHR: case RDS_SHT: {
            if (to->type != RDS_LNG) qp_illegal("rds_value", 127);
            int64_t v = from->type == RDS_CHR ? static_cast<unsigned char>(*s) : be_get(s, 2);
            be_put(t, 4, v);
            break;
        }
        case RDS_FLT:
            if (to->type != RDS_DBL) qp_illegal("rds_value", 133);
            store_double_le(t, load_float_le(s));
            break;
        default: qp_illegal("rds_value", 137); break;
        }
    }
}

void fill_unref(const RDS_COL* col, char* row, int fill) {
    const int dept = col->dept > 0 ? col->dept : 1;
    char* p = row + col->offset;
    const size_t n = static_cast<size_t>(col->width) * dept;
    switch (col->type) {
    case RDS_CHR: case RDS_RAW: case RDS_VRAW: memset(p, 0, n); break;
    // Only character columns take the caller's fill byte, for instance a blank; the other known
    // types ignore it.
    case RDS_STR: case RDS_VSTR: memset(p, fill, n); break;
    // All-zero bytes are the number 0 for integers and floats alike, in either byte order.
    case RDS_SHT: case RDS_LNG: case RDS_FLT: case RDS_DBL: memset(p, 0, n); break;
    default: qp_trace(0, "Undefined type %d in fill_unref\n", col->type); break;
    }
}


