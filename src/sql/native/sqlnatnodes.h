// The native SQL nodes: a small tree that writes one SELECT text into a
// Printer. Five families (value expressions, search conditions, FROM items,
// table aliases, queries) shared through RefPtr cells; a node owns the
// RefPtrs it holds. Aliases get their numbers from the generation context
// only while text is written, so a tree written twice gives the same text.
// Identifiers written here come from driver dictionaries (whose build
// checked them) or are made by the layer ("c000", "t0"); values are never
// written into the text: they are parameter markers.
#pragma once

#include <cstdint>

#include "sql/common/array.h"
#include "sql/common/list.h"
#include "sql/common/refptr.h"
#include "sql/common/sqlprinter.h"
#include "sql/common/sqlstring.h"
#include "sql/common/sqlutil.h"
#include "sql/value/sqlvaluestore.h"

struct dbs_column;
struct dbs_dd;
class SQLParameter;
class SQLSchema;
class SQLSimplifyInfo;
class SQLRSNatAlias;
class SQLRSNatParamMarker;
class SQLRSNatQuery;

// A shared, NUL-terminated name (a derived-table column "c003", an alias).
struct SQLNatText {
    explicit SQLNatText(const char* text);
    ~SQLNatText() { delete[] text; }
    SQLNatText(const SQLNatText&) = delete;
    SQLNatText& operator=(const SQLNatText&) = delete;
    char* text;
};
typedef RefPtr<SQLNatText> SQLNatTextPtr;

// One text's generation state: markers in text order, alias numbers.
class SQLRSNatGenContext {
public:
    SQLRSNatGenContext() : parameters(10), nextAlias(0) {}
    // The alias's number, given in the order aliases are first written.
    int32_t AliasNumber(const SQLRSNatAlias* alias);
    Array<SQLRSNatParamMarker*> parameters;  // not owned: the tree holds them
private:
    struct Entry {
        const SQLRSNatAlias* alias;
        int32_t number;
    };
    int32_t nextAlias;
    Array<Entry> numbers;
};

// The code text of data language index (63 "und"), trailing blanks removed.
const char* NatLanguageCode(int32_t index);
// Number of data languages (at least 1).
int32_t NatLanguageCount();
// The length of a dictionary column's continuation chain (1 + CONT records).
int32_t NatChainLength(const dbs_column* first);

// ---- value expressions ----
class SQLRSNatValueExpr {
public:
    virtual ~SQLRSNatValueExpr() {}
    virtual int32_t GetColumnCount() { return 1; }
    virtual bool IsSplitOrCompressed() { return false; }
    virtual dbs_column* GetDbsColumn() { return nullptr; }
    virtual bool IsColumnRef() { return false; }
    virtual bool IsArrayColRef() { return false; }
    virtual bool IsMLFColRef() { return false; }
    virtual bool IsMLOneLang() { return false; }
    virtual bool ReservedTest() { return false; }
    virtual bool IsOuterReferenced() { return false; }
    virtual bool ReferencesOuter() { return false; }
    virtual void WriteSQL(Printer&, SQLRSNatGenContext&) {}
};
typedef RefPtr<SQLRSNatValueExpr> SQLNatExprPtr;
typedef List<SQLNatExprPtr> SQLNatExprList;

class SQLRSNatValueExprAlias : public SQLRSNatValueExpr {
public:
    SQLRSNatValueExprAlias(const SQLNatTextPtr& name, const SQLNatExprPtr& expression)
        : name(name), expression(expression) {}
    int32_t GetColumnCount() override { return expression->GetColumnCount(); }
    bool IsSplitOrCompressed() override { return expression->IsSplitOrCompressed(); }
    dbs_column* GetDbsColumn() override { return expression->GetDbsColumn(); }
    bool IsArrayColRef() override { return expression->IsArrayColRef(); }
    bool IsMLFColRef() override { return expression->IsMLFColRef(); }
    bool IsMLOneLang() override { return expression->IsMLOneLang(); }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLNatTextPtr name;  // may be none
    SQLNatExprPtr expression;
};
typedef RefPtr<SQLRSNatValueExprAlias> SQLNatSelectPtr;
typedef List<SQLNatSelectPtr> SQLNatSelectList;
typedef RefPtr<SQLNatSelectList> SQLNatSelectListPtr;

class SQLRSNatColRef : public SQLRSNatValueExpr {
public:
    // A dictionary column's database name (borrowed) ...
    SQLRSNatColRef(SQLRSNatAlias* alias, const char* name, const ColumnDescriptor& d);
    // ... or a shared name (a derived-table column).
    SQLRSNatColRef(SQLRSNatAlias* alias, const SQLNatTextPtr& name, const ColumnDescriptor& d);
    bool IsColumnRef() override { return true; }
    bool IsOuterReferenced() override { return outerReferenced != 0; }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLRSNatAlias* alias;  // not owned
    const char* columnName;
    SQLNatTextPtr nameCell;
    ColumnDescriptor descriptor;
    int32_t outerReferenced = 0;
};

class SQLRSNatArrayColRef : public SQLRSNatValueExpr {
public:
    SQLRSNatArrayColRef(SQLRSNatAlias* alias, dbs_column* first, const SQLNatTextPtr& base, const ColumnDescriptor& d)
        : alias(alias), first(first), baseName(base), descriptor(d) {}
    int32_t GetColumnCount() override;
    bool IsArrayColRef() override { return true; }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLRSNatAlias* alias;
    dbs_column* first;  // may be none
    SQLNatTextPtr baseName;
    ColumnDescriptor descriptor;
};

class SQLRSNatMLFColRef : public SQLRSNatValueExpr {
public:
    SQLRSNatMLFColRef(SQLRSNatAlias* alias, uint64_t* mask, dbs_column* first, const SQLNatTextPtr& base,
                      const ColumnDescriptor& d)
        : alias(alias), languageMask(mask), first(first), baseName(base), descriptor(d) {}
    int32_t GetColumnCount() override;
    dbs_column* GetDbsColumn() override { return first; }
    bool IsMLFColRef() override { return true; }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLRSNatAlias* alias;
    uint64_t* languageMask;  // the owning table name's
    dbs_column* first;
    SQLNatTextPtr baseName;
    ColumnDescriptor descriptor;
};

class SQLRSNatMLOneLang : public SQLRSNatValueExpr {
public:
    SQLRSNatMLOneLang(const SQLNatExprPtr& expression, int32_t language) : expression(expression), language(language) {}
    int32_t GetColumnCount() override { return expression->GetColumnCount() / NatLanguageCount() - 1; }
    dbs_column* GetDbsColumn() override { return expression->GetDbsColumn(); }
    bool IsMLOneLang() override { return true; }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLNatExprPtr expression;
    int32_t language;
};

class SQLRSNatSplitOrCompressedColRef : public SQLRSNatValueExpr {
public:
    SQLRSNatSplitOrCompressedColRef(SQLRSNatAlias* alias, dbs_column* first, const ColumnDescriptor& d)
        : alias(alias), first(first), descriptor(d) {}
    int32_t GetColumnCount() override;
    bool IsSplitOrCompressed() override { return true; }
    dbs_column* GetDbsColumn() override { return first; }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLRSNatAlias* alias;
    dbs_column* first;
    ColumnDescriptor descriptor;
};

enum SQLNatBinaryOp : int32_t { NAT_ADD = 0, NAT_SUBTRACT = 1, NAT_MULTIPLY = 2, NAT_DIVIDE = 3, NAT_CONCAT = 4 };

class SQLRSNatBinaryExpr : public SQLRSNatValueExpr {
public:
    SQLRSNatBinaryExpr(const SQLNatExprPtr& l, const SQLNatExprPtr& r, int32_t op) : left(l), right(r), op(op) {}
    bool ReferencesOuter() override { return left->ReferencesOuter() || right->ReferencesOuter(); }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLNatExprPtr left, right;
    int32_t op;
};

class SQLRSNatPTFunc : public SQLRSNatValueExpr {
public:
    explicit SQLRSNatPTFunc(const char* name) : name(name) {}
    bool ReferencesOuter() override;
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    String name;
    SQLNatExprList arguments;
};

class SQLRSNatPTFFFunc : public SQLRSNatValueExpr {
public:
    explicit SQLRSNatPTFFFunc(const char* format) : format(format) {}
    bool ReferencesOuter() override;
    // Slots "%n" outside 1..count are written as nothing.
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    String format;
    Array<SQLNatExprPtr> arguments;
};

class SQLRSNatSFCCountStar : public SQLRSNatValueExpr {
public:
    void WriteSQL(Printer& p, SQLRSNatGenContext&) override { p.Print("COUNT(*)"); }
};

class SQLRSNatScalarSubquery : public SQLRSNatValueExpr {
public:
    explicit SQLRSNatScalarSubquery(const RefPtr<SQLRSNatQuery>& q) : query(q) {}
    bool ReferencesOuter() override { return true; }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    RefPtr<SQLRSNatQuery> query;
};

class SQLRSNatIntConst : public SQLRSNatValueExpr {
public:
    explicit SQLRSNatIntConst(int32_t v) : value(v) {}
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    int32_t value;
};

// Written so that it reads back as the same double, and as a real.
class SQLRSNatRealConst : public SQLRSNatValueExpr {
public:
    explicit SQLRSNatRealConst(double v) : value(v) {}
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    double value;
};

// A value bound at execution: a statement parameter, a constant (its own
// value) or an outer reference (level < 0, column).
class SQLRSNatParamMarker : public SQLRSNatValueExpr {
public:
    explicit SQLRSNatParamMarker(SQLParameter* parameter);
    SQLRSNatParamMarker(int32_t level, int32_t column, const ColumnDescriptor& d);
    // A constant holding a copy of v.
    explicit SQLRSNatParamMarker(const SQLValueStore& v);
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    bool IsConstant() const { return !parameter && columnIndex < 0; }
    bool IsOuterRef() const { return !parameter && columnIndex >= 0; }
    int GetValueType() const;
    SQLParameter* parameter = nullptr;
    int32_t outerLevel = 0;
    int32_t columnIndex = -1;
    ColumnDescriptor* outerDescriptor = nullptr;  // owned copy
    SQLValueStore value;
    ~SQLRSNatParamMarker() override { delete outerDescriptor; }
};

// ---- search conditions ----
class SQLRSNatSearchCond {
public:
    virtual ~SQLRSNatSearchCond() {}
    virtual bool ReferencesOuter() { return false; }
    virtual void WriteSQL(Printer&, SQLRSNatGenContext&) {}
};
typedef RefPtr<SQLRSNatSearchCond> SQLNatCondPtr;
typedef List<SQLNatCondPtr> SQLNatCondList;

class SQLRSNatAnd : public SQLRSNatSearchCond {
public:
    bool ReferencesOuter() override;
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLNatCondList conjuncts;
};

class SQLRSNatOr : public SQLRSNatSearchCond {
public:
    bool ReferencesOuter() override;
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLNatCondList disjuncts;
};

class SQLRSNatComparison : public SQLRSNatSearchCond {
public:
    explicit SQLRSNatComparison(int op) : op(op) {}
    bool ReferencesOuter() override;
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    int op;  // CompOper
    SQLNatExprList left, right;
};

class SQLRSNatIsNull : public SQLRSNatSearchCond {
public:
    explicit SQLRSNatIsNull(const SQLNatExprPtr& e) : operand(e) {}
    bool ReferencesOuter() override { return operand->ReferencesOuter(); }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    SQLNatExprPtr operand;
};

class SQLRSNatExistsSubquery : public SQLRSNatSearchCond {
public:
    explicit SQLRSNatExistsSubquery(const RefPtr<SQLRSNatQuery>& q) : query(q) {}
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    RefPtr<SQLRSNatQuery> query;
};

// ---- aliases ----
class SQLRSNatAlias {
public:
    SQLRSNatAlias() { prefix[0] = 'a', prefix[1] = 0; }
    virtual ~SQLRSNatAlias() {}
    virtual void WriteSQL(Printer& p, SQLRSNatGenContext& c);
    char prefix[2];
};

class SQLRSNatTableNameAlias : public SQLRSNatAlias {
public:
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override {
        prefix[0] = 't';
        SQLRSNatAlias::WriteSQL(p, c);
    }
};

// ---- FROM items ----
class SQLRSNatTable {
public:
    virtual ~SQLRSNatTable() {}
    virtual void SimplifyTree(SQLSimplifyInfo* info) = 0;
    virtual void WriteSQL(Printer&, SQLRSNatGenContext&) {}
};
typedef RefPtr<SQLRSNatTable> SQLNatTablePtr;
typedef List<SQLNatTablePtr> SQLNatTableList;

class SQLRSNatTableName : public SQLRSNatTable {
public:
    // schema may be none (the one-row table); it gets one more reference.
    SQLRSNatTableName(const char* name, SQLSchema* schema, dbs_dd* shadow);
    ~SQLRSNatTableName() override;
    void SimplifyTree(SQLSimplifyInfo* info) override;
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    String tableName;  // the physical name (a copy)
    SQLSchema* schema;
    dbs_dd* shadow;
    uint64_t languageMask;
    SQLRSNatTableNameAlias alias;
};

enum SQLNatJoinType : int32_t { NAT_INNER = 0, NAT_LEFT = 1, NAT_RIGHT = 2, NAT_FULL = 3 };

class SQLRSNatJoinedTable : public SQLRSNatTable {
public:
    SQLRSNatJoinedTable(int32_t type, const SQLNatTablePtr& l, const SQLNatTablePtr& r, const SQLNatCondPtr& c)
        : type(type), left(l), right(r), condition(c) {}
    void SimplifyTree(SQLSimplifyInfo*) override;
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    int32_t type;
    SQLNatTablePtr left, right;
    SQLNatCondPtr condition;  // may be none
};

// A query as a FROM item; its text is the factory's (a derived class).
class SQLRSNatDerivedTable : public SQLRSNatTable {
public:
    void SimplifyTree(SQLSimplifyInfo*) override;
    RefPtr<SQLRSNatQuery> query;
    SQLRSNatAlias alias;
};

// ---- queries ----
class SQLRSNatQuery {
public:
    virtual ~SQLRSNatQuery() {}
    virtual bool IsQueryExpr() { return false; }
    virtual bool IsQuerySpec() { return false; }
    virtual bool IsDistinct() = 0;
    virtual bool HasGroupBy() { return false; }
    virtual bool HasEmptyGroupBy() { return false; }
    virtual bool GroupColumnsAreColumnRefs(List<int32_t>&) { return false; }
    virtual int SetSelectList(const SQLNatSelectListPtr&) { return 0; }
    virtual void RemoveColumns(const Array<int>&) {}
    virtual void SetColumnAliases(const Array<SQLNatTextPtr>& names) = 0;
    virtual void AddCondition(const SQLNatCondPtr&) {}
    virtual int SetGroupBy(const SQLNatSelectListPtr&, SQLNatExprList*) { return 0; }
    virtual void WriteSQL(Printer&, SQLRSNatGenContext&) {}
};
typedef RefPtr<SQLRSNatQuery> SQLNatQueryPtr;

// Writes one select element (the array, multi-language and split forms).
void NatWriteSelectElement(SQLRSNatValueExprAlias* e, Printer& p, SQLRSNatGenContext& c);

class SQLRSNatQuerySpec : public SQLRSNatQuery {
public:
    SQLRSNatQuerySpec() : selectList(new SQLNatSelectList) {}
    ~SQLRSNatQuerySpec() override { delete groupBy; }
    bool IsQuerySpec() override { return true; }
    bool IsDistinct() override { return distinct != 0; }
    bool HasGroupBy() override { return groupBy != nullptr; }
    bool HasEmptyGroupBy() override { return groupBy && groupBy->Count() == 0; }
    bool GroupColumnsAreColumnRefs(List<int32_t>& ids) override;
    int SetSelectList(const SQLNatSelectListPtr& list) override {
        selectList = list;
        return 1;
    }
    void RemoveColumns(const Array<int>& flags) override;
    void SetColumnAliases(const Array<SQLNatTextPtr>& names) override;
    void AddCondition(const SQLNatCondPtr& c) override;
    // Takes the GROUP BY list (an empty one groups everything).
    int SetGroupBy(const SQLNatSelectListPtr& list, SQLNatExprList* group) override;
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    int32_t distinct = 0;
    SQLNatSelectListPtr selectList;
    SQLNatTableList from;
    SQLNatCondPtr where;
    SQLNatExprList* groupBy = nullptr;  // owned; none = no grouping
    SQLNatCondPtr having;
};

enum : int32_t { NAT_UNION = 0, NAT_UNION_ALL = 1 };

class SQLRSNatQueryExpr : public SQLRSNatQuery {
public:
    SQLRSNatQueryExpr(int32_t kind, const SQLNatQueryPtr& l, const SQLNatQueryPtr& r) : kind(kind), left(l), right(r) {}
    bool IsQueryExpr() override { return true; }
    bool IsDistinct() override { return left->IsDistinct() || right->IsDistinct(); }
    void RemoveColumns(const Array<int>& flags) override {
        left->RemoveColumns(flags);
        right->RemoveColumns(flags);
    }
    void SetColumnAliases(const Array<SQLNatTextPtr>& names) override {
        left->SetColumnAliases(names);
        right->SetColumnAliases(names);
    }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override;
    int32_t kind;
    SQLNatQueryPtr left, right;
};

// The shared name of element k (1-based) of an array column reference;
// SQLExUnsupported "Index k out of range for column name" outside 1..count.
SQLNatTextPtr NatArrayElementName(int32_t k, SQLRSNatArrayColRef* ref);
// The multi-language column forms.
void NatWriteMLLanguage(SQLRSNatMLFColRef* x, int32_t language, const char* selectAlias, Printer& p,
                        SQLRSNatGenContext& c);
void NatWriteMLFColumns(SQLRSNatMLFColRef* x, const char* selectAlias, Printer& p, SQLRSNatGenContext& c);
