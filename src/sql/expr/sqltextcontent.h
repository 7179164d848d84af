// Two value expressions that reach beyond the row: SQLRSSCPTFunc, a
// function the layer only hands to the database in native SQL (evaluating
// it is an error), and SQLRSSCTextContent, the text of an entry of the text
// table "ttqtx010" in one language: its segments concatenated in sequence
// order. The text-content tree over that table lives in one process-wide
// TextContentContext, built on first use, rebuilt when the company number
// changes, detached when a session ends and released at shut-down.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/common/sqlstring.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlvalueexpr.h"
#include "sql/value/sqlparameter.h"

class SQLExecTree;

class SQLRSSCPTFunc : public SQLRSSCValueExpr {
public:
    // Copies the name and takes the list.
    SQLRSSCPTFunc(const char* name, pSQLRSSCValueExprList* arguments) : name(name), arguments(arguments) {}
    ~SQLRSSCPTFunc() override { DeleteExprList(arguments); }
    const String& Name() const { return name; }
    pSQLRSSCValueExprList* Arguments() const { return arguments; }

    void EstimateCost(double&, double&) override {}
    void Accept(SQLVisitor& visitor) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    TruthValue GetColumnDependence(int32_t, List<Interval<int>>&) override { return TV_UNKNOWN; }
    void OptimizeSubqueries() override;
    SQLValueStore* GetValueStore(SQLPrepareContext&) override { return nullptr; }
    // "ab123", 333: the layer cannot evaluate it.
    void Evaluate() override;
    void Reset() override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this; }
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;
    // A tree holding one is not cloned: the clone is NULL.
    SQLRSSCValueExpr* Clone(SQLCloneMap*) override { return nullptr; }

private:
    String name;
    pSQLRSSCValueExprList* arguments;  // owned
};

class SQLRSSCTextContent : public SQLRSSCValueExpr {
public:
    // A fixed company number (the tree reader's form).
    SQLRSSCTextContent(SQLRSSCValueExpr* textKey, SQLRSSCValueExpr* language, int32_t companyNumber);
    // A company number mapped through the table's company-number mapping.
    SQLRSSCTextContent(SQLRSSCValueExpr* textKey, SQLRSSCValueExpr* language, SQLRSSCValueExpr* companyNumberExpr,
                       const char* tableName);
    ~SQLRSSCTextContent() override;

    void SetSession(int32_t id) { session = id; }
    void ClearSession() { session = 0; }
    int32_t Session() const { return session; }
    bool OperatesOnThisDBInstance(int32_t instanceId) const { return !companyNumberExpr && instanceId == 0; }

    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& visitor) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void OptimizeSubqueries() override;
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    void Evaluate() override;
    void Reset() override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this; }
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;

    // The text of textId in the language letter for the company number into
    // result (NULL without rows), through the context's tree.
    static void FetchText(int32_t companyNumber, class TextContentContext* context, int32_t textId, char language,
                          int32_t session, SQLValueStore& result);

private:
    SQLRSSCValueExpr* textKey;            // owned, an INTEGER text id
    SQLRSSCValueExpr* language;           // owned, a STRING: its first byte
    SQLRSSCValueExpr* companyNumberExpr;  // owned or NULL
    String tableName;                     // with companyNumberExpr
    int32_t companyNumber;                // -1 with companyNumberExpr
    int32_t session = 0;
    SQLValueStore* textKeyValue = nullptr;
    SQLValueStore* languageValue = nullptr;
    SQLValueStore* companyNumberValue = nullptr;
    SQLValueStore resultValue;
};

class TextContentContext {
public:
    // The process context, made on first call (without a tree).
    static TextContentContext* Instance();
    // Destroys the tree and the parameters and forgets the context.
    static void Release();
    // Closes the tree when it is attached to a session (whichever).
    void CloseSession();
    // Whether a context exists (without making one).
    static bool Exists();

    SQLExecTree* Tree() const { return fetchTree.get(); }
    int32_t CompanyNumber() const { return companyNumber; }
    int32_t AttachedSession() const { return attachedSession; }

private:
    friend class SQLRSSCTextContent;
    TextContentContext();
    void BuildFetchTree(int32_t companyNumber);

    std::unique_ptr<SQLExecTree> fetchTree;
    int32_t companyNumber = -1;
    int32_t attachedSession = 0;
    SQLParameter textKeyParameter;
    SQLParameter languageParameter;
    SQLValueStore* textColumnValue = nullptr;
};
