// The records of a grouping: SQLRSGroupCol (one GROUP BY column) and
// SQLRSGroupSpec (one output column: a grouped column, a set function over
// an expression, or COUNT(*)), with the lists the optimizer hands around.
#pragma once

#include <cstdint>

#include "sql/common/list.h"
#include "sql/common/refptr.h"
#include "sql/expr/sqlvalueexpr.h"

struct SQLRSGroupCol {
    SQLRSGroupCol() : columnId(0), language(-1) {}
    SQLRSGroupCol(int32_t columnId, int32_t language) : columnId(columnId), language(language) {}

    int32_t columnId;  // a column of the child
    int32_t language;  // -1: the whole value; else the key is that language's text (a ZSQL_STRING)
};

class SQLGroupColumns : public List<SQLRSGroupCol> {};

// Kinds and set functions of a specification.
enum : int32_t { SQL_GROUP_COLUMN = 0, SQL_GROUP_SET_FUNCTION = 1, SQL_GROUP_COUNT_ALL = 2 };
enum : int32_t { SQL_SET_MIN = 0, SQL_SET_MAX = 1, SQL_SET_SUM = 2, SQL_SET_AVG = 3, SQL_SET_COUNT = 4 };

// Copies share the argument.
struct SQLRSGroupSpec {
    // COUNT(*).
    SQLRSGroupSpec() : columnId(-1), language(-1), kind(SQL_GROUP_COUNT_ALL), setFunction(0) {}
    // A grouped column.
    SQLRSGroupSpec(int32_t columnId, int32_t language)
        : columnId(columnId), language(language), kind(SQL_GROUP_COLUMN), setFunction(0) {}
    // A set function over argument (taken over).
    SQLRSGroupSpec(SQLRSSCValueExpr* argument, int32_t setFunction)
        : argument(argument), columnId(-1), language(-1), kind(SQL_GROUP_SET_FUNCTION), setFunction(setFunction) {}

    RefPtr<SQLRSSCValueExpr> argument;  // kind 1 only
    int32_t columnId;                   // kind 0: the child column, else -1
    int32_t language;                   // kind 0: -1 or a data-language index
    int32_t kind;                       // 0 grouped column, 1 set function, 2 COUNT(*)
    int32_t setFunction;                // kind 1: 0 MIN, 1 MAX, 2 SUM, 3 AVG, 4 COUNT
};

class SQLGroupSpecList : public List<SQLRSGroupSpec> {};
