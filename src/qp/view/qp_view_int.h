// Inside the views: the walk on the evaluation stack.
#pragma once

#include "qp/view/qp_view.h"

// Pushes the view's condition list: 0 a leaf to evaluate, 1 complete, -1.
int qp_view_start_walk(QpView* v);
// The next complete row: 0 a row, 1 the stack is empty, -1 error. With
// resume the walk first backtracks from the row it delivered last.
int qp_view_walk(QpView* v, int resume);
void qp_view_clear_stack(QpView* v);
