// The flat steps of a bound condition and their evaluation.
#include "sql/cond/sqlcondprogram.h"

#include <cassert>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sql/cond/sqlconnective.h"
#include "sql/exectree/sqlrsblock.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprprogram.h"

namespace {

// The expression to evaluate before its store is read; NULL when its
// Evaluate does nothing.
SQLRSSCValueExpr* Active(SQLRSSCValueExpr* e) { return SQLExprProgramPassive(e) ? nullptr : e; }

#if defined(__SSE2__)
// For each mask of four lanes that pass (bit i: lane i), the passing lanes
// in order, and their number.
struct PassingLanes {
    alignas(16) int32_t lanes[16][4];
    int32_t count[16];
    constexpr PassingLanes() : lanes(), count() {
        for (int m = 0; m < 16; m++)
            for (int i = 0; i < 4; i++)
                if (m & (1 << i)) lanes[m][count[m]++] = i;
    }
};
constexpr PassingLanes kPassing;

// The lanes of x op y that hold, as a mask (bit i: lane i).
template <int op>
int Holding(__m128i x, __m128i y) {
    switch (op) {
    case EQUAL: return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)));
    case LESS_THAN: return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(y, x)));
    case GREATER_THAN: return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(x, y)));
    case LESS_THAN_OR_EQUAL: return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(x, y))) ^ 0xF;
    default: return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(y, x))) ^ 0xF;
    }
}
#endif

// The j from from to n - 1 with x[j] op y[j] (y null: x[j] op k), negated
// for NOT_EQUAL, into rows without a branch on the rows: their number.
// Four rows at a time where the machine compares four at once: each group
// writes four places, of which those that pass stay (rows has room for
// n - from).
template <int op>
int32_t SelectOf(const int32_t* x, const int32_t* y, int32_t k, bool negate, int32_t from, int32_t n, int32_t* rows) {
    size_t m = 0;
    int32_t j = from;
#if defined(__SSE2__)
    const unsigned flip = negate ? 0xF : 0;
    const __m128i kk = _mm_set1_epi32(k), four = _mm_set1_epi32(4);
    __m128i at = _mm_set1_epi32(j);  // j in every lane
    for (; j + 4 <= n; j += 4, at = _mm_add_epi32(at, four)) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j));
        const __m128i b = y ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + j)) : kk;
        const unsigned mask = static_cast<unsigned>(Holding<op>(a, b)) ^ flip;
        const __m128i places = _mm_load_si128(reinterpret_cast<const __m128i*>(kPassing.lanes[mask]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + m), _mm_add_epi32(places, at));
        m += static_cast<size_t>(kPassing.count[mask]);
    }
#endif
    for (; j < n; j++) {
        rows[m] = j;
        m += SQLIntegersHold(op, x[j], y ? y[j] : k) != negate ? 1 : 0;
    }
    return static_cast<int32_t>(m);
}

// SelectOf by the operator (NOT_EQUAL as the negated EQUAL).
int32_t SelectLanes(const int32_t* x, const int32_t* y, int32_t k, int op, bool negate, int32_t from, int32_t n,
                    int32_t* rows) {
    switch (op) {
    case EQUAL: return SelectOf<EQUAL>(x, y, k, negate, from, n, rows);
    case LESS_THAN: return SelectOf<LESS_THAN>(x, y, k, negate, from, n, rows);
    case GREATER_THAN: return SelectOf<GREATER_THAN>(x, y, k, negate, from, n, rows);
    case LESS_THAN_OR_EQUAL: return SelectOf<LESS_THAN_OR_EQUAL>(x, y, k, negate, from, n, rows);
    default: return SelectOf<GREATER_THAN_OR_EQUAL>(x, y, k, negate, from, n, rows);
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

void SQLCondProgram::Build(const std::vector<SQLRSSCSearchCond*>& conjuncts) {
    steps.clear();
    if (conjuncts.size() == 1) return Add(conjuncts[0]);
    if (conjuncts.empty()) return;
    steps.push_back(Step{AND, false, 0, false, false, 0, nullptr, nullptr, nullptr, nullptr, nullptr});
    for (SQLRSSCSearchCond* c : conjuncts) Add(c);
    steps[0].end = static_cast<uint32_t>(steps.size());
}

void SQLCondProgram::Add(SQLRSSCSearchCond* c) {
    size_t at = steps.size();
    Step s{CALL, false, 0, false, false, 0, c, nullptr, nullptr, nullptr, nullptr};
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
            s.leftSteady = dynamic_cast<SQLRSSCConstant*>(l.exprs[0]) != nullptr;
            s.rightSteady = dynamic_cast<SQLRSSCConstant*>(r.exprs[0]) != nullptr;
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
        plan = {lc, rc, rc < 0 ? s.right : nullptr, s.op, s.negate, rc < 0 && s.rightSteady};
    } else {  // the store on the left: the operator mirrored
        plan = {rc, -1, s.left, static_cast<int8_t>(Mirrored(s.op)), s.negate, s.leftSteady};
    }
    return true;
}

int32_t SQLCondProgram::Select(const InPlace& plan, const SQLRSBlock& block, int32_t from, int32_t* rows) {
    const int32_t n = block.rows;
    if (plan.other < 0) {
        const SQLValueStore* k = plan.store;
        if (k->GetType() != ZSQL_INTEGER || k->IsNull()) return -1;
    }
    if (!block.bigEndian) {
        const int32_t* x = block.values[plan.column] + block.first;
        const int32_t* y = plan.other >= 0 ? block.values[plan.other] + block.first : nullptr;
        return SelectLanes(x, y, y ? 0 : plan.store->GetInteger(), plan.op, plan.negate, from, n, rows);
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
