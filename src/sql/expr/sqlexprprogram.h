// SQLExprProgram: bound expressions laid out flat for the per-row loop of
// a projection. Columns and constants take no step (their stores hold their
// values); an arithmetic node takes a step after the steps of its operands
// that adds, subtracts or multiplies two integers in line and otherwise
// leaves the operands' stores to the node (SQLRSSCBinaryOp::Combine); a
// NULL left operand skips the right operand's steps as the node's Evaluate
// does. Any other node is one step that calls its Evaluate. Running the
// steps in order gives every store the value, and raises the error, that
// the expressions' Evaluate would.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/exectree/sqlrsblock.h"
#include "sql/value/sqlvaluestore.h"

class SQLRSSCValueExpr;

// Two integers added (op 1), subtracted (2) or multiplied (3), wrapped in
// two's complement as each operator's table computes them.
inline int32_t SQLArithIntegers(int op, int32_t a, int32_t b) {
    uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
    return static_cast<int32_t>(op == 1 ? x + y : op == 2 ? x - y : x * y);
}

class SQLExprProgram {
public:
    void Clear() {
        steps.clear();
        constants.clear();
        outputs.clear();
        rows.Clear();
    }
    // Appends the steps of e, whose stores are bound (GetValueStore).
    void Append(SQLRSSCValueExpr* e);
    bool Empty() const { return steps.empty(); }
    // The steps in order; two integers in line, the rest through RunOther.
    // An operator's result store only ever holds numbers, dates and
    // intervals (no buffer), so its word makes it an integer as SetInteger
    // would.
    void Run() const {
        const uint64_t k = SQLValueStore::kIntegerWord;
        for (const Step *s = steps.data(), *end = s + steps.size(); s < end; s++) {
            if (((s->left->FlagWord() ^ k) | (s->right->FlagWord() ^ k)) == 0)
                s->result->SetIntegerInPlace(SQLArithIntegers(s->kind, s->left->value.i, s->right->value.i));
            else
                s = RunOther(s);
        }
    }

    // The steps over all rows of a block at once, when every operand is an
    // integer throughout it (a column of the block's source, an integer
    // constant, an earlier step's result) and Run would thus compute each
    // row in line: the results kept per row, the result stores given the
    // integer word. False, with nothing done, when a row could take
    // another road. A planned row writes only the kept stores (the n
    // stores that the caller reads) that Load and Run would change; the
    // others are left as they are, for nothing reads them until a row is
    // run again.
    bool Plan(const SQLRSBlock& block, SQLValueStore* const* kept, int32_t n);
    // Row j of the planned block into the kept stores, as its Load and then
    // Run would leave them.
    void RunPlanned(int32_t j) const { rows.Put(j); }

private:
    // ADD, SUBTRACT and MULTIPLY are the operators' codes of SQLArithIntegers.
    enum Kind : uint8_t { ADD = 1, SUBTRACT = 2, MULTIPLY = 3, COMBINE, CALL, LEFT_NULL };
    struct Step {
        Kind kind;
        int32_t skip;               // LEFT_NULL: the steps passed over when the left operand is NULL
        const SQLValueStore* left;  // the operands' and the result's stores of an operator (never null)
        const SQLValueStore* right;  // a store never an integer unless ADD, SUBTRACT or MULTIPLY
        SQLValueStore* result;
        SQLRSSCValueExpr* node;  // CALL: the node; otherwise its SQLRSSCBinaryOp
    };
    // Runs step s, unless two integers in line: the last step it took.
    const Step* RunOther(const Step* s) const;

    // A store of the block's source or a planned step's result store, and
    // its values, row 0 of the block first.
    struct Output {
        SQLValueStore* result;
        const int32_t* values;
    };
    // An operand of a planned step over the block's rows: its values, or,
    // when values is null, the integer k on every row.
    struct Operand {
        const int32_t* values;
        int32_t k;
    };
    // The operand store s over the planned block; false when s is not an
    // integer throughout.
    bool PlannedValues(const SQLValueStore* s, const SQLRSBlock& block, Operand& out) const;
    // The values of a planned output's store (a column of the block or a
    // step's result), or null.
    const int32_t* OutputValues(const SQLValueStore* s, const SQLRSBlock& block) const;

    std::vector<Step> steps;
    std::vector<const SQLValueStore*> constants;  // the constant operands' stores
    std::vector<Output> outputs;                  // of the planned block: its columns, then the operators
    std::vector<int32_t> lanes;                   // the planned block's values
    SQLRSLanes rows;                              // the kept stores that a planned row writes
};

// True when e's Evaluate does nothing: a column reference or a constant.
bool SQLExprProgramPassive(SQLRSSCValueExpr* e);
