// The result data sets of the query processor's own records.
#pragma once

#include "qp/qp_records.h"
#include "rds/rds.h"

// The RDS of a value set, one column of width bytes: type is an RDS type
// with bit 0x1 of mode, else an operand kind; bit 0x2 not kept, bit 0x1
// without 0x4 unsorted. NULL on failure.
RDS* rds_open_set(int mode, int32_t width, int type);
// The packed input RDS of a statement: its input columns and a lng column
// at the input place of each input/output pair.
RDS* rds_open_for_input(QPS* qps);
// The operand kind of an RDS column type (QP_LONG, QP_DOUBLE, QP_STRING), 0
// for none.
int rdstype_to_opkind(int type);
// Column 1 of row as operand, its text and double record in the RDS's
// value buffer: 0, or -1 without a column or buffer.
int rds_first_col_to_operand(RDS* rds, QPoperand* operand, const char* row);
