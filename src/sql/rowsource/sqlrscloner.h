// SQLRSCloner: stands for a subtree whose tables depend on company-number
// parameters. It keeps the subtree as a template and runs, per execution, a
// copy optimized, prepared and attached for the parameters' current values;
// copies are cached by those values (and the company-number join's
// setting), so a value seen before reuses its prepared copy.
#pragma once

#include <memory>

#include "sql/common/array.h"
#include "sql/common/hashtable.h"
#include "sql/rowsource/sqlrsunary.h"

class SQLPrepareContext;

class SQLRSCloner : public SQLRowSource {
public:
    // The parameter pointers are copied (not owned); setting is the company-
    // number join's integer, read at each execution (NULL counts as 0).
    SQLRSCloner(List<SQLParameter*>* parameters, SQLRowSourcePtr tmpl, const int32_t* setting);
    ~SQLRSCloner() override;

    int GetKind() override { return SQL_RS_CLONER; }
    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    bool RejectsAllOnNullifiedCols(int32_t, List<Interval<int>>&) override;
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints*, pSQLRSSCSearchCondList*) override { return self; }
    void OptimizeNode() override {}
    void PushHints(SQLHints* hints) override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr, SQLSearchCondPtr&) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr, intList*&, SQLSearchCondPtr&) override;
    int PushSort(SQLSortSpecList*, int&) override;
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr, SQLGroupColumns*, SQLGroupSpecList*, int&) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    bool RowSetIsPrepared() override;
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr, SQLDatabaseInstance*&, int32_t&, pSQLRSSCSearchCondList*,
                                int&) override;

    // The attach visitor's reaction: the session of the clones made from now on.
    void SetSessionId(int32_t id) { sessionId = id; }
    // A cloned company-number join hands its own setting to its cloner.
    void SetSetting(const int32_t* s) { setting = s; }
    // The detach visitor's reaction: detaches the current clone and every cached one.
    void DetachClones();

    SQLRowSource* Template() const { return tmpl.get(); }
    SQLRowSource* CurrentClone() const { return current; }
    // Clones made since construction.
    int32_t ClonesMade() const { return clonesMade; }
    int32_t CacheBuckets() const { return cache->Size(); }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    int32_t DoGetNumCols() override { return tmpl->GetNumCols(); }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override { return tmpl->GetColumnDescriptor(i); }
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &values[i]; }
    int DoSetMaxRows(int32_t) override;
    void DoExec() override;
    int DoFetch() override;
    int32_t DoSkipRows(int32_t n) override;
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    typedef HashTable<IntArray*, SQLRowSource*> CloneCache;

    void MakeClone(IntArray* key);
    void Cache(IntArray* key, SQLRowSource* clone);  // current cached := 1 when it worked

    SQLRowSourcePtr tmpl;
    SQLRowSource* current = nullptr;  // owned unless cached
    IntArray* currentKey = nullptr;   // owned unless cached
    int currentCached = 0;
    std::unique_ptr<CloneCache> cache;
    List<SQLParameter*> parameters;
    const int32_t* setting;
    int nullResult = 0;
    std::unique_ptr<SQLValueStore[]> values;
    std::unique_ptr<SQLPrepareContext> savedContext;
    int32_t sessionId = 0;
    int32_t clonesMade = 0;
};
