// Column-reference walks of the rewrites.
#include "sql/optimize/sqlcolumnrefs.h"

#include <cstddef>

#include "sql/cond/sqlconnective.h"

// Gathers pointers to the column references inside a condition or expression and renumbers them in
// place. The shift and map functions first fill a list through SQLOwnColumnRefs and then write
// through its pointers, so the tree itself changes and no copy is made. The pointers lead into the
// tree, so a collected list must not be used after the tree is gone.
void SQLOwnColumnRefs(SQLRSSCSearchCond* condition, List<SQLRSSCColumnRef*>& refs) {
    condition->CollectColumnRefs(0, 1, refs);
}

void SQLOwnColumnRefs(SQLRSSCValueExpr* expression, List<SQLRSSCColumnRef*>& refs) {
    expression->CollectColumnRefs(0, 1, refs);
}

namespace {

void Shift(List<SQLRSSCColumnRef*>& refs, int32_t delta) {
    for (int more = refs.First(); more; more = refs.Next())
        (*refs.Current())->SetColumnIndex((*refs.Current())->GetColumnIndex() + delta);
}

void Map(List<SQLRSSCColumnRef*>& refs, const std::vector<int32_t>& mapping) {
    for (int more = refs.First(); more; more = refs.Next()) {
        SQLRSSCColumnRef* r = *refs.Current();
        int32_t id = r->GetColumnIndex();
        // The index is read before it is written, so a swap works: {1, 0} turns 0 into 1 and 1
        // into 0. An entry of -1 is stored like any other, so a mapping must place each column
        // still in use.
        if (id >= 0 && id < static_cast<int32_t>(mapping.size())) r->SetColumnIndex(mapping[static_cast<size_t>(id)]);
    }
}

}  // namespace

void SQLShiftColumnRefs(SQLRSSCSearchCond* condition, int32_t delta) {
    List<SQLRSSCColumnRef*> refs;
    SQLOwnColumnRefs(condition, refs);
    Shift(refs, delta);
}

void SQLShiftColumnRefs(SQLRSSCValueExpr* expression, int32_t delta) {
    List<SQLRSSCColumnRef*> refs;
    SQLOwnColumnRefs(expression, refs);
    Shift(refs, delta);
}

void SQLMapColumnRefs(SQLRSSCSearchCond* condition, const std::vector<int32_t>& mapping) {
    List<SQLRSSCColumnRef*> refs;
    SQLOwnColumnRefs(condition, refs);
    Map(refs, mapping);
}

void SQLMapColumnRefs(SQLRSSCValueExpr* expression, const std::vector<int32_t>& mapping) {
    List<SQLRSSCColumnRef*> refs;
    SQLOwnColumnRefs(expression, refs);
    Map(refs, mapping);
}

int SQLColumnRefsRange(List<SQLRSSCColumnRef*>& refs, int32_t low, int32_t high) {
    int r = 0;
    for (int more = refs.First(); more; more = refs.Next()) {
        int32_t id = (*refs.Current())->GetColumnIndex();
        // For [2, 5) the ids 3 and 5 give 1 | 2 = 3, since high itself lies outside.
        r |= (id >= low && id < high) ? SQL_REFS_INSIDE : SQL_REFS_OUTSIDE;
    }
    return r;
}

SQLRSSCColumnRef* SQLAsOwnColumnRef(SQLRSSCValueExpr* e) {
    if (!e->IsColumnRef()) return nullptr;
    SQLRSSCColumnRef* r = static_cast<SQLRSSCColumnRef*>(e);
    return r->GetOuterLevel() == 0 ? r : nullptr;
}

SQLRSSCSearchCond* SQLConjunction(pSQLRSSCSearchCondList& list) {
    if (list.Count() == 0) return nullptr;
    if (list.Count() == 1) {
        list.First();
        SQLRSSCSearchCond* c = *list.Current();
        list.RemoveCurrent();
        return c;
    }
    pSQLRSSCSearchCondList* operands = new pSQLRSSCSearchCondList();
    for (int more = list.First(); more; more = list.Next()) operands->Append(*list.Current());
    // The And now has the pointers; emptying the list keeps a caller that deletes leftover entries
    // from freeing them twice.
    list.Clear();
    return new SQLRSSCAnd(operands);
}
