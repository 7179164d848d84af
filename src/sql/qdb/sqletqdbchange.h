// SQLETQDBUpdate and SQLETQDBDelete: the execution trees of a network
// UPDATE or DELETE of one table. The WHERE condition and the SET values are
// translated into the query processor's records once, at construction;
// the statement is the processor's update or delete description
// (qdb_change_desc) opened through the driver's statement slots, with the
// parameters bound into it before every execution. Exec answers the rows
// processed; the trees produce no rows.
#pragma once

#include <cstdint>
#include <memory>

#include "qp/qdb/qdb_cursor.h"
#include "sql/common/list.h"
#include "sql/exectree/sqlexectree.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/qdb/sqlqdb.h"

class SQLSchema;
class SQLDatabaseInstance;
class SQLRSSCSearchCond;

class SQLETQDBChange : public SQLExecTree {
public:
    ~SQLETQDBChange() override;

    void Accept(SQLVisitor&) override {}
    std::unique_ptr<SQLExecTree> Optimize(std::unique_ptr<SQLExecTree> self) override { return self; }
    int Prepare(SQLPrepareContext& context) override;
    void Attach(int32_t sessionId) override;
    int32_t GetNumCols() override;
    ColumnDescriptor* GetColumnDescriptor(int32_t i) override;
    SQLValueStore* GetValueStoreAddr(int32_t i) override;
    // A data-changing statement has no row limit: a protocol error (QP511).
    int SetMaxRows(int32_t n) override;
    void SetTimeOut(int32_t t) override { deadline = t; }
    void SetBufferSize(int32_t n) override;
    int32_t Exec() override;
    int Fetch() override;
    int32_t SkipRows(int32_t n) override;
    int Break() override;
    void Close() override;
    void Print() override;

    const char* SQLText() const { return stmt ? stmt->sql_text : nullptr; }
    qdb_change_desc& Description() { return desc; }

protected:
    // Steps 1 to 4 of the construction: schema, memories, dictionary, table
    // and its column map; then the WHERE condition (QP060 when the query
    // processor cannot take it).
    SQLETQDBChange(const char* className, const char* table, int32_t compnr, int32_t kind);
    void TranslateWhere(SQLRSSCSearchCond* where);
    // The SET pairs (update): column ids into the schema, values.
    void TranslateSet(List<int32_t>& columns, pSQLRSSCValueExprList* values);

private:
    [[noreturn]] void Unexpected(const char* operation);
    void BuildSetList();
    QPoperand* SetValue(QPoperand* translated, const dbs_column* target, bool& increment);
    void FitConstant(QpBind* bind, const dbs_column* target);
    void CloseStatement();

    const char* className;
    int32_t kind;  // DBS_OWNER_UPDATE or DBS_OWNER_DELETE
    SQLSchema* schema = nullptr;
    std::unique_ptr<SQLDatabaseInstance> dbInstance;
    dbs_stmt_head* stmt = nullptr;
    std::unique_ptr<SQLRSFetchParameters> parameters;
    int32_t translationMemory = 0;
    QPS_TABLE* table = nullptr;
    SQLQDBColumnIdStack colIds;
    int32_t deadline = 0;
    qdb_change_desc desc;
    // The SET targets and their value operands (update).
    int32_t setCount = 0;
    dbs_column** setColumns = nullptr;
    QPoperand** setValues = nullptr;
    bool* setIncrements = nullptr;  // "column = column + value"
};

class SQLETQDBUpdate : public SQLETQDBChange {
public:
    // Takes the lists and the condition on success (and deletes them); a
    // failure leaves them to the caller.
    SQLETQDBUpdate(const char* table, int32_t compnr, List<int32_t>& columns, pSQLRSSCValueExprList* values,
                   SQLRSSCSearchCond* where);
};

class SQLETQDBDelete : public SQLETQDBChange {
public:
    SQLETQDBDelete(const char* table, int32_t compnr, SQLRSSCSearchCond* where);
};
