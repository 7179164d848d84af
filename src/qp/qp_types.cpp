// The three type systems of the query processor mapped onto each other,
// column values made operands, and the numeric value of an operand.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "platform/data/floatrep.h"
#include "platform/text/rounding.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_parse.h"
#include "qp/qp_types.h"
#include "qp/qs_state.h"

namespace {

int subexpr_detail(const QpSubexpr* s) {
    if (s->detail) return s->detail;
    switch (s->oper) {
    case 155: return QD_TEXT;
    case QP_PAREN: return s->op[0] ? get_qp_type_detail(s->op[0]) : QD_NONE;
    case QP_INDEXING: {
        int d = s->op[0] ? get_qp_type_detail(s->op[0]) : QD_NONE;
        return d == QD_FIXED ? QD_TEXT : d;
    }
    default: {
        int a = s->op[0] ? get_qp_type_detail(s->op[0]) : QD_NONE;
        int b = s->op[1] ? get_qp_type_detail(s->op[1]) : QD_NONE;
        return a == QD_LONG && b == QD_LONG && s->oper != 153 ? QD_LONG : QD_DOUBLE;
    }
    }
}

}  // namespace

int get_qp_type_detail(const QPoperand* op) {
    if (!op) return QD_NONE;
    switch (op->kind) {
    case 0: case QP_SET: return QD_NONE;
    case QP_STRING: return QD_TEXT;
    case QP_LONG: case 44: case QP_COMPNR_TBL: case QP_COMPNR_OPER: return QD_LONG;
    case QP_DOUBLE: return QD_DOUBLE;
    case QP_SUBEXPR: return subexpr_detail(op->value.sub);
    case QP_COLREF: {
        const dbs_column* c = op->value.colref ? op->value.colref->column : nullptr;
        // The row number and "_compnr" are numbers.
        return c ? qs_type_class(c->type) : QD_LONG;
    }
    case QP_COMB_ONE_TABLE: case QP_OPERAND_LIST: return QD_LIST;
    default:
        qp_trace(0, "Unexpected type %d in get_qp_type_detail()\n", op->kind);
        qp_illegal("qp_types", __LINE__);
        return QD_NONE;
    }
}

int get_qp_type_class(const QPoperand* op) {
    int d = get_qp_type_detail(op);
    if (d == QD_LONG || d == QD_DOUBLE) return QC_NUMERIC;
    if (d == QD_TEXT || d == QD_FIXED) return QC_STRING;
    return d;
}

int32_t get_bs4_value(const QPoperand* op) {
    if (op->kind == QP_LONG) return op->value.l;
    if (op->kind == QP_DOUBLE) {
        double v = std::trunc(op->value.d->value);
        if (std::isnan(v)) return 0;
        if (v >= 2147483647.0) return INT32_MAX;
        if (v <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(v);
    }
    qs_error("Illegal type %d for get_bs4_value", op->kind);
    return -1;
}

double get_dbl_value(const QPoperand* op, int* digits) {
    if (op->kind == QP_LONG) {
        *digits = QP_LONG_DIGITS;
        return op->value.l;
    }
    if (op->kind == QP_DOUBLE) {
        *digits = op->value.d->digits;
        return op->value.d->value;
    }
    qs_error("Illegal type %d for get_dbl_value", op->kind);
    return -1.0;
}

float qp_operand_float(const QPoperand* op) {
    if (op->kind == QP_LONG) return static_cast<float>(op->value.l);
    if (op->kind == QP_DOUBLE) return static_cast<float>(op->value.d->value);
    return 0.0f;
}

int cmp_dbl_digits(int digits, double x, double y) {
    if (digits < 0) digits = QP_LONG_DIGITS;
    double rx = x, ry = y;
    if (round_decimals(digits, ROUND_HALF, &rx, x) != 0) rx = x;
    if (round_decimals(digits, ROUND_HALF, &ry, y) != 0) ry = y;
    return rx > ry ? 1 : rx < ry ? -1 : 0;
}

int qp_arith_kind(int a, int b) { return a == b ? a : QP_DOUBLE; }

int qp_cost_class(int match_kind) {
    switch (match_kind) {
    case 1: return 3;
    case 2: return 4;
    case 3: case 4: return 5;
    case 5: return 6;
    default:
        // the dearest class: the plan still holds, so the query records no error
        qp_illegal("qp_types", __LINE__);
        return 8;
    }
}

int dbstype_to_qptype(int type) {
    switch (type) {
    case DBS_T_CHAR: case DBS_T_SHORT: case DBS_T_LONG: case DBS_T_DATE: case DBS_T_TIME: return QP_LONG;
    case DBS_T_FLOAT: case DBS_T_DOUBLE: return QP_DOUBLE;
    case DBS_T_STRING: case DBS_T_RAW: case DBS_T_TSTRING: case DBS_T_BLOB: return QP_STRING;
    default: qs_error_output("Undefined type %d in dbstype_to_qptype\n", type); return 0;
    }
}

int rdstype_to_dbstype(int type) {
    switch (type) {
    case 1: case 2: case 3: case 4: case 5: return type;
    case 6: case 7: return DBS_T_STRING;
    default:
        qp_trace(0, "Undefined type %d in rdstype_to_dbstype\n", type);
        return 0;
    }
}

namespace {

void* room(QpValueCell* cell, int32_t n) {
    if (cell && cell->scratch) return qp_scratch_alloc(cell->scratch, n);
    return qp_alloc(n);
}

// A text buffer of at least need bytes, the cell's own when it is big enough.
char* cell_text(QpValueCell* cell, int32_t need) {
    if (cell && cell->text && cell->capacity >= need) return cell->text;
    auto* text = static_cast<char*>(room(cell, need));
    if (text && cell) {
        cell->text = text;
        cell->capacity = need;
    }
    return text;
}

QpDoubleValue* cell_double(QpValueCell* cell) {
    if (cell && cell->dbl) return cell->dbl;
    auto* d = static_cast<QpDoubleValue*>(room(cell, sizeof(QpDoubleValue)));
    if (d) {
        d->digits = QP_NO_DIGITS;
        d->rounding = 1;
        if (cell) cell->dbl = d;
    }
    return d;
}

bool is_long_type(int type) {
    return type == DBS_T_CHAR || type == DBS_T_SHORT || type == DBS_T_LONG || type == DBS_T_DATE ||
           type == DBS_T_TIME;
}

int32_t read_long(int type, const char* value) {
    if (type == DBS_T_CHAR) return static_cast<uint8_t>(value[0]);
    if (type == DBS_T_SHORT) return dbs_row_get_short(value);
    return dbs_row_get_long(value);
}

double read_double(int type, const char* value) {
    return type == DBS_T_FLOAT ? load_float_le(value) : load_double_le(value);
}

int no_memory(int32_t n) {
    qs_error("No memory for a value of %d bytes", n);
    return -1;
}

// length bytes and a NUL.
int set_text(QpValueCell* cell, QPoperand* out, const char* value, int length) {
    char* text = cell_text(cell, length + 1);
    if (!text) return no_memory(length + 1);
    memcpy(text, value, static_cast<size_t>(length));
    text[length] = 0;
    out->kind = QP_STRING;
    out->value.s = text;
    return 0;
}

// Types 1 to 5, 7 and 12: a QpLong, or a QpDouble whose digits are set
// when digits is 0 to 255. 1 for any other type.
int numeric_value(int type, const char* value, QpValueCell* cell, QPoperand* out, int digits) {
    if (is_long_type(type)) {
        out->kind = QP_LONG;
        out->value.l = read_long(type, value);
        return 0;
    }
    if (type != DBS_T_FLOAT && type != DBS_T_DOUBLE) return 1;
    QpDoubleValue* d = cell_double(cell);
    if (!d) return no_memory(sizeof(QpDoubleValue));
    if (digits >= 0) {
        d->digits = static_cast<uint8_t>(digits);
        d->rounding = 1;
    }
    d->value = read_double(type, value);
    out->kind = QP_DOUBLE;
    out->value.d = d;
    return 0;
}

}  // namespace

int zdbcol_to_iqcol(int type, QpValueCell* cell, int length, QPoperand* out, const char* value) {
    int r = numeric_value(type, value, cell, out, length & 0xff);
    if (r != 1) return r;
    switch (type) {
    case DBS_T_STRING: case DBS_T_TSTRING: case DBS_T_BLOB:
        if (length <= 0) {
            qs_error_output("Size = 0 in zdbcol_to_iqcol\n");
            return -1;
        }
        return set_text(cell, out, value, length);
    default:
        qs_error("Converting dbs type %d to qp type %d not allowed\n", type, 0);
        return -1;
    }
}

int define_operand(const char* value, int type, int length, QpValueCell* cell, QPoperand* out,
                   const dbs_column* column) {
    // A double column keeps no digits of its own, whatever decimals it
    // declares, and compares at its value (six decimals, or the other
    // side's digits): the database keeps and compares its values as they
    // are, and rounding them here to the declared decimals would make 2.254
    // equal 2.25 (2 decimals) or 2.25 equal 2 (none) where the database,
    // given the same condition, says they differ.
    (void)column;
    int r = numeric_value(type, value, cell, out, -1);
    if (r != 1) return r;
    switch (type) {
    // Raw bytes are terminated too, so no text use reads past them.
    case DBS_T_STRING: case DBS_T_TSTRING: case DBS_T_RAW:
        if (length < 0) length = 0;
        return set_text(cell, out, value, length);
    default:
        qp_trace(0, "Undefined type %d in define_operand\n", type);
        qs_set_errno(215);
        return -1;
    }
}
