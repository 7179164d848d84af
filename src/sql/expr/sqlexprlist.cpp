// The operand-list helpers of the predicates.
#include "sql/expr/sqlexprlist.h"

#include "sql/common/sqllogger.h"

pSQLRSSCValueExprList* CloneExprList(pSQLRSSCValueExprList* list, SQLCloneMap* map) {
    pSQLRSSCValueExprList* copy = new pSQLRSSCValueExprList();
    try {
        // The position of the walk is kept in the list itself, so nothing called from the loop may
        // walk the same list.
        for (int more = list->First(); more; more = list->Next()) {
            SQLRSSCValueExpr* c = (*list->Current())->Clone(map);
            try {
                copy->Append(c);
            } catch (...) {
                // The clone is not in copy yet when Append throws, so the outer handler could not
                // reach it; it is deleted here before the exception goes on.
                delete c;
                throw;
            }
        }
    } catch (...) {
        DeleteExprList(copy);
        throw;
    }
    return copy;
}

void DeleteExprList(pSQLRSSCValueExprList* list) {
    // A null list is accepted and ignored.
    if (!list) return;
    for (int more = list->First(); more; more = list->Next()) delete *list->Current();
    delete list;
}

void ExprListCost(pSQLRSSCValueExprList* list, double& a, double& b, double weight) {
    a = b = 0;
    double w = 1.0;
    bool first = true;
    for (int more = list->First(); more; more = list->Next()) {
        double x = 0, y = 0;
        (*list->Current())->EstimateCost(x, y);
        if (first) {
            first = false;
        } else {
            // With weight 0.5 the factors run 1, 0.5, 0.25, 0.0625. Three column references, each
            // costing a = 0 and b = 1, thus give a = 0 and b = 1.75. An empty list costs 0 and 0.
            w = w == 1.0 ? weight : w * w;
        }
        a += x * w;
        b += y * w;
    }
}

void SQLExprListStores::Attach(pSQLRSSCValueExprList* list, SQLPrepareContext& context) {
    // The arrays are reused while the number of elements stays the same; the entries below are
    // refilled each time, since the nodes and their stores may have changed.
    if (!exprs || count != list->Count()) {
        count = list->Count();
        // An empty list still gets arrays of one slot, while count stays 0.
        exprs.reset(new SQLRSSCValueExpr*[count > 0 ? count : 1]);
        stores.reset(new SQLValueStore*[count > 0 ? count : 1]);
        passive.reset(new bool[count > 0 ? count : 1]);
    }
    int32_t i = 0;
    for (int more = list->First(); more; more = list->Next(), i++) {
        exprs[i] = *list->Current();
        // Binds the element as well as fetching its store, so Attach must come before Evaluate(i).
        // The pointers are borrowed from the list's nodes and the context.
        stores[i] = exprs[i]->GetValueStore(context);
        passive[i] = SQLExprIsPassive(exprs[i]);
    }
}

void ExprListReset(pSQLRSSCValueExprList* list) {
    for (int more = list->First(); more; more = list->Next()) (*list->Current())->Reset();
}

void ExprListAccept(pSQLRSSCValueExprList* list, SQLVisitor& visitor) {
    for (int more = list->First(); more; more = list->Next()) (*list->Current())->Accept(visitor);
}

void ExprListCollect(pSQLRSSCValueExprList* list, int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    for (int more = list->First(); more; more = list->Next()) (*list->Current())->CollectColumnRefs(level, mode, refs);
}

void ExprListOptimize(pSQLRSSCValueExprList* list) {
    for (int more = list->First(); more; more = list->Next()) (*list->Current())->OptimizeSubqueries();
}

void ExprListSubstitute(pSQLRSSCValueExprList* list, int32_t level, List<int>& columns,
                        List<SQLParameter*>& parameters) {
    // Substitute may return a different node, so the result is written back at the same position;
    // the loop itself deletes no node.
    for (int more = list->First(); more; more = list->Next())
        list->SetCurrent((*list->Current())->Substitute(level, columns, parameters));
}

void ExprListPrint(pSQLRSSCValueExprList* list) {
    SQLLogger& log = *SQLLogger::Instance();
    for (int more = list->First(); more; more = list->Next()) {
        (*list->Current())->Print();
        log << NewLine;
    }
}
