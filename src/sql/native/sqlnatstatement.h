// SQLRSNatStatement: the one SELECT of a native fetch. It starts as all
// columns of one table (table form: its own select and FROM lists) and
// takes the rewrites above the fetch one by one (filters, projections,
// groupings, sorts, unions, joins, constant left outer joins) as long as
// the database can express them; a wrapped query (query form) is written by
// its query node. GenerateSQL writes the text and leaves the parameter
// markers, in text order, in the generation context.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/native/sqlnatfactory.h"

class SQLDatabaseInstance;
class SQLRSSCValueExprRefPtrList;
class SQLGroupColumns;
class SQLGroupSpecList;
class SQLSortSpecList;

// One ORDER BY item: a 1-based ordinal of the SELECT list.
struct SQLNatOrderItem {
    int32_t ordinal;
    int32_t language;    // -1 none
    int32_t descending;  // 1 DESC
};
class SQLRSNatStatement {
public:
    SQLRSNatStatement() : outputDescs(10) {}
    ~SQLRSNatStatement();
    SQLRSNatStatement(const SQLRSNatStatement&) = delete;
    SQLRSNatStatement& operator=(const SQLRSNatStatement&) = delete;

    // All columns of the table (physical name copied); takes over one
    // reference of schema.
    static SQLRSNatStatement* CreateForTable(const char* table, SQLSchema* schema);
    // A table-form statement with the same elements and items (shared).
    static SQLRSNatStatement* Copy(SQLRSNatStatement* s);
    static void GenerateSQL(SQLRSNatGenContext& c, SQLRSNatStatement* s, Printer& p);
    // Takes condition over; what was translated and what remains come back.
    static void MergeFilter(SQLRSNatStatement* s, SQLRSSCSearchCond* condition, std::unique_ptr<SQLRSSCSearchCond>& translated,
                            std::unique_ptr<SQLRSSCSearchCond>& remaining, SQLNatTranslation* k,
                            SQLDatabaseInstance* instance);
    static int MergeProject(SQLRSNatStatement* s, SQLRSSCValueExprRefPtrList& list, int& distinct,
                            SQLNatTranslation* k, SQLDatabaseInstance* instance);
    // The lists are read, not taken over.
    static int MergeGroup(SQLRSNatStatement* s, SQLGroupColumns& columns, SQLGroupSpecList& specs);
    static int MergeSort(SQLRSNatStatement* s, SQLSortSpecList& specs);
    static int MergeUnion(SQLRSNatStatement* left, int all, SQLRSNatStatement* right);
    // condition is borrowed (may be NULL).
    static int MergeJoin(SQLRSNatStatement* left, int type, SQLRSNatStatement* right, SQLRSSCSearchCond* condition,
                         SQLNatTranslation* k);
    static int MergeConstLeftOuterJoin(SQLRSNatStatement* s, SQLRSSCSearchCond* condition, SQLNatTranslation* k);
    static int RemoveColumns(SQLRSNatStatement* s, const Array<int>& flags);
    static void MakeQuery(SQLRSNatStatement* s);
    static void FoldFromList(SQLRSNatStatement* s);

    bool InTableForm() const { return from != nullptr; }
    int32_t GetNumCols() const { return outputDescs.Count(); }
    ColumnDescriptor* GetColumnDescriptor(int32_t i) const { return outputDescs.At(i); }
    // The select elements' expressions, in order.
    void SelectExpressions(Array<SQLNatExprPtr>& out);

    SQLNatQueryPtr query;
    List<SQLNatOrderItem>* orderBy = nullptr;  // owned, or none
    SQLNatSelectList selectList;
    Array<ColumnDescriptor> outputDescs;
    SQLNatTableList* from = nullptr;  // owned, or none (query form)
};

// The derived-table column name "c%03d" of column i.
SQLNatTextPtr NatDerivedColumnName(int32_t i);
