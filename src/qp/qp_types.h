// Types and conversions of the query processor: driver column types, RDS
// types and operand kinds mapped onto each other, a column value made an
// operand, the numeric value of an operand, doubles compared to a number of
// digits, the cost class of an index match, and the room that evaluation
// takes for texts and doubles.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

// Type details of an operand.
enum {
    QD_UNKNOWN = 1, QD_NONE = 4, QD_LIST = 5, QD_LONG = 6, QD_DOUBLE = 7, QD_TEXT = 8, QD_FIXED = 9,
    QC_STRING = 2, QC_NUMERIC = 3,
};
// Digits of a long in comparisons, and "no digits given".
enum { QP_LONG_DIGITS = 6, QP_NO_DIGITS = 255 };

// Room for the texts and doubles of one evaluation: an inline block, then
// further blocks of the default pool, all given back by qp_scratch_release.
// Values taken from it live until the release.
struct QpScratchBlock;
struct QpScratch {
    alignas(8) char first[512];
    int32_t used;
    QpScratchBlock* more;
};
void qp_scratch_init(QpScratch* s);
// n bytes, 8-aligned, zero-filled; NULL when memory runs out.
void* qp_scratch_alloc(QpScratch* s, int32_t n);
void qp_scratch_release(QpScratch* s);

// Where a conversion puts a text (a buffer and its capacity, NUL included)
// and a double. A missing buffer, or one too small, is replaced by one of
// the scratch when the cell has one, else of the current QPS's pool.
struct QpValueCell {
    char* text;
    int32_t capacity;
    QpDoubleValue* dbl;
    QpScratch* scratch;
};

int get_qp_type_detail(const QPoperand* op);
int get_qp_type_class(const QPoperand* op);
// QpLong: its value; QpDouble: truncated toward zero (clamped to 32 bits);
// other kinds record the error and give -1.
int32_t get_bs4_value(const QPoperand* op);
double get_dbl_value(const QPoperand* op, int* digits);
float qp_operand_float(const QPoperand* op);
int cmp_dbl_digits(int digits, double x, double y);
int qp_arith_kind(int a, int b);
int qp_cost_class(int match_kind);
int dbstype_to_qptype(int type);
int rdstype_to_dbstype(int type);
int zdbcol_to_iqcol(int type, QpValueCell* cell, int length, QPoperand* out, const char* value);
int define_operand(const char* value, int type, int length, QpValueCell* cell, QPoperand* out,
                   const dbs_column* column);
