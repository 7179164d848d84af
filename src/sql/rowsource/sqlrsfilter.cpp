// SQLRSFilter: evaluation per row and the filter's rewrites.
#include "sql/rowsource/sqlrsfilter.h"

#include <cassert>
#include <new>
#include <vector>

#include "sql/common/sqllogger.h"
#include "sql/cond/sqlconnective.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/exectree/sqlrsfetch.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/optimize/sqlcolumnrefs.h"
#include "sql/rowsource/sqlrsjoin.h"

SQLRSFilter::SQLRSFilter(SQLRowSourcePtr child, SQLSearchCondPtr condition)
    : SQLRSUnary(std::move(child)), condition(std::move(condition)) {}

SQLRSFilter::~SQLRSFilter() {
    condition.reset();
    child.reset();
}

void SQLRSFilter::CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    child->CollectOuterColumnRefs(level, mode, refs);
    condition->CollectColumnRefs(level, mode, refs);
}

bool SQLRSFilter::RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) {
    if (!(condition->PossibleTruthValues(level, ranges) & TV_TRUE)) return true;
    return child->RejectsAllOnNullifiedCols(level, ranges);
}

void SQLRSFilter::ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    child->ReplaceOuterColumnRefs(level, columns, parameters);
    SQLRSSCSearchCond* c = condition.release();
    condition.reset(c->Substitute(level, columns, parameters));
}

// The conjuncts that read only an enclosing row and raise no error stay
// here: decided once per run before the child runs, they cost nothing per
// row, and a part below that reads no enclosing row keeps its rows.
SQLRowSourcePtr SQLRSFilter::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) {
    Own(self);
    SQLSearchCondPtr held = TakeEnclosingConjuncts();
    if (held) {
        if (condition) {
            SQLRowSourcePtr r = PushDownFilters(std::move(self), hints, filters);
            SQLRSFilter* f = r.get() == this ? this : nullptr;
            if (!f) {  // the rest went below: the held part stands over what remains
                return SQLRowSourcePtr(new SQLRSFilter(std::move(r), std::move(held)));
            }
            SQLRSSCSearchCond* k = condition.release();
            condition.reset(new SQLRSSCAnd(k, held.release()));
            return r;
        }
        condition = std::move(held);
        SQLRowSource* c = child.get();
        child = c->PushDownFilters(std::move(child), hints, filters);
        return self;
    }
    pSQLRSSCSearchCondList own;
    pSQLRSSCSearchCondList* list = filters ? filters : &own;
    list->Prepend(condition.get());
    try {
        SQLRowSource* c = child.get();
        child = c->PushDownFilters(std::move(child), hints, list);
    } catch (...) {
        list->First();
        list->RemoveCurrent();
        throw;
    }
    list->First();
    list->RemoveCurrent();
    list->First();  // the removed node is freed
    if (HandConditionToChild()) return RemoveSelf(std::move(self));
    return self;
}

bool SQLRSFilter::HandConditionToChild() {
    SQLSearchCondPtr rest;
    SQLRowSource* c = child.get();
    child = c->PushFilter(std::move(child), std::move(condition), rest);
    condition = std::move(rest);
    return condition == nullptr;
}

void SQLRSFilter::OptimizeNode() {
    child->OptimizeNode();
    SQLRSSCSearchCond* c = condition.release();
    condition.reset(c->OptimizeSubqueries());
}

SQLRowSourcePtr SQLRSFilter::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr given, SQLSearchCondPtr& rest) {
    Own(self);
    SQLSearchCondPtr back;
    SQLRowSource* c = child.get();
    child = c->PushFilter(std::move(child), std::move(given), back);
    rest.reset();
    if (back) {
        SQLRSSCSearchCond* b = back.release();
        SQLRSSCSearchCond* own = condition.release();
        condition.reset(new SQLRSSCAnd(b, own));  // on a failure the condition stays cleared
    }
    return self;
}

SQLRowSourcePtr SQLRSFilter::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& out) {
    out = std::move(condition);
    return RemoveSelf(std::move(self));
}

SQLRowSourcePtr SQLRSFilter::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& out) {
    columns = nullptr;
    out.reset();
    return self;
}

SQLRowSourcePtr SQLRSFilter::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    Own(self);
    List<SQLRSSCColumnRef*> refs;
    condition->CollectColumnRefs(0, 1, refs);
    int32_t n = child->GetNumCols();
    std::vector<char> projected(static_cast<size_t>(n), 0), read(static_cast<size_t>(n), 0);
    for (int more = list.First(); more; more = list.Next()) {
        SQLRSSCValueExpr* e = list.Current()->Get();
        if (!e->IsColumnRef()) continue;
        SQLRSSCColumnRef* r = static_cast<SQLRSSCColumnRef*>(e);
        if (r->GetOuterLevel() == 0 && r->GetColumnIndex() >= 0 && r->GetColumnIndex() < n)
            projected[static_cast<size_t>(r->GetColumnIndex())] = 1;
    }
    for (int more = refs.First(); more; more = refs.Next()) {
        int32_t i = (*refs.Current())->GetColumnIndex();
        if (i >= 0 && i < n) read[static_cast<size_t>(i)] = 1;
    }
    for (int32_t i = 0; i < n; i++) {
        if (!read[static_cast<size_t>(i)] || projected[static_cast<size_t>(i)]) continue;
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*child->GetColumnDescriptor(i), i, 0)));
        distinct = 0;
    }
    SQLRowSource* c = child.get();
    child = c->PushProject(std::move(child), list, distinct);
    std::vector<int32_t> position(static_cast<size_t>(n), -1);
    int32_t j = 0;
    for (int more = list.First(); more; more = list.Next(), j++) {
        SQLRSSCValueExpr* e = list.Current()->Get();
        if (!e->IsColumnRef()) continue;
        int32_t col = static_cast<SQLRSSCColumnRef*>(e)->GetColumnIndex();
        if (col >= 0 && col < n) position[static_cast<size_t>(col)] = j;
    }
    for (int more = refs.First(); more; more = refs.Next()) {
        SQLRSSCColumnRef* r = *refs.Current();
        int32_t col = r->GetColumnIndex();
        if (col >= 0 && col < n) r->SetColumnIndex(position[static_cast<size_t>(col)]);
    }
    return self;
}

SQLRowSourcePtr SQLRSFilter::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                         pSQLRSSCSearchCondList* conditions, int& combined) {
    Own(self);
    pSQLRSSCSearchCondList own;
    pSQLRSSCSearchCondList* list = conditions ? conditions : &own;
    list->Prepend(condition.get());
    SQLRowSource* c = child.get();
    try {
        child = c->CombineJoin(std::move(child), instance, tables, list, combined);
    } catch (...) {
        list->First();
        list->RemoveCurrent();
        throw;
    }
    list->First();
    list->RemoveCurrent();
    list->First();
    return self;
}

SQLRowSourcePtr SQLRSFilter::CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other,
                                        SQLRSSCSearchCond* joinCondition, int& created) {
    Own(self);
    if (!HandConditionToChild()) {
        created = 0;
        return self;
    }
    SQLRowSourcePtr c = RemoveSelf(std::move(self));
    SQLRowSource* r = c.get();
    return r->CreateJoin(std::move(c), joinType, other, joinCondition, created);
}

// The filtered side is the caller's node: a refused merge must leave it
// standing, so the child merges first and the condition follows it into the
// merged fetch (the side's columns come first there). On the null-supplying
// side of a RIGHT join the condition would decide the partners: no merge.
SQLRowSourcePtr SQLRSFilter::CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                                 SQLRSSCSearchCond* joinCondition, int& created) {
    Own(self);
    created = 0;
    if (joinType == SQL_RIGHT_OUTER_JOIN) return self;
    SQLRowSource* c = child.get();
    child = c->CreateLeftOuterJoin(std::move(child), joinType, other, joinCondition, created);
    if (created && HandConditionToChild()) return RemoveSelf(std::move(self));
    return self;
}

SQLRowSourcePtr SQLRSFilter::CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* joinCondition) {
    Own(self);
    // A part the child hands back still decides which child rows count as
    // partners: it joins the join condition (the fetch takes both).
    if (!HandConditionToChild()) {
        SQLRSSCSearchCond* back = condition.release();
        joinCondition = joinCondition ? new SQLRSSCAnd(joinCondition, back) : back;
    }
    SQLRowSourcePtr c = RemoveSelf(std::move(self));
    SQLRowSource* r = c.get();
    return r->CreateConstLeftOuterJoin(std::move(c), joinCondition);
}

SQLRowSourcePtr SQLRSFilter::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr c = child->Clone(map);
    SQLSearchCondPtr k(condition->Clone(map));
    return SQLRowSourcePtr(new SQLRSFilter(std::move(c), std::move(k)));
}

namespace {

// What a condition reads: the filter's child row (a column reference of
// its level, or a fetch leaf of a subquery that reads an outer row, which
// may be that row), or an enclosing row or a parameter, which stay the same
// for a run of the filter.
class SQLReadsVisitor : public SQLVisitor {
public:
    bool row = false, run = false, enclosing = false;
    using SQLVisitor::Visit;
    void Visit(SQLRSSCColumnRef* ref) override {
        if (ref->GetOuterLevel() + Depth() == 0) row = true;
        if (ref->GetOuterLevel() + Depth() < 0) run = enclosing = true;
    }
    void Visit(SQLRSSCParameterRef*) override { run = true; }
    void Visit(SQLRSFetch* fetch) override {
        if (fetch->IsVariable(Depth())) row = true;
    }
    void Visit(SQLRSCloner* cloner) override {
        cloner->Template()->Accept(*this);
        Pop();
    }
};

// Whether c reads no row of the child but an enclosing row or a parameter.
bool OfRun(SQLRSSCSearchCond* c) {
    SQLReadsVisitor v;
    c->Accept(v);
    return v.run && !v.row;
}

// Whether c reads no row of the child but an enclosing row.
bool OfEnclosingRow(SQLRSSCSearchCond* c) {
    SQLReadsVisitor v;
    c->Accept(v);
    return v.enclosing && !v.row;
}

// Whether a condition can raise no error: comparisons, IS NULL, IN lists,
// BETWEEN, CASE and the connectives over columns, parameters and
// constants (their types checked when the tree was read).
class SQLCannotFailVisitor : public SQLVisitor {
public:
    bool result = true;
    using SQLVisitor::Visit;
    void VisitRowSource(SQLRowSource*) override { result = false; }
    void Visit(SQLRSSCLike*) override { result = false; }
    void Visit(SQLRSSCExists*) override { result = false; }
    void Visit(SQLRSSCInSubquery*) override { result = false; }
    void Visit(SQLRSSCAdd*) override { result = false; }
    void Visit(SQLRSSCSubtract*) override { result = false; }
    void Visit(SQLRSSCMultiply*) override { result = false; }
    void Visit(SQLRSSCDivide*) override { result = false; }
    void Visit(SQLRSSCModulo*) override { result = false; }
    void Visit(SQLRSSCConcatenate*) override { result = false; }
    void Visit(SQLRSSCIndexing*) override { result = false; }
    void Visit(SQLRSSCFunction*) override { result = false; }
    void Visit(SQLRSSCCast*) override { result = false; }
    void Visit(SQLRSSCExtract*) override { result = false; }
    void Visit(SQLRSSCFold*) override { result = false; }
    void Visit(SQLRSSCSubstr*) override { result = false; }
    void Visit(SQLRSSCTrim*) override { result = false; }
    void Visit(SQLRSSCReinterpretCast*) override { result = false; }
    void Visit(SQLRSSCScalarSubquery*) override { result = false; }
    void Visit(SQLRSSCTextContent*) override { result = false; }
    void Visit(SQLRSSCPTFunc*) override { result = false; }
    void Visit(SQLRSSCMLOneLang*) override { result = false; }
    void Visit(SQLRSSCMLLangOf*) override { result = false; }
    void Visit(SQLRSSCMLCheckInLang*) override { result = false; }
};

bool CannotFail(SQLRSSCSearchCond* c) {
    SQLCannotFailVisitor v;
    c->Accept(v);
    return v.result;
}

// The conjuncts of c (of nested ANDs too) in their order.
void Conjuncts(SQLRSSCSearchCond* c, std::vector<SQLRSSCSearchCond*>& out) {
    if (auto* a = dynamic_cast<SQLRSSCAnd*>(c)) {
        pSQLRSSCSearchCondList* operands = a->Operands();
        for (int more = operands->First(); more; more = operands->Next()) Conjuncts(*operands->Current(), out);
        return;
    }
    out.push_back(c);
}

// The conjuncts that read no row of the child but an enclosing row or a
// parameter into ofRun, the others into ofRow, when deciding ofRun once per
// run gives the rows and errors that the AND in its order gives row by row:
// the conjuncts behind the leading ones of the run raise no error (a run
// that ends early skips them, and a conjunct decided early is not left for
// a later row to reach). Else ofRun stays empty.
void SplitConjuncts(SQLRSSCSearchCond* c, std::vector<SQLRSSCSearchCond*>& ofRow,
                    std::vector<SQLRSSCSearchCond*>& ofRun) {
    std::vector<SQLRSSCSearchCond*> all;
    Conjuncts(c, all);
    size_t lead = 0;
    while (lead < all.size() && OfRun(all[lead])) lead++;
    bool any = lead > 0;
    for (size_t i = lead; i < all.size(); i++) {
        if (!CannotFail(all[i])) return;
        if (OfRun(all[i])) any = true;
    }
    if (!any) return;
    for (SQLRSSCSearchCond* k : all) (OfRun(k) ? ofRun : ofRow).push_back(k);
}

}  // namespace

SQLSearchCondPtr SQLRSFilter::TakeEnclosingConjuncts() {
    std::vector<SQLRSSCSearchCond*> all;
    Conjuncts(condition.get(), all);
    bool any = false;
    for (SQLRSSCSearchCond* c : all) any = any || (OfEnclosingRow(c) && CannotFail(c));
    if (!any) return nullptr;
    pSQLRSSCSearchCondList conjuncts, held, rest;
    condition.release()->CollectConjuncts(conjuncts);
    for (int more = conjuncts.First(); more; more = conjuncts.Next()) {
        SQLRSSCSearchCond* c = *conjuncts.Current();
        ((OfEnclosingRow(c) && CannotFail(c)) ? held : rest).Append(c);
    }
    condition.reset(SQLConjunction(rest));
    return SQLSearchCondPtr(SQLConjunction(held));
}

// A conjunct that reads no column of the child but an enclosing row or a
// parameter holds or fails for a whole run (a correlated subquery's, or the
// inner side's of a join per outer row): where that gives the same rows and
// errors, it goes into the run's program, the others into the row's.
int SQLRSFilter::DoPrepare(SQLPrepareContext& context) {
    child->Prepare(context);
    program.Clear();
    perRun.Clear();
    SQLChildLevel level(context, child.get());
    condition->AttachContext(context);
    std::vector<SQLRSSCSearchCond*> ofRow, ofRun;
    SplitConjuncts(condition.get(), ofRow, ofRun);
    runFirst = false;
    if (ofRun.empty()) {
        program.Build(condition.get());
    } else {
        program.Build(ofRow);
        perRun.Build(ofRun);
        runFirst = true;
        for (SQLRSSCSearchCond* c : ofRun) runFirst = runFirst && CannotFail(c);
    }
    return 0;
}

// The run's conjuncts that raise no error are decided before the child
// runs: unless they hold, the child is not executed in this run.
void SQLRSFilter::DoExec() {
    childRows.Drop();
    Unselect();
    runPending = !perRun.Empty();
    runFails = false;
    skipped = false;
    if (runPending && runFirst) {
        runPending = false;
        if (perRun.Evaluate() != TV_TRUE) {
            runFails = skipped = true;
            return;
        }
    }
    child->Exec();
}

// The run's conjuncts are evaluated at its first row (a run without rows
// evaluates nothing, as before): unless they hold, the run has no rows and
// the child is read no further.
int SQLRSFilter::FetchFirstOfRun() {
    if (runFails || !childRows.Next(*child)) return 0;
    runPending = false;
    if (perRun.Evaluate() != TV_TRUE) {
        runFails = true;
        return 0;
    }
    if (program.Empty() || program.Evaluate() == TV_TRUE) return 1;
    SQLLogger* log = SQLLogger::Instance();
    if (log->Traces(SQL_TRACE_EXEC)) *log << String("Row rejected") << NewLine;
    return -1;
}

// A planned block's next row that passes (only those are loaded into the
// child's stores); any other row out of line. Without traces: those go
// through DoFetchTraced.
int SQLRSFilter::DoFetch() {
    if (selectedAt < selectedCount && SelectedAgainstNow()) return TakeSelected();
    return FetchRow();
}

// With traces every rejected row is written: the rows one by one.
int SQLRSFilter::DoFetchTraced() { return FetchRow(); }

int SQLRSFilter::FetchRow() {
    if (runPending || runFails) {
        const int first = FetchFirstOfRun();
        if (first >= 0) return first;
    }
    if (program.Empty()) return childRows.Next(*child) ? 1 : 0;
    SQLLogger* log = SQLLogger::Instance();
    for (;;) {
        int32_t from = 0;
        const SQLRSBlock* b = nullptr;
        if (childRows.Serial() != rowByRow && !log->Traces(SQL_TRACE_EXEC)) b = childRows.Pending(*child, from);
        if (b && childRows.Serial() != planned && program.PlanInPlace(*b, plan)) {
            planned = childRows.Serial();
            guard = plan.steady ? nullptr : plan.store;
            lanes.Clear();
            lanes.AddColumns(*b);
        }
        if (b && childRows.Serial() == planned) {
            if (selected.size() < static_cast<size_t>(b->rows)) selected.resize(static_cast<size_t>(b->rows));
            selectedCount = SQLCondProgram::Select(plan, *b, from, selected.data());
            selectedAt = 0;
            if (guard) against = guard->GetInteger();
            if (selectedCount > 0) return TakeSelected();
            if (selectedCount == 0) {
                childRows.Pass(b->rows - from);  // none of them passes
                continue;
            }
        }
        Unselect();
        if (b) rowByRow = childRows.Serial();  // this block's rows go one by one
        if (!childRows.Next(*child)) return 0;
        if (program.Evaluate() == TV_TRUE) return 1;
        if (log->Traces(SQL_TRACE_EXEC)) *log << String("Row rejected") << NewLine;
    }
}

int SQLRSFilter::DoBreak() {
    childRows.Drop();
    Unselect();
    int r = skipped ? 0 : child->Break();
    skipped = false;
    condition->Reset();
    return r;
}

void SQLRSFilter::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSFilter(") << NewLine << Indent << String("Filter: ");
    condition->Print();
    log << String("Child: ");
    child->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSFilter::AcceptChildren(SQLVisitor& visitor) {
    AcceptChild(visitor);
    condition->Accept(visitor);
    visitor.Visit(this);
    StandForChild(visitor);
}
