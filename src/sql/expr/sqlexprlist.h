// Lists of value expressions: the owned operand lists of the predicates
// (with their clone, delete and cost helpers) and the list of shared
// expressions that projections, output columns and IN sets use.
#pragma once

#include <memory>

#include "sql/common/list.h"
#include "sql/common/refptr.h"
#include "sql/expr/sqlvalueexpr.h"

// A list of owned expressions.
typedef List<SQLRSSCValueExpr*> pSQLRSSCValueExprList;

// Shared expressions: Append and Prepend count a holder, SetCurrent counts
// the new value before releasing the old one, RemoveCurrent and the
// destructor release (the last holder deletes the expression).
class SQLRSSCValueExprRefPtrList : public List<RefPtr<SQLRSSCValueExpr>> {};

// A new list of the elements' clones; on an exception the clones made so far
// are deleted and it propagates.
pSQLRSSCValueExprList* CloneExprList(pSQLRSSCValueExprList* list, SQLCloneMap* map);
// Deletes every element, then the list.
void DeleteExprList(pSQLRSSCValueExprList* list);
// The first element's cost with weight 1, then each further one's times a
// weight that starts at weight and is squared after each element.
void ExprListCost(pSQLRSSCValueExprList* list, double& a, double& b, double weight = 0.5);

// The operand stores of one list: the expressions and their stores by
// position, refilled at each AttachContext.
struct SQLExprListStores {
    int32_t count = 0;
    std::unique_ptr<SQLRSSCValueExpr*[]> exprs;
    std::unique_ptr<SQLValueStore*[]> stores;
    std::unique_ptr<bool[]> passive;  // the element's Evaluate does nothing (a column or an integer)
    void Attach(pSQLRSSCValueExprList* list, SQLPrepareContext& context);
    void Evaluate(int32_t i) const {
        if (!passive[i]) exprs[i]->Evaluate();
    }
};

// True when e's Evaluate does nothing: its store already holds its value
// (a column reference reads its row's store, an integer is a constant).
inline bool SQLExprIsPassive(SQLRSSCValueExpr* e) { return e->IsColumnRef() || e->IsIntegerConst(); }

// The operations of every element of a list, in list order.
void ExprListReset(pSQLRSSCValueExprList* list);
void ExprListAccept(pSQLRSSCValueExprList* list, SQLVisitor& visitor);
void ExprListCollect(pSQLRSSCValueExprList* list, int32_t level, int mode, List<SQLRSSCColumnRef*>& refs);
void ExprListOptimize(pSQLRSSCValueExprList* list);
void ExprListSubstitute(pSQLRSSCValueExprList* list, int32_t level, List<int>& columns,
                        List<SQLParameter*>& parameters);
// Each element's Print followed by a new line.
void ExprListPrint(pSQLRSSCValueExprList* list);
