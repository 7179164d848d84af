// SQLCondProgram: a bound search condition laid out flat for the per-row
// loop of a filter. A comparison of two single values is a step that
// evaluates its operands and compares their stores in line, IS NULL one
// that tests its operand's store; AND, OR and NOT are steps followed by
// their operands' steps, evaluated with the connectives' short cuts; any
// other condition is one step that calls its Evaluate. Evaluate answers
// what the condition's Evaluate answers, with the same errors.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/cond/sqlpredicate.h"

class SQLRSSCSearchCond;
class SQLRSSCValueExpr;
struct SQLRSBlock;

class SQLCondProgram {
public:
    // The steps of c, whose operands are bound (AttachContext).
    void Build(SQLRSSCSearchCond* c);
    // The steps of the AND of conjuncts (none: no steps).
    void Build(const std::vector<SQLRSSCSearchCond*>& conjuncts);
    void Clear() { steps.clear(); }
    bool Empty() const { return steps.empty(); }
    // A comparison of two integer stores in line, the rest through Run.
    TruthValue Evaluate() const {
        const Step& s = steps[0];
        if (s.kind == COMPARE && !s.leftExpr && !s.rightExpr && s.left->type == ZSQL_INTEGER &&
            s.right->type == ZSQL_INTEGER && (s.left->isNull | s.right->isNull) == 0)
            return SQLIntegersHold(s.op, s.left->value.i, s.right->value.i) != s.negate ? TV_TRUE : TV_FALSE;
        return Run(0);
    }
    // A comparison read where a block's rows lie: a column of the block
    // against another one or against a store outside the block.
    struct InPlace {
        int32_t column = 0;   // the block's column on the left of op
        int32_t other = -1;   // the block's column on the right, or -1: store
        const SQLValueStore* store = nullptr;  // the right side when other is -1
        int8_t op = 0;
        bool negate = false;  // NOT_EQUAL, as the negated EQUAL
        bool steady = false;  // the store is a constant's: it never changes
    };
    // True, with plan made, when the condition is one comparison in line of
    // a column of the block with another column or a store outside it.
    bool PlanInPlace(const SQLRSBlock& block, InPlace& plan) const;
    // The rows from to block.rows - 1 of the planned block for which
    // Evaluate, over the row loaded into the block's stores, would answer
    // TRUE, in order into rows (room for block.rows - from): their number.
    // -1, with nothing read, when the plan's store does not hold an integer
    // (not NULL) now.
    static int32_t Select(const InPlace& plan, const SQLRSBlock& block, int32_t from, int32_t* rows);

private:
    enum Kind : uint8_t { CALL, COMPARE, IS_NULL, AND, OR, NOT };
    struct Step {
        Kind kind;
        bool negate;   // COMPARE: NOT_EQUAL, as the negated EQUAL
        int8_t op;     // COMPARE: the operator
        bool leftSteady, rightSteady;  // COMPARE: the operand is a constant
        uint32_t end;  // the step after this one's operands
        SQLRSSCSearchCond* cond;           // CALL
        SQLRSSCValueExpr* leftExpr;        // COMPARE, IS_NULL: evaluated first; NULL for a column or constant
        SQLRSSCValueExpr* rightExpr;       // COMPARE
        const SQLValueStore* left;         // COMPARE, IS_NULL
        const SQLValueStore* right;        // COMPARE
    };
    void Add(SQLRSSCSearchCond* c);
    TruthValue Run(uint32_t i) const;

    std::vector<Step> steps;
};
