// The flat steps of a bound condition and their evaluation.
#include "sql/cond/sqlcondprogram.h"

#include <cassert>

#include "sql/cond/sqlconnective.h"
#include "sql/expr/sqlexprprogram.h"

namespace {

// The expression to evaluate before its store is read; NULL when its
// Evaluate does nothing.
SQLRSSCValueExpr* Active(SQLRSSCValueExpr* e) { return SQLExprProgramPassive(e) ? nullptr : e; }

}  // namespace

void SQLCondProgram::Build(SQLRSSCSearchCond* c) {
    steps.clear();
    Add(c);
}

void SQLCondProgram::Add(SQLRSSCSearchCond* c) {
    size_t at = steps.size();
    Step s{CALL, false, 0, 0, c, nullptr, nullptr, nullptr, nullptr};
    if (auto* k = dynamic_cast<SQLRSSCComparison*>(c)) {
        const SQLExprListStores& l = k->LeftStores();
        const SQLExprListStores& r = k->RightStores();
        int op = k->GetCompOper();
        if (l.count == 1 && r.count == 1 && op >= EQUAL && op <= GREATER_THAN_OR_EQUAL) {
            s.kind = COMPARE;
            s.negate = op == NOT_EQUAL;
            s.op = static_cast<int8_t>(op == NOT_EQUAL ? EQUAL : op);
            s.leftExpr = Active(l.exprs[0]);
            s.rightExpr = Active(r.exprs[0]);
            s.left = l.stores[0];
            s.right = r.stores[0];
        }
    } else if (auto* n = dynamic_cast<SQLRSSCIsNull*>(c)) {
        s.kind = IS_NULL;
        s.leftExpr = Active(n->Value());
        s.left = n->ValueStore();
    } else if (auto* a = dynamic_cast<SQLRSSCConnective*>(c)) {
        bool isAnd = dynamic_cast<SQLRSSCAnd*>(c) != nullptr;
        if (isAnd || dynamic_cast<SQLRSSCOr*>(c)) {
            s.kind = isAnd ? AND : OR;
            steps.push_back(s);
            pSQLRSSCSearchCondList* operands = a->Operands();
            for (int more = operands->First(); more; more = operands->Next()) Add(*operands->Current());
            steps[at].end = static_cast<uint32_t>(steps.size());
            return;
        }
    } else if (auto* no = dynamic_cast<SQLRSSCNot*>(c)) {
        s.kind = NOT;
        steps.push_back(s);
        Add(no->Operand());
        steps[at].end = static_cast<uint32_t>(steps.size());
        return;
    }
    s.end = static_cast<uint32_t>(at + 1);
    steps.push_back(s);
}

TruthValue SQLCondProgram::Run(uint32_t i) const {
    assert(i < steps.size());
    const Step& s = steps[i];
    switch (s.kind) {
    case COMPARE: {
        if (s.leftExpr) s.leftExpr->Evaluate();
        if (s.rightExpr) s.rightExpr->Evaluate();
        TruthValue t = SQLCompareStores(s.left, s.op, s.right);
        return s.negate ? TruthNot(t) : t;
    }
    case IS_NULL:
        if (s.leftExpr) s.leftExpr->Evaluate();
        return s.left->IsNull() ? TV_TRUE : TV_FALSE;
    case AND:
    case OR: {
        // AND stops at FALSE, OR at TRUE, as the connectives do
        const bool isAnd = s.kind == AND;
        const TruthValue stop = isAnd ? TV_FALSE : TV_TRUE;
        TruthValue r = isAnd ? TV_TRUE : TV_FALSE;
        for (uint32_t j = i + 1; j < s.end; j = steps[j].end) {
            TruthValue t = Run(j);
            r = isAnd ? TruthAnd(r, t) : TruthOr(r, t);
            if (r == stop) return stop;
        }
        return r;
    }
    case NOT: return TruthNot(Run(i + 1));
    case CALL: break;
    }
    return s.cond->Evaluate();
}
