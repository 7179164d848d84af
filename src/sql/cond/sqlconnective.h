// The connectives of search conditions: AND, OR (operand lists, never
// empty) and NOT, evaluated in three-valued logic with short cuts, and the
// ordering of condition lists by estimated cost.
#pragma once

#include "sql/expr/sqlsearchcond.h"

// Shared body of And and Or: the owned operand list.
class SQLRSSCConnective : public SQLRSSCSearchCond {
public:
    explicit SQLRSSCConnective(pSQLRSSCSearchCondList* operands) : operands(operands) {}
    ~SQLRSSCConnective() override;

    void AttachContext(SQLPrepareContext& context) override;
    void Reset() override;
    void EstimateCost(double& a, double& b) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    SQLRSSCSearchCond* OptimizeSubqueries() override;
    SQLRSSCSearchCond* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    pSQLRSSCSearchCondList* Operands() { return operands; }

protected:
    void AcceptOperands(SQLVisitor& visitor);
    pSQLRSSCSearchCondList* CloneOperands(SQLCloneMap* map);
    void PrintAs(const char* name);
    // Folds the operands' PossibleTruthValues with fold.
    TruthValue FoldPossible(int32_t level, List<Interval<int>>& ranges, TruthValue (*fold)(TruthValue, TruthValue));

    pSQLRSSCSearchCondList* operands;  // owned, owns its conditions
};

class SQLRSSCAnd : public SQLRSSCConnective {
public:
    // c2's conjuncts, then c1's: nested Ands are flattened (and deleted).
    SQLRSSCAnd(SQLRSSCSearchCond* c1, SQLRSSCSearchCond* c2);
    explicit SQLRSSCAnd(pSQLRSSCSearchCondList* list) : SQLRSSCConnective(list) {}

    SQLRSSCSearchCond* Clone(SQLCloneMap* map) override { return new SQLRSSCAnd(CloneOperands(map)); }
    TruthValue Evaluate() override;
    void Accept(SQLVisitor& visitor) override;
    TruthValue PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) override {
        return FoldPossible(level, ranges, TruthSetAnd);
    }
    // Moves the conjuncts (a nested And's own) to conjuncts and deletes this node.
    void CollectConjuncts(pSQLRSSCSearchCondList& conjuncts) override;
    void Print() override { PrintAs("And("); }
    bool IsSimpleJoinCondition(int n) override;
};

class SQLRSSCOr : public SQLRSSCConnective {
public:
    SQLRSSCOr(SQLRSSCSearchCond* c1, SQLRSSCSearchCond* c2);  // c1, then c2; not flattened
    explicit SQLRSSCOr(pSQLRSSCSearchCondList* list) : SQLRSSCConnective(list) {}

    SQLRSSCSearchCond* Clone(SQLCloneMap* map) override { return new SQLRSSCOr(CloneOperands(map)); }
    TruthValue Evaluate() override;
    void Accept(SQLVisitor& visitor) override;
    TruthValue PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) override {
        return FoldPossible(level, ranges, TruthSetOr);
    }
    void Print() override { PrintAs("Or("); }
};

class SQLRSSCNot : public SQLRSSCSearchCond {
public:
    explicit SQLRSSCNot(SQLRSSCSearchCond* operand) : operand(operand) {}
    SQLRSSCSearchCond* Operand() const { return operand; }
    ~SQLRSSCNot() override { delete operand; }

    SQLRSSCSearchCond* Clone(SQLCloneMap* map) override { return new SQLRSSCNot(operand->Clone(map)); }
    void AttachContext(SQLPrepareContext& context) override { operand->AttachContext(context); }
    TruthValue Evaluate() override { return TruthNot(operand->Evaluate()); }
    void Reset() override { operand->Reset(); }
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& visitor) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override {
        operand->CollectColumnRefs(level, mode, refs);
    }
    TruthValue PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) override {
        return TruthSetNot(operand->PossibleTruthValues(level, ranges));
    }
    SQLRSSCSearchCond* OptimizeSubqueries() override;
    SQLRSSCSearchCond* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;

private:
    SQLRSSCSearchCond* operand;  // owned
};

// Reorders the list in place by ascending estimated cost (not stable).
void SortSearchCondsByCost(pSQLRSSCSearchCondList* list);
// Deletes every condition of the list, then the list.
void DeleteSearchCondList(pSQLRSSCSearchCondList* list);
