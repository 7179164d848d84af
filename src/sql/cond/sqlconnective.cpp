// AND, OR and NOT, and the cost ordering of condition lists.
#include "sql/cond/sqlconnective.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "sql/common/sqllogger.h"

// A null list is accepted and ignored. CloneOperands also uses this as the deleter of its
// unfinished copy, so the list may hold only some of the operands.
void DeleteSearchCondList(pSQLRSSCSearchCondList* list) {
    if (!list) return;
    for (int more = list->First(); more; more = list->Next()) delete *list->Current();
    delete list;
}

SQLRSSCConnective::~SQLRSSCConnective() { DeleteSearchCondList(operands); }

// The list keeps its own cursor (First, Next, Current), here and in the other walks of this class.
// A call made on an operand must therefore not start a walk of this same list.
void SQLRSSCConnective::AttachContext(SQLPrepareContext& context) {
    for (int more = operands->First(); more; more = operands->Next()) (*operands->Current())->AttachContext(context);
}

void SQLRSSCConnective::Reset() {
    for (int more = operands->First(); more; more = operands->Next()) (*operands->Current())->Reset();
}

// Each operand counts less than the one before it, since the short cut may keep it from being
// evaluated. The estimate thus depends on the order of the list.
void SQLRSSCConnective::EstimateCost(double& a, double& b) {
    a = b = 0;
    double w = 0;
    for (int more = operands->First(); more; more = operands->Next()) {
        double x = 0, y = 0;
        (*operands->Current())->EstimateCost(x, y);
        // The weights run 1, 0.5, 0.25, 0.0625: four operands with x = 8 give a = 8 + 4 + 2 + 0.5
        // = 14.5.
        w = w == 0 ? 1.0 : w == 1.0 ? 0.5 : w * w;
        a += x * w;
        b += y * w;
    }
}

void SQLRSSCConnective::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    for (int more = operands->First(); more; more = operands->Next())
        (*operands->Current())->CollectColumnRefs(level, mode, refs);
}

SQLRSSCSearchCond* SQLRSSCConnective::OptimizeSubqueries() {
    // An operand may answer with another node, so the result takes its place in the list.
    for (int more = operands->First(); more; more = operands->Next())
        operands->SetCurrent((*operands->Current())->OptimizeSubqueries());
    // Sorting comes last so that the costs are those of the replaced operands. It changes the
    // order in which Evaluate meets them.
    SortSearchCondsByCost(operands);
    return this;
}

SQLRSSCSearchCond* SQLRSSCConnective::Substitute(int32_t level, List<int>& columns,
                                                 List<SQLParameter*>& parameters) {
    for (int more = operands->First(); more; more = operands->Next())
        operands->SetCurrent((*operands->Current())->Substitute(level, columns, parameters));
    return this;
}

void SQLRSSCConnective::AcceptOperands(SQLVisitor& visitor) {
    for (int more = operands->First(); more; more = operands->Next()) (*operands->Current())->Accept(visitor);
}

pSQLRSSCSearchCondList* SQLRSSCConnective::CloneOperands(SQLCloneMap* map) {
    // If a later Clone or Append throws, the copies already in the list are deleted with it.
    std::unique_ptr<pSQLRSSCSearchCondList, void (*)(pSQLRSSCSearchCondList*)> copy(new pSQLRSSCSearchCondList(),
                                                                                    DeleteSearchCondList);
    for (int more = operands->First(); more; more = operands->Next()) {
        std::unique_ptr<SQLRSSCSearchCond> c((*operands->Current())->Clone(map));
        // The copy stays owned by c until Append has returned; releasing it earlier would leak it
        // if Append threw.
        copy->Append(c.get());
        c.release();
    }
    return copy.release();
}

void SQLRSSCConnective::PrintAs(const char* name) {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    // The name brings its own opening parenthesis, as in "And(", so only the closing one is added
    // below.
    log << String(name) << NewLine << Indent;
    for (int more = operands->First(); more; more = operands->Next()) (*operands->Current())->Print();
    log << Unindent << String(")") << NewLine;
}

TruthValue SQLRSSCConnective::FoldPossible(int32_t level, List<Interval<int>>& ranges,
                                           TruthValue (*fold)(TruthValue, TruthValue)) {
    TruthValue set = 0;
    bool first = true;
    for (int more = operands->First(); more; more = operands->Next()) {
        TruthValue s = (*operands->Current())->PossibleTruthValues(level, ranges);
        // The first operand's set is taken as it is; the initial 0 only fills the variable and is
        // never folded in.
        set = first ? s : fold(set, s);
        first = false;
    }
    return set;
}

// --- And ---

SQLRSSCAnd::SQLRSSCAnd(SQLRSSCSearchCond* c1, SQLRSSCSearchCond* c2) : SQLRSSCConnective(nullptr) {
    operands = new pSQLRSSCSearchCondList();
    // Either call may delete the node it is made on, so c1 and c2 must not be used afterwards.
    // With c1 = (A AND B) and c2 = C the list becomes C, A, B.
    c2->CollectConjuncts(*operands);
    c1->CollectConjuncts(*operands);
}

TruthValue SQLRSSCAnd::Evaluate() {
    TruthValue r = TV_TRUE;
    for (int more = operands->First(); more; more = operands->Next()) {
        r = TruthAnd(r, (*operands->Current())->Evaluate());
        // Only FALSE settles the result. After UNKNOWN the walk goes on, because a later FALSE
        // still makes the whole FALSE. SQLCondProgram::Run follows the same rule and has to stay
        // in step.
        if (r == TV_FALSE) return TV_FALSE;
    }
    return r;
}

void SQLRSSCAnd::Accept(SQLVisitor& visitor) {
    AcceptOperands(visitor);
    visitor.Visit(this);
}

// A nested And gives its own conjuncts: a conjunct that reads one side of
// a join goes to that side, not with its neighbours to the other.
void SQLRSSCAnd::CollectConjuncts(pSQLRSSCSearchCondList& conjuncts) {
    for (int more = operands->First(); more; more = operands->Next()) {
        SQLRSSCSearchCond* c = *operands->Current();
        // The condition leaves this list before it is handed on; otherwise the destructor would
        // delete it together with this node.
        operands->RemoveCurrent();
        c->CollectConjuncts(conjuncts);
    }
    // The node must come from new, and the caller's pointer to it is dead after this call.
    delete this;
}

bool SQLRSSCAnd::IsSimpleJoinCondition(int n) {
    for (int more = operands->First(); more; more = operands->Next())
        if (!(*operands->Current())->IsSimpleJoinCondition(n)) return false;
    return true;
}

// --- Or ---

SQLRSSCOr::SQLRSSCOr(SQLRSSCSearchCond* c1, SQLRSSCSearchCond* c2) : SQLRSSCConnective(nullptr) {
    operands = new pSQLRSSCSearchCondList();
    operands->Append(c1);
    operands->Append(c2);
}

TruthValue SQLRSSCOr::Evaluate() {
    TruthValue r = TV_FALSE;
    for (int more = operands->First(); more; more = operands->Next()) {
        r = TruthOr(r, (*operands->Current())->Evaluate());
        // UNKNOWN does not stop the walk, as a later TRUE still decides.
        if (r == TV_TRUE) return TV_TRUE;
    }
    return r;
}

void SQLRSSCOr::Accept(SQLVisitor& visitor) {
    AcceptOperands(visitor);
    visitor.Visit(this);
}

// --- Not ---

void SQLRSSCNot::EstimateCost(double& a, double& b) {
    operand->EstimateCost(a, b);
    // Only the second figure grows, and the sort uses it to break ties: an operand at (10, 3)
    // makes its Not (10, 4), placed after it.
    b += 1.0;
}

void SQLRSSCNot::Accept(SQLVisitor& visitor) {
    operand->Accept(visitor);
    visitor.Visit(this);
}

SQLRSSCSearchCond* SQLRSSCNot::OptimizeSubqueries() {
    operand = operand->OptimizeSubqueries();
    return this;
}

SQLRSSCSearchCond* SQLRSSCNot::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    operand = operand->Substitute(level, columns, parameters);
    return this;
}

void SQLRSSCNot::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("Not(") << NewLine << Indent;
    operand->Print();
    log << Unindent << String(")") << NewLine;
}

// --- cost order ---

void SortSearchCondsByCost(pSQLRSSCSearchCondList* list) {
    struct Costed {
        double first, second;
        SQLRSSCSearchCond* condition;
    };
    // Costs are taken once per condition before sorting, as an estimate may walk a whole subtree
    // and the comparison runs many times.
    std::vector<Costed> v;
    v.reserve(static_cast<size_t>(list->Count()));
    for (int more = list->First(); more; more = list->Next()) {
        Costed c{0, 0, *list->Current()};
        c.condition->EstimateCost(c.first, c.second);
        v.push_back(c);
    }
    // Costs (5, 9), (5, 2), (3, 7) end up as (3, 7), (5, 2), (5, 9).
    std::sort(v.begin(), v.end(), [](const Costed& a, const Costed& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    size_t i = 0;
    // The same pointers go back into the same number of entries, each once, so the list still owns
    // every condition exactly once.
    for (int more = list->First(); more; more = list->Next()) list->SetCurrent(v[i++].condition);
}
