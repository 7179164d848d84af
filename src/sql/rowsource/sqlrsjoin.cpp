// SQLRSJoin: the nested loop, the FULL OUTER buffer pass and the node's
// plain operations (clone, walks, descriptors, dump).
#include "sql/rowsource/sqlrsjoin.h"

#include <cassert>

#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlrsfetch.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/expr/sqlvalueexpr.h"
#include "sql/rowsource/sqlrsprepare.h"
#include "sql/rowsource/sqlrsrefuse.h"

// Runs a join of two row sources and carries out the plan-tree operations that go with it.
// DoPrepare wires the children's value stores to the parameters, the condition and the join's own
// stores. DoExec starts the outer side, or for FULL OUTER reads the whole right side into the
// buffer. DoFetch then advances a state machine held in loopState, and DoBreak puts it back to 0.
// A row is delivered by filling the stores whose addresses DoGetValueStoreAddr gave out, so
// Prepare has to come before those addresses are taken, and Exec before Fetch.
SQLRSJoin::SQLRSJoin(int type, SQLRowSourcePtr l, SQLRowSourcePtr r, SQLSearchCondPtr c)
    : joinType(type), left(std::move(l)), right(std::move(r)), condition(std::move(c)) {
    assert(joinType >= SQL_INNER_JOIN && joinType <= SQL_FULL_OUTER_JOIN);
    assert(left && right);
}

SQLRSJoin::~SQLRSJoin() {
    // The children may hold references to the parameters: they go first.
    condition.reset();
    left.reset();
    right.reset();
    rightRows.reset();
    for (int more = parameters.First(); more; more = parameters.Next()) delete *parameters.Current();
}

// Leaves both children and the condition null, so most methods can no longer be called on this
// join. The parameters are not handed over; they stay in this join's list.
void SQLRSJoin::Release(SQLRowSourcePtr& l, SQLRowSourcePtr& r, SQLSearchCondPtr& c) {
    l = std::move(left);
    r = std::move(right);
    c = std::move(condition);
}

void SQLRSJoin::CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    left->CollectOuterColumnRefs(level, mode, refs);
    right->CollectOuterColumnRefs(level, mode, refs);
    if (condition) condition->CollectColumnRefs(level, mode, refs);
}

// The answers combine by when a join can return no row: INNER is empty if either side is, LEFT and
// RIGHT if the preserved side is, FULL only if both are. The join's own condition is not
// consulted, so false means only that the children gave no proof.
bool SQLRSJoin::RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) {
    switch (joinType) {
    case SQL_INNER_JOIN:
        return left->RejectsAllOnNullifiedCols(level, ranges) || right->RejectsAllOnNullifiedCols(level, ranges);
    case SQL_LEFT_OUTER_JOIN:
        return left->RejectsAllOnNullifiedCols(level, ranges);
    case SQL_RIGHT_OUTER_JOIN:
        return right->RejectsAllOnNullifiedCols(level, ranges);
    default:
        return left->RejectsAllOnNullifiedCols(level, ranges) && right->RejectsAllOnNullifiedCols(level, ranges);
    }
}

void SQLRSJoin::ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& params) {
    left->ReplaceOuterColumnRefs(level, columns, params);
    right->ReplaceOuterColumnRefs(level, columns, params);
    if (condition) {
        // The pointer is released first, so that reset deletes nothing and simply takes over what
        // Substitute returns, be it the same condition or another one.
        SQLRSSCSearchCond* c = condition.release();
        condition.reset(c->Substitute(level, columns, params));
    }
}

void SQLRSJoin::OptimizeNode() {
    left->OptimizeNode();
    right->OptimizeNode();
    if (condition) {
        SQLRSSCSearchCond* c = condition.release();
        condition.reset(c->OptimizeSubqueries());
    }
}

void SQLRSJoin::PushHints(SQLHints* hints) {
    left->PushHints(hints);
    right->PushHints(hints);
}

// A join below a join (a peer's tree) has no filter or nullify of its own
// to give up: nothing is pulled.
SQLRowSourcePtr SQLRSJoin::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    return SQLRSPullNoFilter(std::move(self), condition);
}

SQLRowSourcePtr SQLRSJoin::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    return SQLRSPullNoNullify(std::move(self), columns, condition);
}

// Setting accepted to 0 tells the caller that the grouping was not taken; the join goes back
// unchanged.
SQLRowSourcePtr SQLRSJoin::PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) {
    accepted = 0;
    return self;
}

// The clone starts without kept parts, stores or cached descriptors, so it needs its own Prepare
// before it can run.
SQLRowSourcePtr SQLRSJoin::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr l = left->Clone(map);
    SQLRowSourcePtr r = right->Clone(map);
    SQLSearchCondPtr c(condition ? condition->Clone(map) : nullptr);
    return SQLRowSourcePtr(new SQLRSJoin(joinType, std::move(l), std::move(r), std::move(c)));
}

namespace {

// Whether a subtree reads one of a join's parameters: in a condition or
// expression, or in a fetch's statement.
class SQLReadsParametersVisitor : public SQLVisitor {
public:
    explicit SQLReadsParametersVisitor(List<SQLParameter*>& p) : parameters(p) {}
    using SQLVisitor::Visit;
    void Visit(SQLRSSCParameterRef* ref) override {
        if (Contains(ref->GetParameter())) result = true;
    }
    // A fetch is asked directly, since its statement can read a parameter without a parameter
    // reference node to visit. The loop stops at the first hit and does not start if an earlier
    // node already gave one.
    void Visit(SQLRSFetch* fetch) override {
        for (int more = parameters.First(); more && !result; more = parameters.Next())
            if (fetch->ReadsParameter(*parameters.Current())) result = true;
    }
    bool result = false;

private:
    // Compares the parameter objects by address, not their values.
    bool Contains(const SQLParameter* p) {
        for (int more = parameters.First(); more; more = parameters.Next())
            if (*parameters.Current() == p) return true;
        return false;
    }
    List<SQLParameter*>& parameters;
};

}  // namespace

// A part reads none of the join's parameters: what else it reads (an
// enclosing join's parameters, an enclosing row) stays the same through one
// execution of the join. The walk goes down through the filters that read
// them and past nodes that run their children once per execution; the
// inner side of a join below that binds parameters runs per row of that
// join and is that join's to keep. A kept prepare there already (a
// correlated subquery's) keeps its rows for longer.
void SQLRSJoin::KeepParts(SQLRowSourcePtr& slot) {
    SQLRowSource* r = slot.get();
    int kind = r->GetKind();
    if (kind == SQL_RS_CLONER || (kind == SQL_RS_PREPARE && static_cast<SQLRSPrepare*>(r)->IsKept())) return;
    if (!SQLRSRunsOperator(r)) return;  // running it again costs no more than reading kept rows
    SQLReadsParametersVisitor reads(parameters);
    r->Accept(reads);
    if (!reads.result) {
        // The walk runs from the top down and stops here, so the largest independent part is
        // wrapped and nothing inside it is wrapped again by this join. On a repeated Prepare the
        // kept prepare is found in the slot and left alone, so keptParts gets no duplicates.
        slot = SQLRSPrepare::Kept(std::move(slot));
        keptParts.push_back(static_cast<SQLRSPrepare*>(slot.get()));
        return;
    }
    bool join = kind == SQL_RS_JOIN || kind == SQL_RS_COMPNR_JOIN;
    // ChildSlot gives the address of the parent's owning pointer, which lets the recursive call
    // replace the child in place. A null address ends the loop.
    for (int i = 0; SQLRowSourcePtr* c = r->ChildSlot(i); i++) {
        if (join && i == static_cast<SQLRSJoin*>(r)->InnerSlot() && static_cast<SQLRSJoin*>(r)->Parameters().Count() > 0)
            continue;
        KeepParts(*c);
    }
}

void SQLRSJoin::ForgetKeptParts() {
    for (SQLRSPrepare* p : keptParts) p->Forget();
}

int SQLRSJoin::DoPrepare(SQLPrepareContext& context) {
    // Has to run before the children are prepared: it changes the inner tree, and both the Prepare
    // calls and the store addresses taken below must see the final one. FULL OUTER is left out
    // because it executes each child just once per execution.
    if (GetKind() == SQL_RS_JOIN && joinType != SQL_FULL_OUTER_JOIN) KeepParts(InnerSidePtr());
    left->Prepare(context);
    right->Prepare(context);
    int32_t nL = left->GetNumCols(), nR = right->GetNumCols();
    SQLRowSource* outer = OuterSide();
    SQLRowSource* inner = joinType == SQL_RIGHT_OUTER_JOIN ? left.get() : right.get();
    int32_t offset = OuterOffset();

    rightRows.reset();
    if (joinType == SQL_FULL_OUTER_JOIN) {
        // The trailing parentheses set the entries to null, so after a failed copy the handler can
        // delete all nR of them without knowing how far the loop came.
        ColumnDescriptor** columns = new ColumnDescriptor*[nR > 0 ? nR : 1]();
        try {
            for (int32_t i = 0; i < nR; i++) columns[i] = new ColumnDescriptor(*right->GetColumnDescriptor(i));
        } catch (...) {
            for (int32_t i = 0; i < nR; i++) delete columns[i];
            delete[] columns;
            throw;
        }
        rightRows.reset(new SQLVSBuffer(static_cast<uint32_t>(nR), columns));
    } else {
        parameterSources.clear();
        for (int more = outerRefIds.First(); more; more = outerRefIds.Next()) {
            // The ids count the join's output columns, while the outer side counts its own from 0.
            // With RIGHT OUTER and three left columns, id 4 becomes column 1 of the right child;
            // id 2 would become -1 and is refused, as it belongs to the inner side.
            int32_t id = *outerRefIds.Current() - offset;
            if (id < 0 || id >= outer->GetNumCols())
                sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLRSJoin::DoPrepare");
            parameterSources.push_back(outer->GetValueStoreAddr(id));
        }
    }

    innerStores.clear();
    // INNER gets no own stores: its output reads the children's stores directly, and ownCount
    // stays 0.
    if (joinType == SQL_LEFT_OUTER_JOIN || joinType == SQL_RIGHT_OUTER_JOIN) {
        for (int32_t i = 0; i < inner->GetNumCols(); i++) innerStores.push_back(inner->GetValueStoreAddr(i));
    } else if (joinType == SQL_FULL_OUTER_JOIN) {
        // FULL OUTER has an own store for each output column. Only the left sources are copied
        // from later; the right values come out of the buffer.
        for (int32_t i = 0; i < nL; i++) innerStores.push_back(left->GetValueStoreAddr(i));
        for (int32_t i = 0; i < nR; i++) innerStores.push_back(right->GetValueStoreAddr(i));
    }
    ownCount = static_cast<int32_t>(innerStores.size());
    // Must exist before the condition is attached, because for FULL OUTER the condition gets
    // addresses inside this array. Another Prepare replaces the array and ends the addresses taken
    // from the old one.
    ownStores.reset(new SQLValueStore[ownCount > 0 ? ownCount : 1]);
    // The own stores' descriptors: the inner side's, or for FULL both sides'.
    for (int32_t i = 0; i < ownCount; i++) {
        const ColumnDescriptor* d;
        if (joinType == SQL_FULL_OUTER_JOIN) d = i < nL ? left->GetColumnDescriptor(i) : right->GetColumnDescriptor(i - nL);
        else d = inner->GetColumnDescriptor(i);
        // The array shape is set before MakeNull, which nulls elements and keeps the length. A
        // column of depth 3 thus starts as three NULL elements, one of depth 1 as a single NULL.
        if (d->depth >= 2) ownStores[i].SetArray(static_cast<uint32_t>(d->depth));
        MakeNull(ownStores.get(), i, i + 1);
    }

    if (condition) {
        int32_t n = nL + nR;
        SQLValueStore** stores = new SQLValueStore*[n > 0 ? n : 1];
        for (int32_t i = 0; i < n; i++) {
            // The nested loop tests the condition before it copies a row into the own stores, so
            // there the condition must read the children's stores. FULL OUTER copies first and
            // tests afterwards, as its right row comes from the buffer.
            if (joinType == SQL_FULL_OUTER_JOIN) stores[i] = &ownStores[i];
            else stores[i] = i < nL ? left->GetValueStoreAddr(i) : right->GetValueStoreAddr(i - nL);
        }
        context.Push(stores, n);
        try {
            context.PushSource(this);
        } catch (...) {
            context.Pop();
            throw;
        }
        // Both pushes are undone in reverse order on success and on failure alike; otherwise later
        // expressions would be attached with this join's level still on the stack.
        try {
            condition->AttachContext(context);
        } catch (...) {
            context.PopSource();
            context.Pop();
            throw;
        }
        context.PopSource();
        context.Pop();
    }
    // FetchNested indexes parameterSources by the parameter's position, so the two must have the
    // same length.
    assert(joinType == SQL_FULL_OUTER_JOIN || parameterSources.size() == static_cast<size_t>(parameters.Count()));
    return 0;
}

// All descriptors are built at the first request and again when the column count differs. A
// renumbering that keeps the count goes unnoticed here, hence DropDescriptors. They are copies, so
// that the change of nullable does not reach the children's descriptors.
ColumnDescriptor* SQLRSJoin::DoGetColumnDescriptor(int32_t i) {
    int32_t nL = left->GetNumCols(), n = nL + right->GetNumCols();
    if (static_cast<int32_t>(descriptors.size()) != n) {
        descriptors.clear();
        for (int32_t k = 0; k < n; k++) {
            bool fromLeft = k < nL;
            ColumnDescriptor* d = new ColumnDescriptor(
                *(fromLeft ? left->GetColumnDescriptor(k) : right->GetColumnDescriptor(k - nL)));
            descriptors.emplace_back(d);
            bool nullSupplying = joinType == SQL_FULL_OUTER_JOIN || (joinType == SQL_LEFT_OUTER_JOIN && !fromLeft) ||
                                 (joinType == SQL_RIGHT_OUTER_JOIN && fromLeft);
            if (nullSupplying) d->nullable = 2;
        }
    }
    assert(i >= 0 && i < n);
    return descriptors[static_cast<size_t>(i)].get();
}

// The preserved side is read straight from its child, as it is not NULL-extended; the other side
// goes through the own stores. For LEFT OUTER with three left columns, column 4 is ownStores[1].
SQLValueStore* SQLRSJoin::DoGetValueStoreAddr(int32_t i) {
    int32_t nL = left->GetNumCols();
    switch (joinType) {
    case SQL_INNER_JOIN:
        return i < nL ? left->GetValueStoreAddr(i) : right->GetValueStoreAddr(i - nL);
    case SQL_LEFT_OUTER_JOIN:
        return i < nL ? left->GetValueStoreAddr(i) : &ownStores[i - nL];
    case SQL_RIGHT_OUTER_JOIN:
        return i < nL ? &ownStores[i] : right->GetValueStoreAddr(i - nL);
    default:
        return &ownStores[i];
    }
}

int SQLRSJoin::DoSetMaxRows(int32_t n) {
    // Every row of the preserved side gives at least one row.
    if (joinType == SQL_LEFT_OUTER_JOIN || joinType == SQL_FULL_OUTER_JOIN) return left->SetMaxRows(n);
    if (joinType == SQL_RIGHT_OUTER_JOIN) return right->SetMaxRows(n);
    // An inner join may drop outer rows, so a limit on the result gives no limit for either child.
    return 0;
}

void SQLRSJoin::DoExec() {
    if (joinType == SQL_FULL_OUTER_JOIN) {
        left->Exec();
        right->Exec();
        rightRows->Clear();
        matched.clear();
        int32_t nR = right->GetNumCols();
        std::vector<SQLValueStore*> stores(static_cast<size_t>(nR > 0 ? nR : 1));
        // The addresses stay the same for all rows; each Fetch refills the stores behind them.
        // Entry k of matched belongs to the k-th row appended, so the two must grow together.
        for (int32_t i = 0; i < nR; i++) stores[static_cast<size_t>(i)] = right->GetValueStoreAddr(i);
        while (right->Fetch()) {
            rightRows->Append(stores.data());
            matched.push_back(0);
        }
        right->Break();
    } else if (joinType == SQL_RIGHT_OUTER_JOIN) {
        // Kept rows may depend on an enclosing row that has changed since the last execution, so
        // they go before anything runs. The inner side is not executed yet: its parameters have no
        // values until an outer row is fetched.
        ForgetKeptParts();
        right->Exec();
    } else {
        ForgetKeptParts();
        left->Exec();
    }
    loopState = 1;
}

void SQLRSJoin::MakeNull(SQLValueStore* stores, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; i++) {
        SQLValueStore& s = stores[i];
        if (s.GetType() == ZSQL_ARRAY) {
            for (uint32_t j = 0; j < s.GetLength(); j++) s.GetElement(j).SetNull();
        } else {
            s.SetNull();
        }
    }
}

int SQLRSJoin::DoFetch() { return joinType == SQL_FULL_OUTER_JOIN ? FetchFull() : FetchNested(); }

// State 3 makes the next call go on with the same inner scan. For LEFT OUTER, an outer row with
// two partners returns twice in state 3 and then moves on; one without partner ends its scan in
// state 2 and returns once, NULL-extended.
int SQLRSJoin::FetchNested() {
    SQLRowSource* outer = OuterSide();
    SQLRowSource* inner = InnerSidePtr().get();
    bool outerJoin = joinType != SQL_INNER_JOIN;
    for (;;) {
        if (loopState == 0) return 0;
        if (loopState == 1) {
            if (!outer->Fetch()) {
                loopState = 0;
                return 0;
            }
            size_t k = 0;
            // The values must be in the parameters before the inner side is executed, since its
            // filters and fetches read them.
            for (int more = parameters.First(); more; more = parameters.Next(), k++)
                SQLParameter::CheckAndAssign(*parameterSources[k], **parameters.Current());
            inner->Exec();
            loopState = 2;
            continue;
        }
        while (inner->Fetch()) {
            // FALSE and UNKNOWN both reject the pair; a missing condition accepts it.
            if (condition && condition->Evaluate() != TV_TRUE) continue;
            if (outerJoin)
                for (int32_t i = 0; i < ownCount; i++) ownStores[i].Copy(*innerStores[static_cast<size_t>(i)]);
            loopState = 3;
            return 1;
        }
        inner->Break();
        // Has to be read before loopState is set back to 1, which loses whether a partner was
        // found.
        bool extend = outerJoin && loopState == 2;
        loopState = 1;
        if (extend) {
            MakeNull(ownStores.get(), 0, ownCount);
            return 1;
        }
    }
}

void SQLRSJoin::TakeBufferedRight(SQLValueStore* row) {
    int32_t nL = left->GetNumCols(), nR = right->GetNumCols();
    for (int32_t i = 0; i < nR; i++) ownStores[nL + i].Copy(row[i]);
}

// Example with equality, left rows 1 and 2, right rows 2 and 3: row 1 finds nothing and gives (1,
// NULL); row 2 matches and marks right row 0, giving (2, 2); the last pass skips row 0 and gives
// (NULL, 3).
int SQLRSJoin::FetchFull() {
    int32_t nL = left->GetNumCols();
    for (;;) {
        if (loopState == 1) {
            // The buffer and scanIndex go back together, or marks would land on the wrong rows.
            // This also happens when the left side has ended, which sets up the last pass.
            rightRows->Rewind();
            scanIndex = 0;
            if (left->Fetch()) {
                for (int32_t i = 0; i < nL; i++) ownStores[i].Copy(*innerStores[static_cast<size_t>(i)]);
                loopState = 2;
            } else {
                loopState = 0;
            }
            continue;
        }
        if (loopState == 2 || loopState == 3) {
            while (SQLValueStore* row = rightRows->NextRow()) {
                int64_t k = scanIndex++;
                assert(k < static_cast<int64_t>(matched.size()));
                TakeBufferedRight(row);
                if (condition && condition->Evaluate() != TV_TRUE) continue;
                matched[static_cast<size_t>(k)] = 1;
                loopState = 3;
                return 1;
            }
            bool extend = loopState == 2;
            loopState = 1;
            if (extend) {
                // The own right stores still hold the last buffered row that was tried, so they
                // must be cleared for the extended row.
                MakeNull(ownStores.get(), nL, ownCount);
                return 1;
            }
            continue;
        }
        // State 0: the right rows that matched no left row.
        while (SQLValueStore* row = rightRows->NextRow()) {
            int64_t k = scanIndex++;
            if (matched[static_cast<size_t>(k)]) continue;
            TakeBufferedRight(row);
            MakeNull(ownStores.get(), 0, nL);
            return 1;
        }
        return 0;
    }
}

int SQLRSJoin::DoBreak() {
    int r = OuterSide()->Break();
    // The inner side is open only in states 2 and 3: in state 1 it was either not executed yet or
    // already ended by FetchNested. For FULL OUTER, DoExec has already ended the right side.
    if (joinType != SQL_FULL_OUTER_JOIN && (loopState == 2 || loopState == 3)) InnerSidePtr()->Break();
    ForgetKeptParts();
    if (rightRows) rightRows->Clear();
    matched.clear();
    if (condition) condition->Reset();
    loopState = 0;
    return r;
}

void SQLRSJoin::PrintBody(const char* className, void (*extra)(SQLRSJoin*)) {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String(className) << String("(") << NewLine << Indent;
    log << String("JoinType: ") << String(SQLJoinTypeName(joinType)) << NewLine;
    if (extra) extra(this);
    log << String("LeftRS: ");
    left->Print();
    log << String("RightRS: ");
    right->Print();
    log << String("Join condition: ");
    if (condition) condition->Print();
    else log << String("-- none --");
    log << NewLine << Unindent << String(")") << NewLine;
}

void SQLRSJoin::DoPrint() { PrintBody("SQLRSJoin", nullptr); }

void SQLRSJoin::AcceptChildren(SQLVisitor& visitor) {
    left->Accept(visitor);
    right->Accept(visitor);
    if (condition) condition->Accept(visitor);
    // The join is visited after its children and condition, and ReplaceTopTwo comes last, so none
    // of those visits sees the visitor's state after that change.
    visitor.Visit(this);
    visitor.ReplaceTopTwo(this);
}
