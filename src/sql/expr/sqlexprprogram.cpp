// The flat steps of bound expressions and their run.
#include "sql/expr/sqlexprprogram.h"

#include <cassert>

#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"

namespace {
const SQLValueStore noInteger;  // an operand store of the steps never run in line
}  // namespace

bool SQLExprProgramPassive(SQLRSSCValueExpr* e) {
    return SQLExprIsPassive(e) || dynamic_cast<SQLRSSCConstant*>(e) != nullptr;
}

void SQLExprProgram::Append(SQLRSSCValueExpr* e) {
    if (SQLExprProgramPassive(e)) return;
    SQLRSSCBinaryOp* op = dynamic_cast<SQLRSSCBinaryOp*>(e);
    if (!op || !op->IsArithmetic()) {
        steps.push_back({CALL, 0, &noInteger, &noInteger, nullptr, e});
        return;
    }
    Append(op->Left());
    if (!SQLExprProgramPassive(op->Right())) {
        size_t test = steps.size();
        steps.push_back({LEFT_NULL, 0, op->LeftStore(), &noInteger, &op->Result(), op});
        Append(op->Right());
        steps[test].skip = static_cast<int32_t>(steps.size() - test);  // the right's steps and this operator's
    }
    if (op->IntegerOp())
        steps.push_back({static_cast<Kind>(op->IntegerOp()), 0, op->LeftStore(), op->RightStore(), &op->Result(), op});
    else
        steps.push_back({COMBINE, 0, op->LeftStore(), &noInteger, &op->Result(), op});
}

const SQLExprProgram::Step* SQLExprProgram::RunOther(const Step* s) const {
    switch (s->kind) {
    case ADD:
    case SUBTRACT:
    case MULTIPLY:
    case COMBINE: static_cast<SQLRSSCBinaryOp*>(s->node)->Combine(); break;
    case CALL: s->node->Evaluate(); break;
    case LEFT_NULL:
        if (s->left->IsNull()) {
            s->result->SetNull();
            s += s->skip;
            assert(s < steps.data() + steps.size());
        }
        break;
    }
    return s;
}
