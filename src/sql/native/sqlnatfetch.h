// SQLRSNatFetch (kind 15): the leaf that reads through a native statement
// of the database driver. The part of the tree pushed into it is one
// SQLRSNatStatement; its text is generated, prepared and executed through
// an SQLRSNatStmt, whose raw column buffers the fetch joins back into the
// layer's values (split, compressed and multi-language columns).
#pragma once

#include <cstdint>
#include <memory>

#include "sql/common/array.h"
#include "sql/exectree/sqlrsfetch.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/native/sqlnatstatement.h"
#include "sql/native/sqlnatstmt.h"

class SQLDatabaseInstance;
struct dbs_session;

class SQLRSNatFetch : public SQLRSFetch {
public:
    // SQLExZDBError 513 for an unknown table, dbs_errno (215) without a
    // dictionary.
    SQLRSNatFetch(const char* table, int32_t compnr);
    ~SQLRSNatFetch() override;

    SQLRSNatStatement* GetStatement() const { return statement.get(); }
    // The text as the next execution would prepare it.
    String GenerateText();

    void DoSetTimeOut(int32_t t) override { deadline = t; }
    bool OperatesOnThisDBInstance(SQLDatabaseInstance* instance) override;
    SQLDatabaseInstance* GetDBInstance() override { return dbInstance.get(); }
    void DoAttach(int32_t sessionId) override;
    void DoDetach() override;
    bool IsVariable(int32_t depth) override;
    bool IsConstant(int32_t depth) override;

    int GetKind() override { return SQL_RS_NAT_FETCH; }
    void CollectOuterColumnRefs(int32_t, int, List<SQLRSSCColumnRef*>&) override {}
    bool RejectsAllOnNullifiedCols(int32_t, List<Interval<int>>&) override { return false; }
    void ReplaceOuterColumnRefs(int32_t, List<int>&, List<SQLParameter*>&) override {}
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints*, pSQLRSSCSearchCondList*) override { return self; }
    void OptimizeNode() override {}
    // The table item learns the languages its multi-language columns are read in.
    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    void PushHints(SQLHints*) override {}
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) override;
    // Refused when a NULL placement other than the instance's is asked for;
    // taken, the list is deleted and the instance's placement returned.
    int PushSort(SQLSortSpecList* specs, int& placement) override;
    // Taken (accepted 1), both lists are deleted.
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    bool RowSetIsPrepared() override { return false; }
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList*, int& combined) override;
    SQLRowSourcePtr CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                        SQLRSSCSearchCond* condition, int& created) override;
    SQLRowSourcePtr CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other, SQLRSSCSearchCond* condition,
                               int& created) override;
    // Takes the condition over; a merge the database cannot express (no
    // one-row table, a condition it cannot write) leaves the join with the
    // layer over this fetch.
    SQLRowSourcePtr CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* condition) override;
    SQLRowSource* CreateUnion(SQLRowSource* left, int all) override { return left->CreateUnionWithFetch(this, all); }
    SQLRowSource* CreateUnionWithFetch(SQLRSFetch* right, int all) override;
    SQLRSNatStatement* createNatSubquery(SQLNatTranslation*) override { return SQLRSNatStatement::Copy(statement.get()); }

protected:
    SQLRSNatFetch() = default;
    SQLRowSourcePtr DoClone(SQLCloneMap*) override;
    int DoPrepare(SQLPrepareContext& context) override;
    int32_t DoGetNumCols() override { return statement->GetNumCols(); }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override { return statement->GetColumnDescriptor(i); }
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &outputStores[i]; }
    int DoSetMaxRows(int32_t) override { return 0; }
    void DoExec() override;
    int DoFetch() override;
    int32_t DoSkipRows(int32_t) override { return -1; }
    int DoBreak() override;
    void DoPrint() override;

private:
    void DelayedPrepare();
    void ComputeStates();
    // Generates the text; the markers in text order when wanted.
    void Generate(StringPrinter& p, Array<SQLRSNatParamMarker*>* markers);
    void CopyDbmsDataToValueStores();
    void PrepareText();

    int32_t delayedPrepared = 0;
    std::unique_ptr<SQLPrepareContext> valueLevels;
    std::unique_ptr<SQLDatabaseInstance> dbInstance;
    std::unique_ptr<SQLValueStore[]> outputStores;
    std::unique_ptr<SQLRSNatStmt> nativeStmt;
    dbs_session* session = nullptr;
    int32_t sessionId = 0;
    int32_t outerRefState = 4;
    Array<SQLParameter*> ownedParams;
    Array<SQLValueStore*> paramSources;
    int32_t paramState = 4;
    Array<SQLParameter*> bindList;
    std::unique_ptr<SQLRSNatStatement> statement;
    Array<ColumnDescriptor> outputDescs;
    Array<SQLValueStore*> outputBuffers;
    std::unique_ptr<SQLValueStore[]> partStores;
    int32_t partCount = 0;
    int32_t mustPrepare = 1;
    int32_t tableCount = 1;
    int32_t deadline = 0;
};

// One element of a compressed or binary column from its bytes, by the
// element's driver type (big-endian integers, floats low byte first).
void NatDecodeElement(SQLValueStore& out, int type, const unsigned char* p, uint32_t size);
