// The answers of a node to an optimizer message it cannot take. A peer's
// tree may put any node under any other, so a pull or an offer can reach a
// node that has nothing to give or no way to take it over: the node then
// declines and stays as it is, and the asking node keeps its own work.
#pragma once

#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/rowsource/sqlrsunary.h"

// Nothing pulled: condition is emptied; self comes back.
SQLRowSourcePtr SQLRSPullNoFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition);
// Nothing pulled: columns NULL, condition emptied; self comes back.
SQLRowSourcePtr SQLRSPullNoNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition);
// The filter stays above: all of condition comes back in rest.
SQLRowSourcePtr SQLRSDeclineFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest);
// The grouping stays above: accepted := 0.
SQLRowSourcePtr SQLRSDeclineGroup(SQLRowSourcePtr self, int& accepted);
// The projection stays above: list becomes the node's own columns in
// order, distinct := 0.
SQLRowSourcePtr SQLRSDeclineProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct);
// No join combined: combined := 0.
SQLRowSourcePtr SQLRSDeclineJoin(SQLRowSourcePtr self, int& combined);

// A one-child node that takes over nothing offered from above (filter,
// ordering, grouping, projection, join) and has no filter or nullify to
// give up: the sort, the prepare, the hints node.
class SQLRSDecliningUnary : public SQLRSUnary {
public:
    using SQLRSUnary::SQLRSUnary;

    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override {
        return SQLRSDeclineFilter(std::move(self), std::move(condition), rest);
    }
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) override {
        return SQLRSPullNoFilter(std::move(self), condition);
    }
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) override {
        return SQLRSPullNoNullify(std::move(self), columns, condition);
    }
    int PushSort(SQLSortSpecList*, int&) override { return 0; }
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) override {
        return SQLRSDeclineGroup(std::move(self), accepted);
    }
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override {
        return SQLRSDeclineProject(std::move(self), list, distinct);
    }
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*&, int32_t&, pSQLRSSCSearchCondList*,
                                int& combined) override {
        return SQLRSDeclineJoin(std::move(self), combined);
    }
};
