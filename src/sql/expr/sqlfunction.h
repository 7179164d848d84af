// The named scalar functions: CONVERT_TZ, CAST, EXTRACT, UPPER and LOWER,
// and the three functions over multi-language values. Each holds its
// arguments in shared cells; an argument that is NULL makes the result NULL
// and the later arguments are not evaluated. Data errors are SQLSTATE 42I91
// (native 318); timestamps are 64-bit, and where the platform's 32-bit time
// functions stand (time zones, dates to timestamps) a value outside 32 bits
// is refused, never wrapped.
#pragma once

#include "sql/common/array.h"
#include "sql/common/refptr.h"
#include "sql/expr/sqlvalueexpr.h"

// Models function calls as expression nodes that keep ordered arguments and own the store for
// their single result. A node is built, given its arguments with AddArgument, bound through
// GetValueStore and then evaluated as often as needed; each evaluation overwrites the same result.
// The base class handles walking, binding, substitution and comparison, while derived classes add
// parameters fixed at construction, such as a cast target or language index. Those parameters must
// take part in both Equals and Clone, or different calls would compare equal and copies would lose
// them.
class SQLRSSCFunction : public SQLRSSCValueExpr {
public:
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& v) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void OptimizeSubqueries() override;
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    void Reset() override;
    // Double dispatch: the other node is asked through a virtual method that names this node's
    // type, so no type test or cast is needed. The pointer comparison settles the case of a node
    // compared with itself.
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsFunction(this); }
    // Enough for functions without parameters. A subclass that does not override Equals is told
    // apart by its name in SameArguments.
    bool EqualsFunction(SQLRSSCFunction* other) override { return SameArguments(other); }
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;

    virtual int GetTokenType() const = 0;
    virtual const char* GetName() const = 0;

    void AddArgument(const RefPtr<SQLRSSCValueExpr>& argument) { arguments.Append(argument); }
    RefPtr<SQLRSSCValueExpr> GetArgument(int32_t i) const { return *arguments.At(i); }
    // Returns NULL for a function without arguments, where At(0) would have no element.
    SQLRSSCValueExpr* FirstArgument() const { return arguments.Count() ? arguments.At(0)->Get() : nullptr; }
    int32_t GetArgumentCount() const { return arguments.Count(); }
    // Usable only after GetValueStore, and current only after the argument has been evaluated.
    SQLValueStore* GetArgumentValue(int32_t i) const { return *argumentValues.At(i); }

protected:
    // Evaluates the arguments in order; false (result NULL) at the first NULL.
    bool EvaluateArguments();
    // True when name, argument count and each argument in its position agree; parameters of
    // derived classes are left to their own methods.
    bool SameArguments(SQLRSSCFunction* other);
    // Appends clones of every argument to copy (deleted when a step throws).
    SQLRSSCValueExpr* CloneArguments(SQLRSSCFunction* copy, SQLCloneMap* map);
    void PrintArguments();

    // Its address is what GetValueStore returns, so the node must outlive the users of that
    // pointer.
    SQLValueStore resultValue;
    // Substitute may replace the content of a cell, so a raw argument pointer should not be kept
    // across it.
    Array<RefPtr<SQLRSSCValueExpr>> arguments;
    // Runs parallel to arguments once bound and is rebuilt by each GetValueStore call. The
    // destructor does not free these stores, as the array holds plain pointers.
    Array<SQLValueStore*> argumentValues;
};

// Takes a timestamp, the zone it is read in and the zone wanted. It has no parameters beyond its
// arguments, so the inherited comparison and walk are enough.
class SQLRSSCConvertTZ : public SQLRSSCFunction {
public:
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    void Evaluate() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override { return CloneArguments(new SQLRSSCConvertTZ(), map); }
    int GetTokenType() const override { return 570; }
    const char* GetName() const override { return "CONVERT_TZ"; }
};

// Converts between integer and string and between date and timestamp. The target is part of the
// node, not an argument.
class SQLRSSCCast : public SQLRSSCFunction {
public:
    SQLRSSCCast(int type, int32_t length, int fixed) : targetType(type), targetLength(length), targetFixed(fixed) {}
    void Accept(SQLVisitor& v) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    void Evaluate() override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsCast(this); }
    // All three target properties count: casts of one argument to CHAR(5) and VARCHAR(5) differ
    // only in targetFixed and are not equal.
    bool EqualsCast(SQLRSSCCast* o) override {
        return SameArguments(o) && o->targetType == targetType && o->targetLength == targetLength &&
               o->targetFixed == targetFixed;
    }
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override {
        return CloneArguments(new SQLRSSCCast(targetType, targetLength, targetFixed), map);
    }
    int GetTokenType() const override { return 571; }
    const char* GetName() const override { return "CAST"; }

private:
    void CastToInteger(const SQLValueStore& v);
    void CastToString(const SQLValueStore& v);
    void TimestampToDate(const SQLValueStore& v);
    void DateToTimestamp(const SQLValueStore& v);

    // Compared with the argument's type at each evaluation to choose the conversion.
    int targetType;
    int32_t targetLength;  // 0: none
    int targetFixed;       // 1 CHAR, 0 VARCHAR
};

// Takes one field out of a date or timestamp as an integer.
class SQLRSSCExtract : public SQLRSSCFunction {
public:
    explicit SQLRSSCExtract(int field) : extractField(field) {}
    void Accept(SQLVisitor& v) override;
    int Field() const { return extractField; }
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    void Evaluate() override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsExtract(this); }
    // YEAR and MONTH of the same argument share the name EXTRACT, so the field has to be compared
    // as well.
    bool EqualsExtract(SQLRSSCExtract* o) override { return SameArguments(o) && o->extractField == extractField; }
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override { return CloneArguments(new SQLRSSCExtract(extractField), map); }
    int GetTokenType() const override { return 572; }
    const char* GetName() const override { return "EXTRACT"; }

private:
    int extractField;  // 0 YEAR .. 5 SECOND
};

// One class serves both case functions; toUpper decides the name, token type and direction of the
// conversion.
class SQLRSSCFold : public SQLRSSCFunction {
public:
    explicit SQLRSSCFold(int upper) : toUpper(upper) {}
    int IsUpper() const { return toUpper; }
    void Accept(SQLVisitor& v) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    void Evaluate() override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsFold(this); }
    bool EqualsFold(SQLRSSCFold* o) override { return SameArguments(o) && o->toUpper == toUpper; }
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override { return CloneArguments(new SQLRSSCFold(toUpper), map); }
    int GetTokenType() const override { return toUpper ? 573 : 574; }
    const char* GetName() const override { return toUpper ? "UPPER" : "LOWER"; }

private:
    // Any nonzero value means upper case. Evaluate reduces it to 1 or 0, but EqualsFold compares
    // it as stored.
    int toUpper;
};

// The ML functions share the element lookup of a multi-language value.
class SQLRSSCMLFunction : public SQLRSSCFunction {
public:
    // The index is stored unchecked; Evaluate tests it against the element count when the value is
    // an array.
    explicit SQLRSSCMLFunction(int index) : languageIndex(index) {}
    void Accept(SQLVisitor& v) override;
    void Evaluate() override;
    void Print() override;
    int LanguageIndex() const { return languageIndex; }

protected:
    // Called by Evaluate with one element that is not NULL, after its type check. The
    // implementation writes resultValue.
    virtual void FromElement(const SQLValueStore& element) = 0;
    // The arguments' Accept, when the visitor walks them.
    void AcceptArguments(SQLVisitor& v);
    int languageIndex;  // a data-language index, 63 "und  "
};

// Returns the text of the chosen element as a plain string.
class SQLRSSCMLOneLang : public SQLRSSCMLFunction {
public:
    using SQLRSSCMLFunction::SQLRSSCMLFunction;
    // Each ML class has its own Accept so that Visit gets a pointer of that class; the walk over
    // the arguments stays shared.
    void Accept(SQLVisitor& v) override {
        AcceptArguments(v);
        v.Visit(this);
    }
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsMLOneLang(this); }
    bool EqualsMLOneLang(SQLRSSCMLOneLang* o) override { return SameArguments(o) && o->languageIndex == languageIndex; }
    // Lets callers recognise this node through the base interface without a cast.
    bool IsMLOneLang() override { return true; }
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override { return CloneArguments(new SQLRSSCMLOneLang(languageIndex), map); }
    int GetTokenType() const override { return 575; }
    const char* GetName() const override { return "MLOneLang"; }

protected:
    void FromElement(const SQLValueStore& element) override;
};

// Returns the five-byte language code that belongs to the chosen element.
class SQLRSSCMLLangOf : public SQLRSSCMLFunction {
public:
    using SQLRSSCMLFunction::SQLRSSCMLFunction;
    void Accept(SQLVisitor& v) override {
        AcceptArguments(v);
        v.Visit(this);
    }
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsMLLangOf(this); }
    bool EqualsMLLangOf(SQLRSSCMLLangOf* o) override { return SameArguments(o) && o->languageIndex == languageIndex; }
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override { return CloneArguments(new SQLRSSCMLLangOf(languageIndex), map); }
    int GetTokenType() const override { return 576; }
    const char* GetName() const override { return "MLLangOf"; }

protected:
    void FromElement(const SQLValueStore& element) override;
};

// Returns an integer flag, 1 or 0, telling whether the chosen element is a multi-language string
// with a blank language code.
class SQLRSSCMLCheckInLang : public SQLRSSCMLFunction {
public:
    using SQLRSSCMLFunction::SQLRSSCMLFunction;
    void Accept(SQLVisitor& v) override {
        AcceptArguments(v);
        v.Visit(this);
    }
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsMLCheckInLang(this); }
    bool EqualsMLCheckInLang(SQLRSSCMLCheckInLang* o) override {
        return SameArguments(o) && o->languageIndex == languageIndex;
    }
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override {
        return CloneArguments(new SQLRSSCMLCheckInLang(languageIndex), map);
    }
    int GetTokenType() const override { return 577; }
    const char* GetName() const override { return "MLCheckInLang"; }

protected:
    void FromElement(const SQLValueStore& element) override;
};
