// The leaf value expressions: the six constants, the reinterpretation of a
// number as a date, timestamp or interval, the column reference and the
// parameter reference.
#pragma once

#include "sql/expr/sqlvalueexpr.h"
#include "sql/value/sqlparameter.h"

// Shared body of the constants: a value fixed at construction.
class SQLRSSCConstant : public SQLRSSCValueExpr {
public:
    // Reports 0 for a and 1 for b, the same fixed pair as the column and parameter references;
    // ExprListCost multiplies it by the weight of the element's position.
    void EstimateCost(double& a, double& b) override { a = 0, b = 1; }
    void CollectColumnRefs(int32_t, int, List<SQLRSSCColumnRef*>&) override {}
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    // A constant reads no column at any level, so the answer is a definite TV_FALSE and ranges is
    // left untouched.
    TruthValue GetColumnDependence(int32_t, List<Interval<int>>&) override { return TV_FALSE; }
    void OptimizeSubqueries() override {}
    // Hands out the address of the member itself, filled at construction, so Evaluate and Reset
    // have nothing to do. The pointer is good only as long as this node lives, and SQLExprProgram
    // later recognises the constant by that address.
    SQLValueStore* GetValueStore(SQLPrepareContext&) override { return &resultValue; }
    void Evaluate() override {}
    void Reset() override {}
    // The caller puts the returned pointer in this node's place, as ExprListSubstitute does, so
    // returning this keeps the node where it is.
    SQLRSSCValueExpr* Substitute(int32_t, List<int>&, List<SQLParameter*>&) override { return this; }
    void Print() override;
    const SQLValueStore& Value() const { return resultValue; }

protected:
    virtual const char* PrintName() const = 0;
    SQLValueStore resultValue;
};

// Arg is pasted into the public section and carries the constructor and, for some classes, an Is
// query. Equals dispatches twice: it calls the other node's Equals##Name with this already typed,
// so no cast is needed. For IntegerConst the macro yields the class SQLRSSCIntegerConst, the
// method EqualsIntegerConst and the print name "IntegerConst(", whose parenthesis is left open.
#define SQL_CONSTANT_CLASS(Name, Arg)                                                            \
    class SQLRSSC##Name : public SQLRSSCConstant {                                               \
    public:                                                                                      \
        Arg;                                                                                     \
        void Accept(SQLVisitor& v) override { v.Visit(this); }                                   \
        bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->Equals##Name(this); } \
        bool Equals##Name(SQLRSSC##Name* other) override;                                        \
        SQLRSSCValueExpr* Clone(SQLCloneMap*) override;                                          \
                                                                                                 \
    protected:                                                                                   \
        const char* PrintName() const override { return #Name "("; }                             \
    };

// Only the string, raw and integer constants override an Is query. SQLExprIsPassive relies on the
// integer one; SQLExprProgramPassive finds the other constants through their common base
// SQLRSSCConstant.
SQL_CONSTANT_CLASS(StringConst, SQLRSSCStringConst(uint32_t length, const char* bytes);
                   bool IsStringConst() override { return true; })
SQL_CONSTANT_CLASS(RawConst, SQLRSSCRawConst(uint32_t length, const void* bytes);
                   bool IsRawConst() override { return true; })
SQL_CONSTANT_CLASS(IntegerConst, explicit SQLRSSCIntegerConst(int32_t v) { resultValue.SetInteger(v); }
                   bool IsIntegerConst() override { return true; })
SQL_CONSTANT_CLASS(RealConst, explicit SQLRSSCRealConst(double v) { resultValue.SetReal(v); })
SQL_CONSTANT_CLASS(DateConst, explicit SQLRSSCDateConst(int32_t day) { resultValue.SetDate(day); })
SQL_CONSTANT_CLASS(TimestampConst, explicit SQLRSSCTimestampConst(int64_t s) { resultValue.SetTimestamp(s); })
#undef SQL_CONSTANT_CLASS

class SQLRSSCReinterpretCast : public SQLRSSCValueExpr {
public:
    SQLRSSCReinterpretCast(SQLRSSCValueExpr* operand, int castType);
    // The cast owns its operand, so a node passed to the constructor must not also be deleted by
    // another owner.
    ~SQLRSSCReinterpretCast() override { delete operand; }
    SQLRSSCValueExpr* Operand() const { return operand; }
    int CastType() const { return castType; }
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& v) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override {
        operand->CollectColumnRefs(level, mode, refs);
    }
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    // The cast reads no column of its own, so its dependence is exactly the operand's.
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override {
        return operand->GetColumnDependence(level, ranges);
    }
    void OptimizeSubqueries() override { operand->OptimizeSubqueries(); }
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    void Evaluate() override;
    void Reset() override { operand->Reset(); }
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsReinterpretCast(this); }
    bool EqualsReinterpretCast(SQLRSSCReinterpretCast* other) override;
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;

private:
    SQLRSSCValueExpr* operand;
    // Null in a new node. The destructor deletes the operand but not this store.
    SQLValueStore* operandValue = nullptr;
    int castType;
    SQLValueStore resultValue;
};

class SQLRSSCColumnRef : public SQLRSSCValueExpr {
public:
    SQLRSSCColumnRef(const ColumnDescriptor& descriptor, int32_t columnIndex, int32_t outerLevel);
    void EstimateCost(double& a, double& b) override { a = 0, b = 1; }
    void Accept(SQLVisitor& v) override { v.Visit(this); }
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override { result = descriptor; }
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void OptimizeSubqueries() override {}
    // The store of column columnIndex in the level outerLevel below the top;
    // a reference outside the context is an invalid tree.
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    // Nothing to compute, because the value sits in the store that GetValueStore returned.
    // SQLExprListStores and SQLExprProgram skip this call altogether, so work added here would not
    // run for them.
    void Evaluate() override {}
    void Reset() override {}
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsColumnRef(this); }
    // Only position and level count; the descriptor and the bound store are ignored. Column 2 at
    // level 0 equals another column 2 at level 0, but not column 2 at level -1.
    bool EqualsColumnRef(SQLRSSCColumnRef* other) override {
        return other->columnIndex == columnIndex && other->outerLevel == outerLevel;
    }
    bool IsColumnRef() override { return true; }
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override { PrintAs("ColumnRef("); }
    void PrintAsCompnr() { PrintAs("CompnrColumnRef("); }
    SQLRSSCValueExpr* Clone(SQLCloneMap*) override;

    int32_t GetColumnIndex() const { return columnIndex; }
    // Changes the index alone: descriptor and currentValue still belong to the former column until
    // RefreshDescriptor and a new binding bring them in line.
    void SetColumnIndex(int32_t i) { columnIndex = i; }
    int32_t GetOuterLevel() const { return outerLevel; }
    // Copies the descriptor of column columnIndex of the row source
    // -outerLevel entries below the top of the visitor's stack; outside the
    // stack or the row: SQLExInvalidExecTree.
    void RefreshDescriptor(SQLVisitor& visitor);
    const SQLValueStore* CurrentValue() const { return currentValue; }

private:
    void PrintAs(const char* name);

    int32_t columnIndex;
    int32_t outerLevel;  // 0 this level, -1 the enclosing one ...
    ColumnDescriptor descriptor;
    // Null until the reference is bound, so CurrentValue can return null.
    SQLValueStore* currentValue = nullptr;
};

class SQLRSSCParameterRef : public SQLRSSCValueExpr {
public:
    explicit SQLRSSCParameterRef(SQLParameter* parameter) : parameter(parameter) {}
    void EstimateCost(double& a, double& b) override { a = 0, b = 1; }
    void Accept(SQLVisitor& v) override { v.Visit(this); }
    void CollectColumnRefs(int32_t, int, List<SQLRSSCColumnRef*>&) override {}
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    // Unlike a constant, the node cannot rule out a dependence, since it knows nothing but the
    // parameter pointer; ranges stays untouched.
    TruthValue GetColumnDependence(int32_t, List<Interval<int>>&) override { return TV_UNKNOWN; }
    void OptimizeSubqueries() override {}
    SQLValueStore* GetValueStore(SQLPrepareContext&) override { return &resultValue; }
    // Copies the parameter's present value into this node's own store, the one GetValueStore
    // handed out. A later change of the parameter shows only after another Evaluate, which is why
    // a parameter reference does not count as passive and takes a CALL step in SQLExprProgram.
    void Evaluate() override { resultValue.Copy(*parameter->GetValueStore()); }
    void Reset() override {}
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsParameterRef(this); }
    // Compares the identity of the parameters, not their values: two different parameters that
    // both hold 5 are unequal.
    bool EqualsParameterRef(SQLRSSCParameterRef* other) override { return other->parameter == parameter; }
    bool IsParameterRef() override { return true; }
    SQLRSSCValueExpr* Substitute(int32_t, List<int>&, List<SQLParameter*>&) override { return this; }
    void Print() override { PrintAs(""); }
    void PrintAsCompnr() { PrintAs("Compnr"); }
    // The clone shares the same parameter and ignores the clone map. Its result store starts
    // fresh, so it needs its own Evaluate before it is read.
    SQLRSSCValueExpr* Clone(SQLCloneMap*) override { return new SQLRSSCParameterRef(parameter); }
    SQLParameter* GetParameter() const { return parameter; }

private:
    void PrintAs(const char* prefix);

    SQLParameter* parameter;  // not owned
    SQLValueStore resultValue;
};
