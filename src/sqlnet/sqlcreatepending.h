// The node kinds whose classes this agent does not build yet. The reader
// reads each kind's items whole (so the grammar and its bounds stand) and
// then hands them to one builder per kind here; each builder answers
// SQLNetUnknownToken with its token (QP511) until its class is wired in.
#pragma once

#include <cstdint>

#include "sql/expr/sqlexprlist.h"
#include "sqlnet/sqlcreaterstree.h"

// One sort key: column, language, 1 descending.
struct SQLNetSortKey {
    int32_t column;
    int32_t language;
    int32_t descending;
};
// One group column (column, language).
struct SQLNetGroupColumn {
    int32_t column;
    int32_t language;
};
// One group specification: kind 0 grouped column, 1 set function, 2
// COUNT(*); the set function (0 MIN, 1 MAX, 2 SUM, 3 AVG, 4 COUNT) and its
// argument.
struct SQLNetGroupSpec {
    int32_t kind;
    int32_t column;
    int32_t language;
    int32_t setFunction;
    SQLRSSCValueExpr* argument;  // owned by the list that holds this entry
};
typedef List<SQLNetSortKey> SQLNetSortKeys;
typedef List<SQLNetGroupColumn> SQLNetGroupColumns;
// Deletes each spec's argument when it goes.
struct SQLNetGroupSpecs : List<SQLNetGroupSpec> {
    ~SQLNetGroupSpecs();
};

SQLRowSourcePtr SQLNetBuildSort(SQLRowSourcePtr child, SQLNetSortKeys& keys);
SQLRowSourcePtr SQLNetBuildGroup(SQLRowSourcePtr child, SQLNetGroupColumns& columns, SQLNetGroupSpecs& specs);
SQLRowSourcePtr SQLNetBuildConstLeftOuterJoin(SQLRowSourcePtr child, SQLSearchCondPtr condition);
SQLRowSourcePtr SQLNetBuildJoin(int joinType, SQLRowSourcePtr left, SQLRowSourcePtr right,
                                SQLSearchCondPtr condition);
SQLRowSourcePtr SQLNetBuildUnion(SQLRowSourcePtr left, SQLRowSourcePtr right, int all);
SQLValueExprPtr SQLNetBuildScalarSubquery(SQLRowSourcePtr subquery);
// Before its operands are read (the text table's schema must exist).
void SQLNetRequireTextContent();
SQLValueExprPtr SQLNetBuildTextContent(SQLValueExprPtr a, SQLValueExprPtr b, int32_t c);
SQLValueExprPtr SQLNetBuildPTFunc(const unsigned char* name, int32_t length, pSQLRSSCValueExprList* args);
// The WHERE condition (and the SET values) are validated with checks, the
// reader's records, by an SQLRSLookupColDescsVisitor over the table's fetch.
std::unique_ptr<SQLExecTree> SQLNetBuildDelete(const char name[9], int32_t compnr, SQLSearchCondPtr where,
                                               SQLTreeChecks& checks);
std::unique_ptr<SQLExecTree> SQLNetBuildUpdate(const char name[9], int32_t compnr, List<int32_t>& columns,
                                               pSQLRSSCValueExprList* values, SQLSearchCondPtr where,
                                               SQLTreeChecks& checks);

// The table leaf (a QDB fetch); its own file, so a test program can stand
// in a leaf of its own at link time.
SQLRowSourcePtr SQLNetCreateTableLeaf(const char name[9], int32_t compnr, const IndexHint* hint);
