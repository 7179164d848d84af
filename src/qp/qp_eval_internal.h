// The leaves of eval_expression that live in files of their own.
#pragma once

#include "qp/qp_records.h"

// LIKE and NOT LIKE, as a regular expression (11, 12) or an SQL pattern
// (111, 112); the program is compiled once per query and pattern text.
int qp_eval_like(QpExpr* e);
// The company-number generator (28) and check (30).
int qp_eval_compnr_gen(QpExpr* e);
int qp_eval_compnr_chk(QpExpr* e);
