// The two-operand arithmetic expressions: Add, Subtract, Multiply, Divide
// and Modulo over integers, reals, dates, timestamps and intervals. Results
// wrap in two's complement; a zero divisor throws SQLExDEDivisionByZero;
// INT_MIN / -1 and INT_MIN % -1 (and their interval forms), and a real
// result outside the integer type it becomes, raise the layer's overflow
// error (SQLExDEDatetimeFieldOverflow, 22008 "Out of range") rather than
// trap. Type pairs outside the
// tables are refused by SQLArithTypesOk before a tree runs; reaching one
// here is the layer's own defect.
#pragma once

#include "sql/expr/sqlexprprogram.h"
#include "sql/expr/sqlvalueexpr.h"

// The result type of op ('+', '-', '*', '/', '%') for the operand types, or
// 0 when the pair is outside the operator's table.
int SQLArithResultType(char op, int left, int right);
// True for a numeric constant other than zero: a division by it never
// raises the division-by-zero error, so a database that answers NULL for a
// zero divisor may compute it.
bool SQLIsNonZeroConstant(SQLRSSCValueExpr* e);

class SQLRSSCBinaryOp : public SQLRSSCValueExpr {
public:
    SQLRSSCBinaryOp(SQLRSSCValueExpr* left, SQLRSSCValueExpr* right) : left(left), right(right) {}
    ~SQLRSSCBinaryOp() override;
    void EstimateCost(double& a, double& b) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void OptimizeSubqueries() override;
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    void Evaluate() override;
    void Reset() override;
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;
    SQLRSSCValueExpr* Left() const { return left; }
    SQLRSSCValueExpr* Right() const { return right; }

    // The parts of Evaluate for a caller that evaluates the operands itself
    // (SQLExprProgram), valid once the node is bound. True for the five
    // arithmetic operators, whose Evaluate is: the left operand, NULL when
    // it is NULL, the right operand, then Combine.
    bool IsArithmetic() const { return arithmetic; }
    const SQLValueStore* LeftStore() const { return leftStore; }
    const SQLValueStore* RightStore() const { return rightStore; }
    SQLValueStore& Result() { return result; }
    int IntegerOp() const { return integerOp; }  // 0, or the op of SQLArithIntegers
    // The result of the evaluated operands: NULL when one is, two integers
    // in line, else the operator's table.
    void Combine() {
        if (leftStore->IsNull() || rightStore->IsNull()) {
            result.SetNull();
            return;
        }
        if (integerOp && leftStore->GetType() == ZSQL_INTEGER && rightStore->GetType() == ZSQL_INTEGER) {
            result.SetInteger(SQLArithIntegers(integerOp, leftStore->GetInteger(), rightStore->GetInteger()));
            return;
        }
        Compute(*leftStore, *rightStore);
    }

protected:
    // Computes result from the two non-NULL operand stores.
    virtual void Compute(const SQLValueStore& l, const SQLValueStore& r) = 0;
    virtual const char* PrintName() const = 0;
    virtual bool NewLineBetween() const { return false; }
    // Nullable indicator of the two operands' descriptors.
    int NullableOf(ColumnDescriptor& l, ColumnDescriptor& r);
    bool SameOperands(SQLRSSCBinaryOp* other) { return left->Equals(other->left) && right->Equals(other->right); }
    template <class T>
    SQLRSSCValueExpr* CloneAs(SQLCloneMap* map);

    SQLValueStore result;
    SQLRSSCValueExpr* left;   // owned
    SQLRSSCValueExpr* right;  // owned
    SQLValueStore* leftStore = nullptr;
    SQLValueStore* rightStore = nullptr;
    bool leftPassive = false, rightPassive = false;  // an operand whose Evaluate does nothing
    bool arithmetic = false;  // Add, Subtract, Multiply, Divide or Modulo
    int integerOp = 0;  // 1 add, 2 subtract, 3 multiply: two integers computed in line (SQLArithIntegers)
};

// Clones the operands and builds a T of them; the clones go again when a
// step throws.
template <class T>
inline SQLRSSCValueExpr* SQLRSSCBinaryOp::CloneAs(SQLCloneMap* map) {
    SQLRSSCValueExpr* l = left->Clone(map);
    SQLRSSCValueExpr* r = nullptr;
    try {
        r = right->Clone(map);
        return new T(l, r);
    } catch (...) {
        delete l;
        delete r;
        throw;
    }
}

#define SQL_ARITH_CLASS(Name, text)                                                                 \
    class SQLRSSC##Name : public SQLRSSCBinaryOp {                                                  \
    public:                                                                                         \
        using SQLRSSCBinaryOp::SQLRSSCBinaryOp;                                                     \
        void Accept(SQLVisitor& v) override {                                                       \
            left->Accept(v);                                                                        \
            right->Accept(v);                                                                       \
            v.Visit(this);                                                                          \
        }                                                                                           \
        void GetColumnDescriptor(ColumnDescriptor& result) override;                                \
        bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->Equals##Name(this); } \
        bool Equals##Name(SQLRSSC##Name* other) override { return SameOperands(other); }            \
        SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;                                         \
                                                                                                    \
    protected:                                                                                      \
        void Compute(const SQLValueStore& l, const SQLValueStore& r) override;                      \
        const char* PrintName() const override { return text; }

SQL_ARITH_CLASS(Add, "Add(")
    bool NewLineBetween() const override { return true; }
};
SQL_ARITH_CLASS(Subtract, "Subtract(")
    bool NewLineBetween() const override { return true; }
};
SQL_ARITH_CLASS(Multiply, "Multiply(")
};
SQL_ARITH_CLASS(Divide, "Divide(")
};
SQL_ARITH_CLASS(Modulo, "Modulo(")
};
#undef SQL_ARITH_CLASS
