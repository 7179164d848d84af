// Comparison, BETWEEN, IN (value list) and IS NULL.
#include "sql/cond/sqlpredicate.h"

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/expr/sqlexprleaf.h"

// Rejects negative operators as well as those past GREATER_THAN_OR_EQUAL before the stores are
// touched.
TruthValue CompareValues(const SQLValueStore* left, int compOper, const SQLValueStore* right) {
    if (compOper < 0 || compOper > GREATER_THAN_OR_EQUAL)
        sql_internal_error(__FILE__, __LINE__, "Unexpected compOper %d", compOper);
    return left->Compare(*right, compOper);
}

namespace {

SQLLogger& Log() { return *SQLLogger::Instance(); }

// Lists of equal, non-zero lengths; otherwise the lists are deleted and the
// tree is refused.
void CheckRowValues(pSQLRSSCValueExprList* a, pSQLRSSCValueExprList* b, pSQLRSSCValueExprList* c) {
    int32_t n = a->Count();
    if (n > 0 && b->Count() == n && (!c || c->Count() == n)) return;
    // The constructors call this, and a constructor that throws never runs its destructor, so the
    // lists they took over must be deleted here. c is null for a comparison.
    DeleteExprList(a);
    DeleteExprList(b);
    DeleteExprList(c);
    throw SQLExInvalidExecTree(String("row values of different lengths"));
}

// Evaluates and compares pair i of a and b; two integers in line.
inline TruthValue Pair(SQLExprListStores& a, SQLExprListStores& b, int32_t i, int op) {
    // Evaluate fills the stores that the comparison reads, so both sides must be evaluated first.
    a.Evaluate(i);
    b.Evaluate(i);
    return SQLCompareStores(a.stores[i], op, b.stores[i]);
}

// The lexicographic walk of an ordering operator: the first pair that is
// not equal decides; all equal gives allEqual.
TruthValue Ordering(SQLExprListStores& a, SQLExprListStores& b, int op, TruthValue allEqual) {
    for (int32_t i = 0; i < a.count; i++) {
        a.Evaluate(i);
        b.Evaluate(i);
        // Only TV_TRUE moves on. A pair with a NULL is not known to be equal, so the walk stops
        // there and that pair gives the answer.
        if (CompareValues(a.stores[i], EQUAL, b.stores[i]) == TV_TRUE) continue;
        return CompareValues(a.stores[i], op, b.stores[i]);
    }
    return allEqual;
}

// NULL dependence of element i, found by walking the list with its own cursor; a caller must not
// be in the middle of a walk over the same list. An index past the end gives UNKNOWN, which
// promises nothing.
TruthValue Dependence(pSQLRSSCValueExprList* list, int32_t i, int32_t level, List<Interval<int>>& ranges) {
    int32_t k = 0;
    for (int more = list->First(); more; more = list->Next(), k++)
        if (k == i) return (*list->Current())->GetColumnDependence(level, ranges);
    return TV_UNKNOWN;
}

// Null for an empty list. BETWEEN uses the result without a test because CheckRowValues refused
// empty lists.
SQLRSSCValueExpr* FirstOf(pSQLRSSCValueExprList* list) {
    return list->First() ? *list->Current() : nullptr;
}

}  // namespace

// --- Comparison ---

SQLRSSCComparison::SQLRSSCComparison(pSQLRSSCValueExprList* left, pSQLRSSCValueExprList* right, int compOper)
    : left(left), right(right), compOper(compOper) {
    CheckRowValues(left, right, nullptr);
}

SQLRSSCComparison::~SQLRSSCComparison() {
    DeleteExprList(left);
    DeleteExprList(right);
}

// If the right list fails to clone, the left copy has no owner yet and is deleted here. The new
// node then owns both and needs its own AttachContext.
SQLRSSCSearchCond* SQLRSSCComparison::Clone(SQLCloneMap* map) {
    pSQLRSSCValueExprList* l = CloneExprList(left, map);
    pSQLRSSCValueExprList* r;
    try {
        r = CloneExprList(right, map);
    } catch (...) {
        DeleteExprList(l);
        throw;
    }
    return new SQLRSSCComparison(l, r, compOper);
}

// Must run before Evaluate, which works on these store arrays and not on the lists.
void SQLRSSCComparison::AttachContext(SQLPrepareContext& context) {
    leftStores.Attach(left, context);
    rightStores.Attach(right, context);
}

TruthValue SQLRSSCComparison::Evaluate() {
    switch (compOper) {
    case EQUAL:
    case NOT_EQUAL: {
        // Equality is the AND of its pairs. FALSE ends the loop because no later pair can change
        // it; UNKNOWN is only remembered because a later FALSE still wins. (NULL,1) = (5,2) goes
        // UNKNOWN, then FALSE.
        TruthValue answer = TV_TRUE;
        for (int32_t i = 0; i < leftStores.count; i++) {
            TruthValue c = Pair(leftStores, rightStores, i, EQUAL);
            if (c == TV_FALSE) {
                answer = TV_FALSE;
                break;
            }
            if (c == TV_UNKNOWN) answer = TV_UNKNOWN;
        }
        // NOT_EQUAL is the negated equality of the whole row, not a test of each pair: (NULL,1) <>
        // (5,2) is TRUE.
        return compOper == EQUAL ? answer : TruthNot(answer);
    }
    case LESS_THAN:
    case GREATER_THAN:
        // One pair needs no equality test first, and Pair compares two integers in line.
        if (leftStores.count == 1) return Pair(leftStores, rightStores, 0, compOper);
        // Rows equal in every pair are not less or greater, so the strict operators end in FALSE
        // and the inclusive ones below in TRUE.
        return Ordering(leftStores, rightStores, compOper, TV_FALSE);
    case LESS_THAN_OR_EQUAL:
    case GREATER_THAN_OR_EQUAL:
        if (leftStores.count == 1) return Pair(leftStores, rightStores, 0, compOper);
        return Ordering(leftStores, rightStores, compOper, TV_TRUE);
    default:
        sql_internal_error(__FILE__, __LINE__, "Unexpected operator %d", compOper);
    }
}

void SQLRSSCComparison::Reset() {
    ExprListReset(left);
    ExprListReset(right);
}

// Overwrites a and b with the sums of both lists; what the caller had in them is lost.
void SQLRSSCComparison::EstimateCost(double& a, double& b) {
    double la, lb, ra, rb;
    ExprListCost(left, la, lb);
    ExprListCost(right, ra, rb);
    a = la + ra;
    b = lb + rb;
}

// Operands are visited before the node itself, as in the other predicates.
void SQLRSSCComparison::Accept(SQLVisitor& visitor) {
    ExprListAccept(left, visitor);
    ExprListAccept(right, visitor);
    visitor.Visit(this);
}

void SQLRSSCComparison::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    ExprListCollect(left, level, mode, refs);
    ExprListCollect(right, level, mode, refs);
}

// Counts the pairs with a side that is surely NULL. The result is the set of outcomes Evaluate can
// still give, so it may be too wide but must not leave out a possible one.
TruthValue SQLRSSCComparison::PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) {
    int32_t n = left->Count(), nulls = 0;
    bool firstNull = false;
    for (int32_t i = 0; i < n; i++) {
        bool isNull = Dependence(left, i, level, ranges) == TV_TRUE || Dependence(right, i, level, ranges) == TV_TRUE;
        if (isNull) nulls++;
        if (i == 0) firstNull = isNull;
    }
    if (compOper == EQUAL || compOper == NOT_EQUAL) {
        // With every pair NULL no pair can give FALSE, so only UNKNOWN is left. With some NULL,
        // TRUE is out but another pair may still differ: (x,NULL) = (1,2) is FALSE for x = 3 and
        // UNKNOWN for x = 1.
        TruthValue eq = nulls == n ? TV_UNKNOWN : nulls > 0 ? (TV_FALSE | TV_UNKNOWN) : TV_ALL;
        return compOper == EQUAL ? eq : TruthSetNot(eq);
    }
    // Only a NULL in the first pair settles an ordering. A later one may never be reached:
    // (1,NULL) < (2,5) is TRUE on its first pair.
    return firstNull ? TV_UNKNOWN : TV_ALL;
}

SQLRSSCSearchCond* SQLRSSCComparison::OptimizeSubqueries() {
    ExprListOptimize(left);
    ExprListOptimize(right);
    return this;
}

SQLRSSCSearchCond* SQLRSSCComparison::Substitute(int32_t level, List<int>& columns,
                                                 List<SQLParameter*>& parameters) {
    ExprListSubstitute(left, level, columns, parameters);
    ExprListSubstitute(right, level, columns, parameters);
    return this;
}

void SQLRSSCComparison::Print() {
    if (Log().flags == 0) return;
    Log() << String("Comparison") << Indent << NewLine;
    ExprListPrint(left);
    // An operator without a name is logged as "?", since the constructor does not check its range.
    const char* name = CompOperName(compOper);
    Log() << String(name ? name : "?") << NewLine;
    ExprListPrint(right);
    Log() << Unindent;
}

// True when each pair equates a column below n on the left with a column at or above n on the
// right, all at outer level 0. With n = 3, column 2 = column 3 qualifies, but column 3 = column 2
// does not, since the sides are not swapped.
bool SQLRSSCComparison::IsSimpleJoinCondition(int n) {
    if (compOper != EQUAL) return false;
    for (int more = left->First(); more; more = left->Next()) {
        SQLRSSCValueExpr* e = *left->Current();
        if (!e->IsColumnRef()) return false;
        SQLRSSCColumnRef* c = static_cast<SQLRSSCColumnRef*>(e);
        if (c->GetOuterLevel() != 0 || c->GetColumnIndex() >= n) return false;
    }
    for (int more = right->First(); more; more = right->Next()) {
        SQLRSSCValueExpr* e = *right->Current();
        if (!e->IsColumnRef()) return false;
        SQLRSSCColumnRef* c = static_cast<SQLRSSCColumnRef*>(e);
        if (c->GetOuterLevel() != 0 || c->GetColumnIndex() < n) return false;
    }
    return true;
}

// --- Between ---

SQLRSSCBetween::SQLRSSCBetween(pSQLRSSCValueExprList* value, pSQLRSSCValueExprList* low,
                               pSQLRSSCValueExprList* high)
    : value(value), low(low), high(high) {
    CheckRowValues(value, low, high);
}

SQLRSSCBetween::~SQLRSSCBetween() {
    DeleteExprList(value);
    DeleteExprList(low);
    DeleteExprList(high);
}

SQLRSSCSearchCond* SQLRSSCBetween::Clone(SQLCloneMap* map) {
    pSQLRSSCValueExprList* v = CloneExprList(value, map);
    // Starts null so that the handler can run even when cloning low is what failed.
    pSQLRSSCValueExprList* l = nullptr;
    try {
        l = CloneExprList(low, map);
        return new SQLRSSCBetween(v, l, CloneExprList(high, map));
    } catch (...) {
        DeleteExprList(v);
        DeleteExprList(l);
        throw;
    }
}

void SQLRSSCBetween::AttachContext(SQLPrepareContext& context) {
    valueStores.Attach(value, context);
    lowStores.Attach(low, context);
    highStores.Attach(high, context);
}

// Both operators include equality, so a row equal to the bound in every pair satisfies it.
TruthValue SQLRSSCBetween::Bound(SQLExprListStores& bound, int op) {
    if (valueStores.count == 1) return Pair(valueStores, bound, 0, op);
    return Ordering(valueStores, bound, op, TV_TRUE);
}

// The three-valued AND of value >= low and value <= high. A FALSE lower bound returns at once, and
// the high list is then not evaluated.
TruthValue SQLRSSCBetween::Evaluate() {
    TruthValue r1 = Bound(lowStores, GREATER_THAN_OR_EQUAL);
    if (r1 == TV_FALSE) return TV_FALSE;
    TruthValue r2 = Bound(highStores, LESS_THAN_OR_EQUAL);
    if (r1 == TV_TRUE) return r2;
    // Here the lower bound is UNKNOWN, and only a FALSE upper bound can settle the answer: 5
    // BETWEEN NULL AND 3 is FALSE, 5 BETWEEN NULL AND 9 is UNKNOWN.
    return r2 == TV_FALSE ? TV_FALSE : TV_UNKNOWN;
}

void SQLRSSCBetween::Reset() {
    ExprListReset(value);
    ExprListReset(low);
    ExprListReset(high);
}

void SQLRSSCBetween::EstimateCost(double& a, double& b) {
    double x[3], y[3];
    ExprListCost(value, x[0], y[0]);
    ExprListCost(low, x[1], y[1]);
    ExprListCost(high, x[2], y[2]);
    a = x[0] + x[1] + x[2];
    b = y[0] + y[1] + y[2];
}

void SQLRSSCBetween::Accept(SQLVisitor& visitor) {
    ExprListAccept(value, visitor);
    ExprListAccept(low, visitor);
    ExprListAccept(high, visitor);
    visitor.Visit(this);
}

void SQLRSSCBetween::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    ExprListCollect(value, level, mode, refs);
    ExprListCollect(low, level, mode, refs);
    ExprListCollect(high, level, mode, refs);
}

TruthValue SQLRSSCBetween::PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) {
    // Looking at the first elements is enough to find a sure UNKNOWN, because Ordering stops at a
    // first pair with a NULL. NULLs further along are not used and leave the wider set.
    if (FirstOf(value)->GetColumnDependence(level, ranges) == TV_TRUE) return TV_UNKNOWN;
    bool l = FirstOf(low)->GetColumnDependence(level, ranges) == TV_TRUE;
    bool h = FirstOf(high)->GetColumnDependence(level, ranges) == TV_TRUE;
    if (l && h) return TV_UNKNOWN;
    // One bound is UNKNOWN for sure, so TRUE is out, while the other bound can still make the
    // whole FALSE.
    if (l || h) return TV_FALSE | TV_UNKNOWN;
    return TV_ALL;
}

SQLRSSCSearchCond* SQLRSSCBetween::OptimizeSubqueries() {
    ExprListOptimize(value);
    ExprListOptimize(low);
    ExprListOptimize(high);
    return this;
}

SQLRSSCSearchCond* SQLRSSCBetween::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    ExprListSubstitute(value, level, columns, parameters);
    ExprListSubstitute(low, level, columns, parameters);
    ExprListSubstitute(high, level, columns, parameters);
    return this;
}

void SQLRSSCBetween::Print() {
    if (Log().flags == 0) return;
    Log() << String("Between(") << Indent << NewLine;
    ExprListPrint(value);
    Log() << String("BETWEEN") << NewLine;
    ExprListPrint(low);
    Log() << String("AND") << NewLine;
    ExprListPrint(high);
    Log() << Unindent << String(")") << NewLine;
}

// --- InSet ---

SQLRSSCInSet::SQLRSSCInSet(SQLRSSCValueExpr* value, pSQLRSSCValueExprList* set)
    : value(value), set(set), valueStore(nullptr) {}

SQLRSSCInSet::~SQLRSSCInSet() {
    delete value;
    DeleteExprList(set);
}

// The value's copy has no owner while the list is cloned, so it is deleted if that throws.
SQLRSSCSearchCond* SQLRSSCInSet::Clone(SQLCloneMap* map) {
    SQLRSSCValueExpr* v = value->Clone(map);
    try {
        return new SQLRSSCInSet(v, CloneExprList(set, map));
    } catch (...) {
        delete v;
        throw;
    }
}

void SQLRSSCInSet::AttachContext(SQLPrepareContext& context) {
    valueStore = value->GetValueStore(context);
    setStores.Attach(set, context);
}

// The value is evaluated once and then compared with the elements in list order; elements after a
// match are not evaluated. An empty list skips the loop and gives FALSE, even for a NULL value.
TruthValue SQLRSSCInSet::Evaluate() {
    value->Evaluate();
    TruthValue answer = TV_FALSE;
    for (int32_t i = 0; i < setStores.count; i++) {
        setStores.exprs[i]->Evaluate();
        // A NULL element turns FALSE into UNKNOWN, and a later match still wins: 3 IN (1,NULL,3)
        // goes FALSE, UNKNOWN, TRUE, while 4 IN (1,NULL) stays UNKNOWN.
        answer = TruthOr(answer, CompareValues(valueStore, EQUAL, setStores.stores[i]));
        if (answer == TV_TRUE) break;
    }
    return answer;
}

void SQLRSSCInSet::Reset() {
    value->Reset();
    ExprListReset(set);
}

void SQLRSSCInSet::EstimateCost(double& a, double& b) {
    value->EstimateCost(a, b);
    for (int more = set->First(); more; more = set->Next()) {
        // Zeroed for each element, so no element's cost carries over into the next.
        double x = 0, y = 0;
        (*set->Current())->EstimateCost(x, y);
        a += x;
        b += y;
    }
    // Adds one to b per element, counting the whole list although Evaluate may stop early.
    b += set->Count();
}

void SQLRSSCInSet::Accept(SQLVisitor& visitor) {
    value->Accept(visitor);
    ExprListAccept(set, visitor);
    visitor.Visit(this);
}

void SQLRSSCInSet::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    value->CollectColumnRefs(level, mode, refs);
    ExprListCollect(set, level, mode, refs);
}

TruthValue SQLRSSCInSet::PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) {
    // Comes before the NULL test on the value, to agree with Evaluate: NULL IN an empty list is
    // FALSE, not UNKNOWN.
    if (set->Count() == 0) return TV_FALSE;
    TruthValue v = value->GetColumnDependence(level, ranges);
    if (v == TV_TRUE) return TV_UNKNOWN;
    // All three start true and are knocked out by elements. An element that may or may not be NULL
    // clears allNull and allNotNull but leaves noneNull.
    bool allNull = true, noneNull = true, allNotNull = true;
    for (int more = set->First(); more; more = set->Next()) {
        TruthValue e = (*set->Current())->GetColumnDependence(level, ranges);
        if (e != TV_TRUE) allNull = false;
        if (e == TV_TRUE) noneNull = false;
        if (e != TV_FALSE) allNotNull = false;
    }
    if (allNull) return TV_UNKNOWN;
    // UNKNOWN is ruled out only when neither the value nor any element can be NULL. A list that
    // mixes NULLs with other elements falls through to the full set.
    if (noneNull && allNotNull && v != TV_UNKNOWN) return TV_FALSE | TV_TRUE;
    return TV_ALL;
}

SQLRSSCSearchCond* SQLRSSCInSet::OptimizeSubqueries() {
    value->OptimizeSubqueries();
    ExprListOptimize(set);
    return this;
}

SQLRSSCSearchCond* SQLRSSCInSet::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    // The node returned may differ from the old one, so the member must take it; the destructor
    // deletes whatever is stored here.
    value = value->Substitute(level, columns, parameters);
    ExprListSubstitute(set, level, columns, parameters);
    return this;
}

void SQLRSSCInSet::Print() {
    if (Log().flags == 0) return;
    Log() << String("InSet(") << Indent << NewLine << String("expr:");
    value->Print();
    Log() << NewLine << String("set:(") << Indent << NewLine;
    ExprListPrint(set);
    Log() << Unindent << String(")") << NewLine << Unindent << String(")") << NewLine;
}

// --- IsNull ---

TruthValue SQLRSSCIsNull::Evaluate() {
    // The store's NULL state is current only after this call.
    value->Evaluate();
    return valueStore->IsNull() ? TV_TRUE : TV_FALSE;
}

void SQLRSSCIsNull::Accept(SQLVisitor& visitor) {
    value->Accept(visitor);
    visitor.Visit(this);
}

// The NULL dependence is itself the answer when it is certain. Otherwise both outcomes stay
// possible, but never UNKNOWN, since Evaluate does not return it.
TruthValue SQLRSSCIsNull::PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) {
    TruthValue v = value->GetColumnDependence(level, ranges);
    if (v == TV_TRUE) return TV_TRUE;
    if (v == TV_FALSE) return TV_FALSE;
    return TV_FALSE | TV_TRUE;
}

SQLRSSCSearchCond* SQLRSSCIsNull::OptimizeSubqueries() {
    value->OptimizeSubqueries();
    return this;
}

SQLRSSCSearchCond* SQLRSSCIsNull::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    value = value->Substitute(level, columns, parameters);
    return this;
}

void SQLRSSCIsNull::Print() {
    if (Log().flags == 0) return;
    Log() << String("Is Null:") << NewLine << Indent;
    value->Print();
    Log() << NewLine << Unindent;
}
