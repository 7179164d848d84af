// The rewrites of SQLRSJoin: conditions from above into the children, the
// join condition into the inner side as a parameterized filter, the
// projection split between the children, LEFT OUTER to INNER when the
// filters above reject NULL-extended rows, and the combination of both
// children into one fetch.
#include <cassert>
#include <vector>

#include "sql/common/sqllogger.h"
#include "sql/cond/sqlconnective.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/optimize/sqlcolumnrefs.h"
#include "sql/optimize/sqljoinhooks.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"

namespace {

// A projection, alone or below filters, that computes an output (a
// constant, an expression): the fetch would give it also where an outer
// join fills the side with NULLs.
bool ComputesAnOutput(SQLRowSource* r) {
    while (r && r->GetKind() == SQL_RS_FILTER) r = static_cast<SQLRSFilter*>(r)->Child();
    if (!r || r->GetKind() != SQL_RS_PROJECT) return false;
    SQLRSSCValueExprRefPtrList& list = static_cast<SQLRSProject*>(r)->Expressions();
    for (int more = list.First(); more; more = list.Next())
        if (!list.Current()->Get()->IsColumnRef()) return true;
    return false;
}

SQLLogger& Log() { return *SQLLogger::Instance(); }

// child takes the condition; a part it hands back becomes a filter on top.
SQLRowSourcePtr PushInto(SQLRowSourcePtr child, SQLSearchCondPtr condition) {
    if (!condition) return child;
    SQLSearchCondPtr rest;
    SQLRowSource* c = child.get();
    child = c->PushFilter(std::move(child), std::move(condition), rest);
    if (rest) child.reset(new SQLRSFilter(std::move(child), std::move(rest)));
    return child;
}

SQLParameter* NewParameter(const ColumnDescriptor& d) {
    SQLParameter* p = new SQLParameter();
    p->Declare(d.type, static_cast<int32_t>(d.length), d.depth);
    return p;
}

void DeleteConditions(pSQLRSSCSearchCondList& list) {
    for (int more = list.First(); more; more = list.Next()) delete *list.Current();
    list.Clear();
}

void ShiftList(intList* columns, int32_t delta) {
    if (!columns) return;
    for (int more = columns->First(); more; more = columns->Next()) *columns->Current() += delta;
}

intList* RangeList(int32_t from, int32_t to) {
    intList* l = new intList();
    for (int32_t i = from; i < to; i++) l->Append(i);
    return l;
}

// A nullify to build once the join is handed to a fetch: columns, condition.
struct NullifyPart {
    intList* columns;
    SQLRSSCSearchCond* condition;
};

}  // namespace

SQLRowSourcePtr SQLRSJoin::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr given, SQLSearchCondPtr& rest) {
    Own(self);
    if (joinType == SQL_FULL_OUTER_JOIN) {
        rest = std::move(given);
        return self;
    }
    int32_t nL = left->GetNumCols();
    int32_t off = OuterOffset(), nO = OuterSide()->GetNumCols();
    pSQLRSSCSearchCondList conjuncts, restList, outerList, innerList;
    given.release()->CollectConjuncts(conjuncts);
    std::vector<char> marked(static_cast<size_t>(nO), 0);
    if (joinType == SQL_INNER_JOIN)
        for (int more = outerRefIds.First(); more; more = outerRefIds.Next()) {
            int32_t id = *outerRefIds.Current() - off;
            if (id >= 0 && id < nO) marked[static_cast<size_t>(id)] = 1;
        }
    try {
        for (int more = conjuncts.First(); more; more = conjuncts.Next()) {
            SQLRSSCSearchCond* c = *conjuncts.Current();
            conjuncts.RemoveCurrent();
            List<SQLRSSCColumnRef*> refs;
            SQLOwnColumnRefs(c, refs);
            int where = SQLColumnRefsRange(refs, off, off + nO);
            if (!(where & SQL_REFS_OUTSIDE)) {
                if (joinType == SQL_RIGHT_OUTER_JOIN) SQLShiftColumnRefs(c, -nL);
                outerList.Append(c);
                continue;
            }
            if (joinType != SQL_INNER_JOIN) {
                restList.Append(c);
                continue;
            }
            // INNER: the outer side's columns become parameters of the inner side.
            for (int m = refs.First(); m; m = refs.Next()) {
                int32_t id = (*refs.Current())->GetColumnIndex();
                if (id < off || id >= off + nO || marked[static_cast<size_t>(id - off)]) continue;
                parameters.Append(NewParameter(*GetColumnDescriptor(id)));
                outerRefIds.Append(id);
                marked[static_cast<size_t>(id - off)] = 1;
            }
            c = c->Substitute(0, outerRefIds, parameters);
            SQLShiftColumnRefs(c, -nL);
            innerList.Append(c);
        }
        SQLSearchCondPtr outerCond(SQLConjunction(outerList));
        SQLSearchCondPtr innerCond(SQLConjunction(innerList));
        rest.reset(SQLConjunction(restList));
        OuterSidePtr() = PushInto(std::move(OuterSidePtr()), std::move(outerCond));
        InnerSidePtr() = PushInto(std::move(InnerSidePtr()), std::move(innerCond));
    } catch (...) {
        DeleteConditions(conjuncts);
        DeleteConditions(restList);
        DeleteConditions(outerList);
        DeleteConditions(innerList);
        throw;
    }
    return self;
}

SQLRowSourcePtr SQLRSJoin::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) {
    Own(self);
    SQLDatabaseInstance* instance = nullptr;
    int32_t tables = 0;
    int combined = 0;
    SQLRowSourcePtr r = CombineJoin(std::move(self), instance, tables, filters, combined);
    if (combined) {
        delete instance;
        SQLRowSource* x = r.get();
        return x->PushDownFilters(std::move(r), hints, nullptr);
    }
    delete instance;
    // The join stays: its own push-down.
    assert(r.get() == this);
    SQLRowSource* c = left.get();
    left = c->PushDownFilters(std::move(left), hints, nullptr);
    c = right.get();
    right = c->PushDownFilters(std::move(right), hints, nullptr);
    if (!condition || joinType == SQL_FULL_OUTER_JOIN) return r;

    int32_t nL = left->GetNumCols();
    int32_t off = OuterOffset(), nO = OuterSide()->GetNumCols();
    List<SQLRSSCColumnRef*> refs;
    SQLOwnColumnRefs(condition.get(), refs);
    for (int more = refs.First(); more; more = refs.Next()) {
        int32_t id = (*refs.Current())->GetColumnIndex();
        if (id < off || id >= off + nO) continue;
        parameters.Append(NewParameter(*OuterSide()->GetColumnDescriptor(id - off)));
        outerRefIds.Append(id);
    }
    SQLRSSCSearchCond* k = condition.release();
    k = k->Substitute(0, outerRefIds, parameters);
    if (joinType != SQL_RIGHT_OUTER_JOIN) SQLShiftColumnRefs(k, -nL);
    InnerSidePtr() = PushInto(std::move(InnerSidePtr()), SQLSearchCondPtr(k));
    return r;
}

int SQLRSJoin::PushSort(SQLSortSpecList* specs, int& placement) {
    // Only the outer side's order survives the loop. A FULL OUTER join
    // appends its unmatched right rows, NULL on the left, after all others:
    // whatever the keys, that is no order its left side can promise.
    if (joinType == SQL_FULL_OUTER_JOIN) return 0;
    int32_t nL = left->GetNumCols(), nR = right->GetNumCols();
    if (joinType != SQL_RIGHT_OUTER_JOIN) {
        if (!SQLSortKeysWithin(specs, 0, nL)) return 0;
        return left->PushSort(specs, placement);
    }
    if (!SQLSortKeysWithin(specs, nL, nL + nR)) return 0;
    SQLSortSpecList* lowered = SQLSortSpecsShifted(specs, -nL);
    if (right->PushSort(lowered, placement)) {
        SQLDeleteSortSpecs(specs);
        return 1;
    }
    SQLDeleteSortSpecs(lowered);
    return 0;
}

SQLRowSourcePtr SQLRSJoin::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    Own(self);
    distinct = 0;
    int32_t nL = left->GetNumCols(), nR = right->GetNumCols(), n = nL + nR;
    if (nL == 0 || nR == 0) {
        // A child without columns has none to keep: the projection stays above.
        list.Clear();
        for (int32_t i = 0; i < n; i++)
            list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*GetColumnDescriptor(i), i, 0)));
        return self;
    }
    std::vector<ColumnDescriptor> old;
    for (int32_t i = 0; i < n; i++) old.push_back(*GetColumnDescriptor(i));

    // 1. The columns the join itself needs are kept in the list.
    std::vector<char> present(static_cast<size_t>(n), 0);
    for (int more = list.First(); more; more = list.Next()) {
        SQLRSSCColumnRef* r = SQLAsOwnColumnRef(list.Current()->Get());
        if (r && r->GetColumnIndex() >= 0 && r->GetColumnIndex() < n) present[static_cast<size_t>(r->GetColumnIndex())] = 1;
    }
    std::vector<int32_t> needed;
    if (condition) {
        List<SQLRSSCColumnRef*> refs;
        SQLOwnColumnRefs(condition.get(), refs);
        for (int more = refs.First(); more; more = refs.Next()) needed.push_back((*refs.Current())->GetColumnIndex());
    }
    for (int more = outerRefIds.First(); more; more = outerRefIds.Next()) needed.push_back(*outerRefIds.Current());
    for (int32_t id : needed) {
        if (id < 0 || id >= n || present[static_cast<size_t>(id)]) continue;
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(old[static_cast<size_t>(id)], id, 0)));
        present[static_cast<size_t>(id)] = 1;
    }

    // 2., 3. The list split between the children. Right-side entries are
    // references of the right child; origin remembers what each stands for.
    SQLRSSCValueExprRefPtrList leftList, rightList;
    std::vector<RefPtr<SQLRSSCValueExpr>> rightOrigin;  // per right entry: the caller's expression
    auto addRightRef = [&](int32_t id) {
        RefPtr<SQLRSSCValueExpr> r(new SQLRSSCColumnRef(*right->GetColumnDescriptor(id - nL), id - nL, 0));
        rightList.Append(r);
        rightOrigin.push_back(RefPtr<SQLRSSCValueExpr>());
    };
    for (int more = list.First(); more; more = list.Next()) {
        RefPtr<SQLRSSCValueExpr>& e = *list.Current();
        SQLRSSCColumnRef* ref = SQLAsOwnColumnRef(e.Get());
        if (ref) {
            int32_t id = ref->GetColumnIndex();
            if (id < nL) leftList.Append(e);
            else addRightRef(id);
            continue;
        }
        List<SQLRSSCColumnRef*> refs;
        SQLOwnColumnRefs(e.Get(), refs);
        int where = SQLColumnRefsRange(refs, 0, nL);
        // a value computed in a side that an outer join fills with NULLs
        // would be NULL in those rows: the caller computes it from the
        // columns, which the side gives instead
        const bool nullsLeft = joinType == SQL_RIGHT_OUTER_JOIN || joinType == SQL_FULL_OUTER_JOIN;
        const bool nullsRight = joinType == SQL_LEFT_OUTER_JOIN || joinType == SQL_FULL_OUTER_JOIN;
        // so is a subquery that reads the join's row (its references stand
        // at an outer level): the side would renumber them as its own
        bool subquery = false;
        for (int m = refs.First(); m; m = refs.Next()) subquery = subquery || (*refs.Current())->GetOuterLevel() != 0;
        if ((where == SQL_REFS_INSIDE && nullsLeft) || (where == SQL_REFS_OUTSIDE && nullsRight) ||
            (where != 0 && subquery))
            where = SQL_REFS_INSIDE | SQL_REFS_OUTSIDE;
        if (where == 0) {
            if (joinType == SQL_RIGHT_OUTER_JOIN) {
                rightList.Append(e);
                rightOrigin.push_back(e);
            } else if (joinType != SQL_FULL_OUTER_JOIN) {
                leftList.Append(e);
            }
        } else if (where == SQL_REFS_INSIDE) {
            leftList.Append(e);
        } else if (where == SQL_REFS_OUTSIDE) {
            // The right child computes a copy over its own numbering.
            RefPtr<SQLRSSCValueExpr> copy(e->Clone(nullptr));
            SQLShiftColumnRefs(copy.Get(), -nL);
            rightList.Append(copy);
            rightOrigin.push_back(e);
        } else {
            for (int m = refs.First(); m; m = refs.Next()) {
                int32_t id = (*refs.Current())->GetColumnIndex();
                if (id < 0 || id >= n || present[static_cast<size_t>(id)]) continue;
                present[static_cast<size_t>(id)] = 1;
                if (id < nL)
                    leftList.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(old[static_cast<size_t>(id)], id, 0)));
                else
                    addRightRef(id);
            }
        }
    }
    if (leftList.Count() == 0)
        leftList.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*left->GetColumnDescriptor(0), 0, 0)));
    if (rightList.Count() == 0) {
        rightList.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*right->GetColumnDescriptor(0), 0, 0)));
        rightOrigin.push_back(RefPtr<SQLRSSCValueExpr>());
    }

    // 4. The children take their lists.
    int d = 0;
    SQLRowSource* c = left.get();
    left = c->PushProject(std::move(left), leftList, d);
    std::vector<SQLRSSCValueExpr*> before;
    for (int more = rightList.First(); more; more = rightList.Next()) before.push_back(rightList.Current()->Get());
    d = 0;
    c = right.get();
    right = c->PushProject(std::move(right), rightList, d);

    // 5. The caller's list describes the join's new columns.
    list.Clear();
    for (int more = leftList.First(); more; more = leftList.Next()) list.Append(*leftList.Current());
    size_t j = 0;
    for (int more = rightList.First(); more; more = rightList.Next(), j++) {
        RefPtr<SQLRSSCValueExpr>& e = *rightList.Current();
        // A right child that kept the list leaves our entries in place.
        bool kept = j < before.size() && e.Get() == before[j];
        if (kept && rightOrigin[j].Get()) {
            list.Append(rightOrigin[j]);
            continue;
        }
        SQLRSSCColumnRef* ref = SQLAsOwnColumnRef(e.Get());
        if (ref) {
            int32_t id = nL + ref->GetColumnIndex();
            list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(old[static_cast<size_t>(id)], id, 0)));
        } else {
            RefPtr<SQLRSSCValueExpr> copy(e->Clone(nullptr));
            SQLShiftColumnRefs(copy.Get(), nL);
            list.Append(copy);
        }
    }

    // The join's own references follow its columns to their new positions.
    std::vector<int32_t> position(static_cast<size_t>(n), -1);
    int32_t k = 0;
    for (int more = list.First(); more; more = list.Next(), k++) {
        SQLRSSCColumnRef* ref = SQLAsOwnColumnRef(list.Current()->Get());
        if (ref && ref->GetColumnIndex() >= 0 && ref->GetColumnIndex() < n)
            position[static_cast<size_t>(ref->GetColumnIndex())] = k;
    }
    if (condition) SQLMapColumnRefs(condition.get(), position);
    for (int more = outerRefIds.First(); more; more = outerRefIds.Next()) {
        int32_t id = *outerRefIds.Current();
        if (id >= 0 && id < n) *outerRefIds.Current() = position[static_cast<size_t>(id)];
    }
    DropDescriptors();
    return self;
}

SQLRowSourcePtr SQLRSJoin::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                       pSQLRSSCSearchCondList* filters, int& combined) {
    Own(self);
    combined = 0;
    int32_t nL = left->GetNumCols(), nR = right->GetNumCols();
    bool trace = Log().TraceOn(SQL_TRACE_OPTIMIZE);

    // 1. LEFT OUTER below filters that reject a NULL right part: INNER.
    if (joinType == SQL_LEFT_OUTER_JOIN && filters && filters->Count() > 0) {
        List<Interval<int>> ranges;
        ranges.Append(Interval<int>(nL, nL + nR - 1));
        TruthValue possible = TV_TRUE;
        for (int more = filters->First(); more; more = filters->Next())
            possible = TruthSetAnd(possible, (*filters->Current())->PossibleTruthValues(0, ranges));
        if (!(possible & TV_TRUE)) {
            joinType = SQL_INNER_JOIN;
            DropDescriptors();
        }
    }

    // 2. The children. A null-supplying side that projects a computed
    // output stays with the layer: it keeps its value in the rows the join
    // fills with NULLs.
    SQLDatabaseInstance* rightInstance = nullptr;
    SQLDatabaseInstance* leftInstance = nullptr;
    int32_t rightTables = 0, leftTables = 0;
    int rightCombined = 0, leftCombined = 0;
    const bool rightNulled = joinType == SQL_LEFT_OUTER_JOIN || joinType == SQL_FULL_OUTER_JOIN;
    const bool leftNulled = joinType == SQL_RIGHT_OUTER_JOIN || joinType == SQL_FULL_OUTER_JOIN;
    SQLRowSource* c = right.get();
    if (!rightNulled || !ComputesAnOutput(c))
        right = c->CombineJoin(std::move(right), rightInstance, rightTables, nullptr, rightCombined);
    c = left.get();
    if (!leftNulled || !ComputesAnOutput(c))
        left = c->CombineJoin(std::move(left), leftInstance, leftTables, filters, leftCombined);

    // 3. Refusals.
    const char* reason = nullptr;
    bool showCondition = false;
    if (leftCombined && rightCombined) {
        int32_t maxTables = leftInstance->GetMaxTablesJoined();
        if (!SQLDatabaseInstance::IsSame(leftInstance, rightInstance)) {
            reason = "SQLRSJoin::CombineJoin failed; left DB not compatible with rightDB";
        } else if (maxTables > 0 && leftTables + rightTables > maxTables) {
            reason = "MAX";
        } else if (joinType == SQL_LEFT_OUTER_JOIN && rightTables > 1) {
            reason = "SQLRSJoin::CombineJoin failed; right branch of LOJ must contain exactly 1 table";
        } else if (joinType == SQL_RIGHT_OUTER_JOIN && leftTables > 1) {
            reason = "SQLRSJoin::CombineJoin failed; left branch of ROJ must contain exactly 1 table";
        } else if (joinType == SQL_INNER_JOIN && condition &&
                   (left->GetKind() == SQL_RS_NULLIFY || right->GetKind() == SQL_RS_NULLIFY)) {
            reason = "SQLRSJoin::CombineJoin failed; left or right branch is a nullify node";
        } else if (joinType == SQL_FULL_OUTER_JOIN && !leftInstance->SupportsFullJoin()) {
            reason = "SQLRSJoin::CombineJoin failed; FULL join";
        } else if (joinType != SQL_INNER_JOIN && !leftInstance->AllowsComplexOuterJoinCond() &&
                   ((condition && !condition->IsSimpleJoinCondition(nL)) ||
                    (!leftInstance->CreatesJoins() && InnerSidePtr()->GetKind() == SQL_RS_FILTER))) {
            // (a filter on the null-supplying side would join the condition)
            reason = "SQLRSJoin::CombineJoin failed; join condition not simple";
            showCondition = true;
        }
        if (reason && trace) {
            if (reason[0] == 'M')
                Log() << String("SQLRSJoin::CombineJoin failed; number of tables would exceed MAX_TABLES_JOINED (")
                      << static_cast<int>(maxTables) << String(")") << NewLine;
            else
                Log() << String(reason) << NewLine;
            if (showCondition) {
                Log() << String("join condition: ");
                condition->Print();
                Log() << NewLine;
            }
        }
    }
    // Parameters that the children already read live with this node: such a
    // join is not given away (the rewrites combine before they make any).
    bool bound = parameters.Count() > 0;
    if (!leftCombined || !rightCombined || reason || bound) {
        if (trace) {
            Log() << String("left tree: ");
            left->Print();
            Log() << String("right tree: ");
            right->Print();
        }
        delete leftInstance;
        delete rightInstance;
        return self;
    }

    // 4. Both children go into one fetch.
    delete rightInstance;
    tables = leftTables + rightTables;
    if (leftInstance->CreatesJoins()) {
        int created = 0;
        // A union or projection offered as the other side may become one
        // fetch on its push-down, in place of the node held here: that comes
        // first, so a refused merge leaves the side standing.
        if (left->GetKind() == SQL_RS_UNION || left->GetKind() == SQL_RS_PROJECT) {
            c = left.get();
            left = c->PushDownFilters(std::move(left), nullptr, nullptr);
        }
        c = right.get();
        SQLRowSourcePtr result = c->CreateJoin(std::move(right), joinType, left.get(), condition.get(), created);
        if (created) {
            left.release();  // the fetch owns them now
            condition.release();
            instance = leftInstance;
            combined = 1;
            return result;
        }
        right = std::move(result);
        delete leftInstance;
        return self;
    }

    // The fetch takes bare branches: nullify and filter nodes come off first
    // and are rebuilt above the combined fetch.
    std::vector<NullifyPart> nullifies;
    SQLSearchCondPtr outerFilter, innerFilter;
    try {
        bool innerIsRight = joinType != SQL_RIGHT_OUTER_JOIN;
        SQLRowSourcePtr& inner = InnerSidePtr();
        SQLRowSourcePtr& outer = OuterSidePtr();
        int32_t innerShift = innerIsRight ? nL : 0;
        int32_t outerShift = innerIsRight ? 0 : nL;
        for (;;) {
            intList* cols = nullptr;
            SQLSearchCondPtr cond;
            c = inner.get();
            inner = c->PullNullify(std::move(inner), cols, cond);
            if (!cols && !cond) break;
            ShiftList(cols, innerShift);
            if (cond && innerShift) SQLShiftColumnRefs(cond.get(), innerShift);
            nullifies.push_back({cols, cond.release()});
        }
        {
            SQLSearchCondPtr cond;
            c = inner.get();
            inner = c->PullFilter(std::move(inner), cond);
            if (cond) {
                if (innerShift) SQLShiftColumnRefs(cond.get(), innerShift);
                // A null-supplying side's filter decides which of its rows
                // match: it joins the join condition. Nullifying the joined
                // rows it rejects would add NULL rows beside real matches.
                if (joinType != SQL_INNER_JOIN)
                    condition = condition ? SQLSearchCondPtr(new SQLRSSCAnd(condition.release(), cond.release()))
                                          : std::move(cond);
                else
                    innerFilter = std::move(cond);
            }
        }
        {
            intList* cols = nullptr;
            SQLSearchCondPtr cond;
            c = outer.get();
            outer = c->PullNullify(std::move(outer), cols, cond);
            if (cols || cond) {
                if (condition) {
                    intList* own = joinType == SQL_LEFT_OUTER_JOIN ? RangeList(nL, nL + nR) : RangeList(0, nL);
                    nullifies.push_back({own, condition->Clone(nullptr)});
                }
                for (;;) {
                    ShiftList(cols, outerShift);
                    if (cond && outerShift) SQLShiftColumnRefs(cond.get(), outerShift);
                    nullifies.push_back({cols, cond.release()});
                    cols = nullptr;
                    c = outer.get();
                    outer = c->PullNullify(std::move(outer), cols, cond);
                    if (!cols && !cond) break;
                }
            }
            c = outer.get();
            outer = c->PullFilter(std::move(outer), outerFilter);
            if (outerFilter && outerShift) SQLShiftColumnRefs(outerFilter.get(), outerShift);
        }
    } catch (...) {
        for (NullifyPart& p : nullifies) {
            delete p.columns;
            delete p.condition;
        }
        delete leftInstance;
        throw;
    }

    int flag = 0;
    SQLRowSourcePtr l, r;
    SQLSearchCondPtr k;
    Release(l, r, k);
    SQLRowSource* rp = r.get();
    SQLRowSourcePtr result = rp->CreateJoin(std::move(r), joinType, l.release(), k.release(), flag);
    self.reset();
    if (outerFilter || innerFilter) {
        SQLRSSCSearchCond* f;
        if (outerFilter && innerFilter) f = new SQLRSSCAnd(innerFilter.release(), outerFilter.release());
        else f = outerFilter ? outerFilter.release() : innerFilter.release();
        result.reset(new SQLRSFilter(std::move(result), SQLSearchCondPtr(f)));
    }
    for (NullifyPart& p : nullifies) result = SQLJoinNewNullify(std::move(result), p.columns, SQLSearchCondPtr(p.condition));
    instance = leftInstance;
    combined = 1;
    return result;
}
