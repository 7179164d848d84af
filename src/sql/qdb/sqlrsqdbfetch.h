// SQLRSQDBFetch (kind 14): the leaf that reads one or more tables through
// the query processor's select description and the driver's statement
// slots. The operators above push what they can into it (filters,
// projections, DISTINCT, grouping, sorts, joins and unions of other QDB
// fetches); the select description is then one driver statement, whose
// rows the output columns decode from the define buffers.
//
// The select description is the processor's db_expr (qp/qdb/qdb_cursor.h)
// with its select block or union tree in place of the layer's own record;
// the output definition is its define list (one define per column part,
// the driver's own buffers), the statement memory its mem_id. QDB records
// built by translations live in the fetch's translation memory.
#pragma once

#include <cstdint>
#include <memory>

#include "qp/qdb/qdb_cursor.h"
#include "sql/exectree/sqlrsfetch.h"
#include "sql/qdb/sqlqdb.h"
#include "sql/value/sqlvaluestore.h"

class SQLSchema;
class SQLSessionIdMapper;
class SQLSortSpecList;
class SQLGroupColumns;

// An index hint of the leaf: key parts (at most 4) and direction (0
// default, 1 ascending, 2 descending).
struct SQLQDBIndexHint {
    int32_t keyPartCount;
    unsigned char keyParts[4];
    int32_t direction;
};

// One output column: its value store, its description and where its
// values are in the define list (the shape of its column id).
struct SQLOutputCol {
    SQLValueStore value;
    ColumnDescriptor description;
    int32_t firstDefine = 0;   // index of its first define
    int32_t defineCount = 1;   // its defines (query-processor columns)
    int32_t typeCode = 0;      // driver type code of a value
    int32_t depth = 1;         // values: array elements, languages
    int32_t valueLength = 0;   // bytes of one value
    int32_t form = 0;          // SQL_OUT_*: how the defines make the value
    uint64_t languages = 0;    // a multi-language column: the languages read
    dbs_column* column = nullptr;  // a blob: its column and table
    dbs_dd* dd = nullptr;
};

enum { SQL_OUT_VALUE, SQL_OUT_ARRAY, SQL_OUT_COMPRESSED, SQL_OUT_TEXT_PARTS, SQL_OUT_LANGUAGES, SQL_OUT_BLOB };

class SQLRSQDBFetch : public SQLRSFetch {
public:
    // SQLExZDBError 513 for a table without a schema, dbs_errno (215) for
    // one without a dictionary.
    SQLRSQDBFetch(const char* table, int32_t compnr, const SQLQDBIndexHint* hint);
    ~SQLRSQDBFetch() override;

    // The select block (a union root after a merged union).
    qdb_query_node& Query() { return select.query; }
    // The statement's SQL text as the driver generated it; NULL before Exec.
    const char* SQLText() const;
    SQLQDBColumnIdStack& ColumnIds() { return colIdMaps; }
    SQLRSFetchParameters& Parameters() { return *parameters; }
    int32_t Pool() const { return pool; }
    // The fetch as a subquery block: NULL for a union root.
    QPS_QUERY* CreateQPSubquery(SQLQPTranslation& t);

    // --- SQLRSFetch ---
    void DoSetTimeOut(int32_t t) override { deadline = t; }
    bool OperatesOnThisDBInstance(SQLDatabaseInstance* instance) override;
    SQLDatabaseInstance* GetDBInstance() override { return dbInstance.get(); }
    void DoAttach(int32_t sessionId) override;
    void DoDetach() override;
    bool IsVariable(int32_t depth) override { return parameters->IsVariable(depth); }
    bool IsConstant(int32_t depth) override { return parameters->IsConstant(depth); }
    bool ReadsParameter(const SQLParameter* p) override { return parameters->Reads(p); }
    bool HasSessionIdMapper() const { return sessionIdMapper != nullptr; }
    // The in-process driver set-up's mapper, owned from here on.
    void SetSessionIdMapper(SQLSessionIdMapper* mapper);

    // --- SQLRowSource ---
    int GetKind() override { return SQL_RS_QDB_FETCH; }
    // The first table reads only the languages of its multi-language
    // columns that the tree above uses.
    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    void CollectOuterColumnRefs(int32_t, int, List<SQLRSSCColumnRef*>&) override {}
    bool RejectsAllOnNullifiedCols(int32_t, List<Interval<int>>&) override { return false; }
    void ReplaceOuterColumnRefs(int32_t, List<int>&, List<SQLParameter*>&) override {}
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints*, pSQLRSSCSearchCondList*) override { return self; }
    void OptimizeNode() override {}
    // Array fetching and its size go to the statement's hints, the rest to
    // the block's (the statement's above a union) unless it has "no hints".
    void PushHints(SQLHints* hints) override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) override;
    int PushSort(SQLSortSpecList* specs, int& placement) override;
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns* columns, SQLGroupSpecList* specs,
                              int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    bool RowSetIsPrepared() override { return false; }
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList*, int& combined) override;
    SQLRowSourcePtr CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other, SQLRSSCSearchCond* condition,
                               int& created) override;
    SQLRowSourcePtr CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                        SQLRSSCSearchCond* condition, int& created) override;
    // The constant left outer join stays with the layer, over this fetch,
    // which then combines no more.
    SQLRowSourcePtr CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* condition) override;
    SQLRowSource* CreateUnion(SQLRowSource* left, int all) override;
    SQLRowSource* CreateUnionWithFetch(SQLRSFetch* right, int all) override;

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap*) override;
    int DoPrepare(SQLPrepareContext& context) override;
    int32_t DoGetNumCols() override { return outputCount; }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override;
    int DoSetMaxRows(int32_t n) override;
    void DoExec() override;
    int DoFetch() override;
    // The rows of the driver's last array fill that no fetch took yet, in
    // place, when every output column is a plain integer one (PlanReads),
    // or for a typed block a plain integer, real or text one.
    int32_t DoFetchBlock(SQLRSBlock& block, int32_t n) override;
    int32_t DoSkipRows(int32_t n) override;
    int DoBreak() override;
    void DoPrint() override;

private:
    SQLQPTranslation Translation() { return SQLQPTranslation(&colIdMaps, parameters.get(), pool); }
    // The constructor's steps after the schema and dictionary are found.
    void Build(const char* table, int32_t compnr, dbs_dd* dd, SQLSchema* schema, const SQLQDBIndexHint* hint);
    QPS_TABLE* NewTable(dbs_dd* dd, const char* name);
    // True when an output is a constant: an outer join that this fetch's
    // table supplies with NULLs would not clear it in the database.
    bool OutputsAConstant() const;
    // The output columns again from the top column-id map and the schemas.
    void SetOutputs(SQLOutputCol* outputs, int32_t count);
    // The leaf's output column references from the top map.
    void BuildOutColumns(qdb_query_node& leaf, int32_t memId);
    void BuildDefines();
    // The position of the first query-processor column of output column i.
    int32_t FirstQPColumn(int32_t i);
    void LoadBlob(SQLOutputCol& o, const char* locator);
    void CloseStatement();
    void Open();
    // The row's values into the output columns; a column of several
    // defines, a blob or one the layer reads in parts goes by LoadOther.
    void Load();
    void LoadOther(int32_t i, int32_t row);
    void PlanReads();
    // blockColumns, when every column has a kind of the typed blocks.
    void PlanTypedBlocks(int32_t rows);
    // The read plans dropped, to be made at the next open.
    void ForgetReads() {
        reads.reset();
        blockValues.reset();
        blockColumns.reset();
    }
    // Of the m rows from row on, those before the first with a NULL.
    int32_t RowsWithoutNulls(int32_t row, int32_t m) const;

    SQLOutputCol* outputCols = nullptr;  // new[], outputCount entries
    int32_t outputCount = 0;
    // An output column of one plain value, read straight from its define;
    // worked out after each open, as the driver lays the buffers out then.
    struct PlainRead {
        void** rows;
        const char* indicator;
        SQLValueStore* value;
        int32_t type;      // the driver type code
        int32_t size;
        int32_t nullType;  // the column's type
        int32_t plain;     // 0: LoadOther
    };
    std::unique_ptr<PlainRead[]> reads;  // outputCount entries
    // Per output column its define's integers (row 0 first) when every
    // column is a plain integer one in an array fetch; else none.
    std::unique_ptr<const int32_t*[]> blockValues;
    // The same for typed blocks: every column plain, of a kind they carry.
    std::unique_ptr<SQLRSBlockColumn[]> blockColumns;
    std::unique_ptr<SQLDatabaseInstance> dbInstance;
    std::unique_ptr<SQLRSFetchParameters> parameters;
    List<SQLSchema*> schemas;            // one reference per joined table
    std::unique_ptr<SQLSortSpecList> sortSpecs;
    std::unique_ptr<SQLGroupColumns> groupCols;
    db_expr select;
    dbs_stmt_head* stmt = nullptr;
    int32_t mustOpen = 1;
    int32_t rebind = 0;
    int32_t atEnd = 0;                   // the last fetch found the end
    int32_t noCombine = 0;               // below a constant left outer join
    int32_t constOuterJoined = 0;        // the block is joined to the one-row table: no further joins
    SQLQDBColumnIdStack colIdMaps;
    int32_t deadline = 0;
    int32_t pool = 0;                    // translation memory
    List<int32_t> mergedPools;           // those of the fetches merged into this one
    int32_t prepared = 0;
    int32_t sessionId = 0;
    SQLSessionIdMapper* sessionIdMapper = nullptr;
    char firstName[9] = {0};
    int32_t firstCompnr = 0;
    SQLQDBIndexHint firstHint = {0, {0, 0, 0, 0}, 0};
    int32_t hasHint = 0;
};

// The text-content fetch on "ttqtx010" of the company number.
SQLRSQDBFetch* CreateTextContentFetch(int32_t compnr);
