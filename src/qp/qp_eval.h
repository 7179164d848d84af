// Evaluation of conditions and operands: the leaves of a condition tree
// (0 holds, 1 does not hold, -1 error recorded in the current query), the
// value of an operand, the comparison of two values, sub-expressions, and
// the company-number generator and check.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"
#include "qp/qp_types.h"

int eval_expression(QpEvalNode* leaf);
int qp_eval_cond_list(QpEvalNode* first);
// 0, or -1 (a subquery without result gives 1). Texts and doubles of the
// value live in the scratch.
int qp_eval_operand(QPoperand* out, QPoperand* op, QpScratch* scratch);
// 1 the relation holds, 0 it does not (or a NULL took part), -1 error.
int qp_compare(QPoperand* left, QPoperand* right, int oper, int upper);
// < 0, 0, > 0: a against b (values, not lists).
int do_compare(const QPoperand* a, const QPoperand* b);
int CmpStr(const char* a, const char* b, int length);
int qp_eval_subexpr(QpSubexpr* sub, QPoperand* out, QpScratch* scratch);
int qp_col_value(int index, QpColRef* ref, QpScratch* scratch, QPoperand* out);
int qp_having_value(QpColRef* ref, QpScratch* scratch, QPoperand* out);
// 0 value ready, 1 no result, -1 error.
int qp_eval_subquery(QPS_QUERY* block);

// --- company numbers ---
// 0 found, 1 not found, -1 bad format (recorded).
int CmpComp(int number, const char* spec);
// The next number of a specification ("001,010,100") at *p: 1 a number,
// 0 the end, -1 bad format.
int qp_compnr_spec_next(const char** p, int* number);
// Adds every number that the company-number text lists to the set. 0, or -1 recorded.
int qp_compnr_spec_add(RDS* set, const char* spec);
int qp_fill_compnr_set(RDS* set, QPoperand** operands);
int qp_compnr_spec_set(QPoperand* compnr_operand, const char* spec, int kept);
int qp_switch_compnr(int compnr, QPS_TABLE* table);
