// The string and array expressions: Concatenate (a || b), Substr (bytes by
// start and optional length), Trim (one Vmc character from either or both
// ends) and Indexing (an element of an array value, 1-based). Vmc text is
// walked without reading past its end: a character that a substring cut is
// taken as the bytes that are left.
#pragma once

#include "sql/common/refptr.h"
#include "sql/expr/sqlarith.h"

// Leaves evaluation to SQLRSSCBinaryOp and supplies the joining of two values in Compute. Operand
// order matters for the descriptor too, whose type is the left one's.
class SQLRSSCConcatenate : public SQLRSSCBinaryOp {
public:
    using SQLRSSCBinaryOp::SQLRSSCBinaryOp;
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& v) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    // Double dispatch: other receives this under its concrete type, so no cast or type test is
    // needed. The same object is equal without looking at the operands.
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsConcatenate(this); }
    bool EqualsConcatenate(SQLRSSCConcatenate* other) override { return SameOperands(other); }
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override { return CloneAs<SQLRSSCConcatenate>(map); }

protected:
    void Compute(const SQLValueStore& l, const SQLValueStore& r) override;
    const char* PrintName() const override { return "Concatenate("; }
};

// Replaces the shared evaluation with its own, since the index alone can decide the result before
// the array is needed.
class SQLRSSCIndexing : public SQLRSSCBinaryOp {
public:
    using SQLRSSCBinaryOp::SQLRSSCBinaryOp;  // (array, index)
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& v) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void Evaluate() override;  // the index first
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsIndexing(this); }
    bool EqualsIndexing(SQLRSSCIndexing* other) override { return SameOperands(other); }
    bool IsIndexing() override { return true; }
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override { return CloneAs<SQLRSSCIndexing>(map); }

protected:
    // Empty because Evaluate above writes result itself and does not go through Compute.
    void Compute(const SQLValueStore&, const SQLValueStore&) override {}
    const char* PrintName() const override { return "Indexing("; }
};

// Keeps two or three operands in cells and treats them alike through Count, Operand and Cell, so
// most methods are one loop. GetValueStore must have been called before Evaluate; Substitute
// belongs before both, as the stores fetched are those of the operands present at that time.
class SQLRSSCSubstr : public SQLRSSCValueExpr {
public:
    // length may be NULL (to the end).
    SQLRSSCSubstr(SQLRSSCValueExpr* source, SQLRSSCValueExpr* start, SQLRSSCValueExpr* length);
    // For cells that already have an owner; an empty length cell means that no length was given.
    SQLRSSCSubstr(const RefPtr<SQLRSSCValueExpr>& source, const RefPtr<SQLRSSCValueExpr>& start,
                  const RefPtr<SQLRSSCValueExpr>& length);
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& v) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void OptimizeSubqueries() override;
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    void Evaluate() override;
    void Reset() override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsSubstr(this); }
    bool EqualsSubstr(SQLRSSCSubstr* other) override;
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;
    // Source, start and (when given) length.
    int Count() const { return length.IsNone() ? 2 : 3; }
    // Index 2 is meaningful only when Count() is 3; callers loop up to Count() and use the pointer
    // without a test.
    SQLRSSCValueExpr* Operand(int i) const { return i == 0 ? source.Get() : i == 1 ? start.Get() : length.Get(); }

private:
    // Returns the member itself and not a copy, so that Substitute can put another expression in
    // its place.
    RefPtr<SQLRSSCValueExpr>& Cell(int i) { return i == 0 ? source : i == 1 ? start : length; }

    // GetValueStore gives out the address of this store, and each Evaluate overwrites the value in
    // it. A reader must take the value before the next evaluation.
    SQLValueStore result;
    RefPtr<SQLRSSCValueExpr> source, start, length;
    // Borrowed from the operands by GetValueStore and not freed here.
    SQLValueStore* stores[3] = {nullptr, nullptr, nullptr};  // source, start, length
};

// Works like Substr with a fixed source and an optional character. Each method that touches the
// character first tests whether it is there, or passes it to a helper that does.
class SQLRSSCTrim : public SQLRSSCValueExpr {
public:
    // Plain values, not bits: LEADING | TRAILING is 1, not BOTH. Evaluate therefore compares with
    // BOTH separately for each end.
    enum { LEADING = 0, TRAILING = 1, BOTH = 2 };
    // character may be NULL (a blank).
    SQLRSSCTrim(int spec, SQLRSSCValueExpr* character, SQLRSSCValueExpr* source);
    SQLRSSCTrim(int spec, const RefPtr<SQLRSSCValueExpr>& character, const RefPtr<SQLRSSCValueExpr>& source);
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& v) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void OptimizeSubqueries() override;
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    void Evaluate() override;
    void Reset() override;
    // Identity only: two Trims with equal operands count as different, unlike two Substrs.
    bool Equals(SQLRSSCValueExpr* other) override { return other == this; }
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;
    int Spec() const { return spec; }
    // Without a character there is no expression to return, so a caller has to be ready for that
    // case.
    SQLRSSCValueExpr* Character() const { return character.Get(); }
    SQLRSSCValueExpr* Source() const { return source.Get(); }

private:
    SQLValueStore result;
    int spec;
    RefPtr<SQLRSSCValueExpr> character;  // may be none
    RefPtr<SQLRSSCValueExpr> source;
    // Both stores are borrowed from the operands and are set by GetValueStore, which must precede
    // Evaluate.
    SQLValueStore* characterStore = nullptr;
    SQLValueStore* sourceStore = nullptr;
};
