// SQLRSConstLeftOuterJoin: the rows that satisfy the condition, else one
// row of NULLs; clone, walks and dump.
#include "sql/rowsource/sqlrsconstleftouterjoin.h"

#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlrsrefuse.h"

// Delivers the child's rows that satisfy the condition, or a single row of NULLs when none does.
// Preparation creates this node's own value stores and remembers the child's; fetching copies
// accepted rows from one to the other. loopState carries the progress between calls: 1 after
// execution with no row accepted yet, 2 once one was delivered, 0 when finished or broken off.
// Filters and groupings from above are declined because they must act on the finished result, NULL
// row included.
SQLRSConstLeftOuterJoin::SQLRSConstLeftOuterJoin(SQLRowSourcePtr c, SQLSearchCondPtr k)
    : SQLRSUnary(std::move(c)), condition(std::move(k)) {}

SQLRSConstLeftOuterJoin::~SQLRSConstLeftOuterJoin() {
    condition.reset();
    child.reset();
}

void SQLRSConstLeftOuterJoin::CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    child->CollectOuterColumnRefs(level, mode, refs);
    if (condition) condition->CollectColumnRefs(level, mode, refs);
}

// Covers the same two places as CollectOuterColumnRefs, child and condition, so that a reference
// collected there is also replaced here.
void SQLRSConstLeftOuterJoin::ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& params) {
    child->ReplaceOuterColumnRefs(level, columns, params);
    if (condition) {
        // Released first because Substitute may hand back the same object, and reset would then
        // delete the very object it is given.
        SQLRSSCSearchCond* c = condition.release();
        condition.reset(c->Substitute(level, columns, params));
    }
}

void SQLRSConstLeftOuterJoin::OptimizeNode() {
    child->OptimizeNode();
    if (condition) {
        SQLRSSCSearchCond* c = condition.release();
        condition.reset(c->OptimizeSubqueries());
    }
}

// Suppose the child yields 1 and 2 and the filter above wants 5. Applied above, it leaves no rows;
// applied in the child, it would empty the child and bring up a NULL row instead.
SQLRowSourcePtr SQLRSConstLeftOuterJoin::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr given, SQLSearchCondPtr& rest) {
    // A condition from above must also see the NULL row: it stays above.
    rest = std::move(given);
    return self;
}

// A constant outer join below a join (a peer's tree) has no filter or nullify of its own
// to give up: nothing is pulled.
SQLRowSourcePtr SQLRSConstLeftOuterJoin::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    return SQLRSPullNoFilter(std::move(self), condition);
}

SQLRowSourcePtr SQLRSConstLeftOuterJoin::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    return SQLRSPullNoNullify(std::move(self), columns, condition);
}

SQLRowSourcePtr SQLRSConstLeftOuterJoin::PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*,
                                                   int& accepted) {
    accepted = 0;
    return self;
}

SQLRowSourcePtr SQLRSConstLeftOuterJoin::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr c = child->Clone(map);
    SQLSearchCondPtr k(condition ? condition->Clone(map) : nullptr);
    auto* j = new SQLRSConstLeftOuterJoin(std::move(c), std::move(k));
    // The constructor does not take this field, so it is copied by hand. Prepared stores and
    // loopState are not carried over: the copy needs its own Prepare and Exec.
    j->keptWithLayer = keptWithLayer;
    return SQLRowSourcePtr(j);
}

int SQLRSConstLeftOuterJoin::DoPrepare(SQLPrepareContext& context) {
    // The child goes first: its column count, descriptors and store addresses are read below.
    child->Prepare(context);
    count = child->GetNumCols();
    if (condition) {
        SQLChildLevel level(context, child.get());
        condition->AttachContext(context);
    }
    // Own stores give the parent one fixed set of addresses for both the child's rows and the NULL
    // row.
    ownStores.reset(new SQLValueStore[count > 0 ? count : 1]);
    childStores.clear();
    for (int32_t i = 0; i < count; i++) {
        int32_t depth = child->GetColumnDescriptor(i)->depth;
        // A column of depth 3 gets an array store set up with 3; one of depth 0 or 1 starts as a
        // plain NULL.
        if (depth >= 2) ownStores[i].SetArray(static_cast<uint32_t>(depth));
        else ownStores[i].SetNull();
        childStores.push_back(child->GetValueStoreAddr(i));
    }
    return 0;
}

ColumnDescriptor* SQLRSConstLeftOuterJoin::DoGetColumnDescriptor(int32_t i) {
    int32_t n = child->GetNumCols();
    // The copies are rebuilt only when the child's column count differs, so pointers handed out
    // earlier stay valid until then. They are copies because the changed nullable must not show in
    // the child.
    if (static_cast<int32_t>(descriptors.size()) != n) {
        descriptors.clear();
        for (int32_t k = 0; k < n; k++) {
            descriptors.emplace_back(new ColumnDescriptor(*child->GetColumnDescriptor(k)));
            descriptors.back()->nullable = 2;
        }
    }
    return descriptors[static_cast<size_t>(i)].get();
}

void SQLRSConstLeftOuterJoin::DoExec() {
    child->Exec();
    // Set after the child's Exec, so an exception there leaves the state as it was.
    loopState = 1;
}

int SQLRSConstLeftOuterJoin::DoFetch() {
    if (loopState == 0) return 0;
    while (child->Fetch()) {
        // Only TV_TRUE accepts a row; an unknown result rejects it just as false does.
        if (condition && condition->Evaluate() != TV_TRUE) continue;
        for (int32_t i = 0; i < count; i++) ownStores[i].Copy(*childStores[static_cast<size_t>(i)]);
        loopState = 2;
        return 1;
    }
    child->Break();
    // Read before the state is cleared. With child rows 3 and 8, the condition x > 5 returns 8 and
    // then the end; x > 9 returns the NULL row first, and the next call ends at the loopState
    // test.
    bool nullRow = loopState == 1;
    loopState = 0;
    if (!nullRow) return 0;
    for (int32_t i = 0; i < count; i++) {
        SQLValueStore& s = ownStores[i];
        // An array store stays an array and only its elements become NULL, keeping the shape
        // DoPrepare gave it.
        if (s.GetType() == ZSQL_ARRAY)
            for (uint32_t j = 0; j < s.GetLength(); j++) s.GetElement(j).SetNull();
        else
            s.SetNull();
    }
    return 1;
}

int SQLRSConstLeftOuterJoin::DoBreak() {
    int r = 0;
    // In state 0 the child is left alone, since DoFetch already broke it when its rows ran out.
    if (loopState == 1 || loopState == 2) r = child->Break();
    if (condition) condition->Reset();
    loopState = 0;
    return r;
}

void SQLRSConstLeftOuterJoin::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSConstLeftOuterJoin(") << NewLine << Indent << String("ChildRS: ");
    child->Print();
    log << String("Join condition: ");
    if (condition) condition->Print();
    else log << String("-- none --");
    log << NewLine << Unindent << String(")") << NewLine;
}

void SQLRSConstLeftOuterJoin::AcceptChildren(SQLVisitor& visitor) {
    AcceptChild(visitor);
    visitor.Visit(this);
    StandForChild(visitor);
    if (condition) condition->Accept(visitor);
}
