// The flat steps of a bound condition and their evaluation.
#include "sql/cond/sqlcondprogram.h"

#include <cassert>

#include "sql/cond/sqlconnective.h"
#include "sql/exectree/sqlrsblock.h"
#include "sql/expr/sqlexprprogram.h"

namespace {

// The expression to evaluate before its store is read; NULL when its
// Evaluate does nothing.
SQLRSSCValueExpr* Active(SQLRSSCValueExpr* e) { return SQLExprProgramPassive(e) ? nullptr : e; }

// The j from from to n - 1 with hold(x[j]) into rows, without a branch on
// the rows: their number.
template <class Hold>
int32_t SelectOf(const int32_t* x, int32_t from, int32_t n, int32_t* rows, Hold hold) {
    int32_t k = 0;
    for (int32_t j = from; j < n; j++) {
        rows[k] = j;
        k += hold(x[j]) ? 1 : 0;
    }
    return k;
}

// The j from from to n - 1 with x[j] op k (negated for NOT_EQUAL).
int32_t SelectAgainst(const int32_t* x, int op, bool negate, int32_t k, int32_t from, int32_t n, int32_t* rows) {
    switch (op) {
    case EQUAL:
        if (negate) return SelectOf(x, from, n, rows, [k](int32_t v) { return v != k; });
        return SelectOf(x, from, n, rows, [k](int32_t v) { return v == k; });
    case LESS_THAN: return SelectOf(x, from, n, rows, [k](int32_t v) { return v < k; });
    case GREATER_THAN: return SelectOf(x, from, n, rows, [k](int32_t v) { return v > k; });
    case LESS_THAN_OR_EQUAL: return SelectOf(x, from, n, rows, [k](int32_t v) { return v <= k; });
    default: return SelectOf(x, from, n, rows, [k](int32_t v) { return v >= k; });
    }
}

// The operator with its operands swapped: k op x as x Mirrored(op) k.
int Mirrored(int op) {
    switch (op) {
    case LESS_THAN: return GREATER_THAN;
    case GREATER_THAN: return LESS_THAN;
    case LESS_THAN_OR_EQUAL: return GREATER_THAN_OR_EQUAL;
    case GREATER_THAN_OR_EQUAL: return LESS_THAN_OR_EQUAL;
    default: return op;
    }
}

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

bool SQLCondProgram::PlanInPlace(const SQLRSBlock& block, InPlace& plan) const {
    if (steps.size() != 1) return false;
    const Step& s = steps[0];
    if (s.kind != COMPARE || s.leftExpr || s.rightExpr) return false;
    const int32_t lc = block.ColumnOf(s.left), rc = block.ColumnOf(s.right);
    if (lc < 0 && rc < 0) return false;
    if (lc >= 0) {
        plan = {lc, rc, rc < 0 ? s.right : nullptr, s.op, s.negate};
    } else {  // the store on the left: the operator mirrored
        plan = {rc, -1, s.left, static_cast<int8_t>(Mirrored(s.op)), s.negate};
    }
    return true;
}

int32_t SQLCondProgram::Select(const InPlace& plan, const SQLRSBlock& block, int32_t from, int32_t* rows) {
    const int32_t n = block.rows;
    if (plan.other < 0) {
        const SQLValueStore* k = plan.store;
        if (k->GetType() != ZSQL_INTEGER || k->IsNull()) return -1;
        if (!block.bigEndian)
            return SelectAgainst(block.values[plan.column] + block.first, plan.op, plan.negate, k->GetInteger(), from, n,
                                 rows);
    }
    int32_t m = 0;
    for (int32_t j = from; j < n; j++) {
        const int32_t x = block.Value(plan.column, j);
        const int32_t y = plan.other >= 0 ? block.Value(plan.other, j) : plan.store->GetInteger();
        rows[m] = j;
        m += SQLIntegersHold(plan.op, x, y) != plan.negate ? 1 : 0;
    }
    return m;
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
