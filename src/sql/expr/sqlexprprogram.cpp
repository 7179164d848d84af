// The flat steps of bound expressions and their run.
#include "sql/expr/sqlexprprogram.h"

#include <algorithm>
#include <cassert>

#include "sql/exectree/sqlrsblock.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"

namespace {
// Its flag word is not the integer word, so a step that names it fails the test in Run and goes to
// RunOther, even when its other operand is an integer.
const SQLValueStore noInteger;  // an operand store of the steps never run in line
}  // namespace

bool SQLExprProgramPassive(SQLRSSCValueExpr* e) {
    return SQLExprIsPassive(e) || dynamic_cast<SQLRSSCConstant*>(e) != nullptr;
}

// Lays the tree out operands first. For c1 + (c2 * 3) the steps are LEFT_NULL on c1 with skip 2,
// MULTIPLY, ADD; the columns and the 3 add none.
void SQLExprProgram::Append(SQLRSSCValueExpr* e) {
    if (SQLExprProgramPassive(e)) return;
    SQLRSSCBinaryOp* op = dynamic_cast<SQLRSSCBinaryOp*>(e);
    if (!op || !op->IsArithmetic()) {
        // The node evaluates its whole subtree itself, so its children get no steps. The null
        // result is never written, because noInteger keeps this step out of the inline path.
        steps.push_back({CALL, 0, &noInteger, &noInteger, nullptr, e});
        return;
    }
    // PlannedValues takes a store outside the block as fixed for all rows only if it is listed
    // here.
    if (dynamic_cast<SQLRSSCConstant*>(op->Left())) constants.push_back(op->LeftStore());
    if (dynamic_cast<SQLRSSCConstant*>(op->Right())) constants.push_back(op->RightStore());
    Append(op->Left());
    if (!SQLExprProgramPassive(op->Right())) {
        size_t test = steps.size();
        steps.push_back({LEFT_NULL, 0, op->LeftStore(), &noInteger, &op->Result(), op});
        Append(op->Right());
        steps[test].skip = static_cast<int32_t>(steps.size() - test);  // the right's steps and this operator's
    }
    // A nonzero IntegerOp is cast straight to Kind, so its codes must stay equal to ADD, SUBTRACT
    // and MULTIPLY.
    if (op->IntegerOp())
        steps.push_back({static_cast<Kind>(op->IntegerOp()), 0, op->LeftStore(), op->RightStore(), &op->Result(), op});
    else
        steps.push_back({COMBINE, 0, op->LeftStore(), &noInteger, &op->Result(), op});
}

const SQLExprProgram::Step* SQLExprProgram::RunOther(const Step* s) const {
    switch (s->kind) {
    // These three arrive here only when at least one operand is not an integer; the node then
    // combines the stores as for COMBINE.
    case ADD:
    case SUBTRACT:
    case MULTIPLY:
    case COMBINE: static_cast<SQLRSSCBinaryOp*>(s->node)->Combine(); break;
    case CALL: s->node->Evaluate(); break;
    case LEFT_NULL:
        if (s->left->IsNull()) {
            s->result->SetNull();
            // Lands on the operator's own step, and the increment in Run then passes it. In the
            // example at Append, 0 + 2 reaches ADD, which is not run, so the NULL just set stays.
            s += s->skip;
            assert(s < steps.data() + steps.size());
        }
        break;
    }
    return s;
}

namespace {
// out[j] = x op y for the n rows, each operand its values or its k on every
// row, op an operator's code of SQLArithIntegers.
template <int op>
void Combine(const int32_t* x, int32_t kx, const int32_t* y, int32_t ky, int32_t* out, int32_t n) {
    if (x && y)
        for (int32_t j = 0; j < n; j++) out[j] = SQLArithIntegers(op, x[j], y[j]);
    else if (x)
        for (int32_t j = 0; j < n; j++) out[j] = SQLArithIntegers(op, x[j], ky);
    else if (y)
        for (int32_t j = 0; j < n; j++) out[j] = SQLArithIntegers(op, kx, y[j]);
    else
        std::fill(out, out + n, SQLArithIntegers(op, kx, ky));
}
}  // namespace

const int32_t* SQLExprProgram::OutputValues(const SQLValueStore* s, const SQLRSBlock& block) const {
    // a column of the block (outputs[c])
    const int32_t c = block.ColumnOf(s);
    // Works because Plan enters the columns first and in order, so outputs[c] is column c; the
    // step results follow from index block.columns.
    if (c >= 0) return outputs[static_cast<size_t>(c)].values;
    for (size_t k = static_cast<size_t>(block.columns); k < outputs.size(); k++)
        if (outputs[k].result == s) return outputs[k].values;
    return nullptr;
}

bool SQLExprProgram::PlannedValues(const SQLValueStore* s, const SQLRSBlock& block, Operand& out) const {
    out = {OutputValues(s, block), 0};
    if (out.values) return true;
    // Holding an integer now is not enough: a store that is not a listed constant might change
    // between rows. A NULL constant fails on its word.
    if (s->FlagWord() != SQLValueStore::kIntegerWord ||
        std::find(constants.begin(), constants.end(), s) == constants.end())
        return false;
    out.k = s->value.i;
    return true;
}

bool SQLExprProgram::Plan(const SQLRSBlock& block, SQLValueStore* const* kept, int32_t count) {
    outputs.clear();
    rows.Clear();
    const int32_t n = block.rows;
    if (n <= 0) return false;
    // a lane per column and per step
    size_t need = (static_cast<size_t>(block.columns) + steps.size()) * static_cast<size_t>(n);
    // Sized once before any pointer is taken, because outputs points into lanes and a later growth
    // would move them. Two columns, three steps and 100 rows need 500 values at most; columns used
    // in place leave their share free.
    if (lanes.size() < need) lanes.resize(need);
    int32_t* free = lanes.data();
    for (int32_t c = 0; c < block.columns; c++) {
        const int32_t* column = block.values[c] + block.first;
        // Big-endian values are converted once into a lane; otherwise the plan points straight
        // into the block's column memory, which must then stay in place while the plan is used.
        if (block.bigEndian) {
            int32_t* out = free;
            free += n;
            for (int32_t j = 0; j < n; j++) out[j] = SQLRSBlock::IntegerAt(reinterpret_cast<const char*>(column + j));
            column = out;
        }
        outputs.push_back({&block.Store(c), column});
    }
    for (const Step& s : steps) {
        Operand x, y;
        if (s.kind == LEFT_NULL) {
            // never NULL: the right operand's steps always run
            if (PlannedValues(s.left, block, x)) continue;
        } else if ((s.kind == ADD || s.kind == SUBTRACT || s.kind == MULTIPLY) && PlannedValues(s.left, block, x) &&
                   PlannedValues(s.right, block, y)) {
            int32_t* out = free;
            free += n;
            if (s.kind == ADD) Combine<ADD>(x.values, x.k, y.values, y.k, out, n);
            else if (s.kind == SUBTRACT) Combine<SUBTRACT>(x.values, x.k, y.values, y.k, out, n);
            else Combine<MULTIPLY>(x.values, x.k, y.values, y.k, out, n);
            // Entered once computed, so that a later step finds this result as its operand; the
            // operands-first order of the steps guarantees it is there in time.
            outputs.push_back({s.result, out});
            continue;
        }
        // A CALL, a COMBINE or an operand that is not an integer throughout ends the plan. No
        // result store has been written so far, so the caller can still run row by row.
        outputs.clear();
        return false;
    }
    // Done only when every step is planned. The 0 is a placeholder that gives the store its
    // integer word; RunPlanned brings the row's value into the kept ones.
    for (size_t k = static_cast<size_t>(block.columns); k < outputs.size(); k++) outputs[k].result->SetIntegerInPlace(0);
    // each kept store once; one that no row changes (a constant) is not written
    for (int32_t i = 0; i < count; i++) {
        bool again = false;
        // For kept stores A, B, A the third is passed over, so a row writes A once.
        for (int32_t e = 0; e < i; e++) again = again || kept[e] == kept[i];
        const int32_t* values = again ? nullptr : OutputValues(kept[i], block);
        if (values) rows.Add(kept[i], values);
    }
    return true;
}
