// Column-reference walks of the rewrites: the own-level references of a
// condition or an expression, shifted by a delta or renumbered through a
// mapping (old id -> new id), and the range test that splits a condition
// between the two sides of a join.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlsearchcond.h"

// The references of level 0 (the node's own row).
void SQLOwnColumnRefs(SQLRSSCSearchCond* condition, List<SQLRSSCColumnRef*>& refs);
void SQLOwnColumnRefs(SQLRSSCValueExpr* expression, List<SQLRSSCColumnRef*>& refs);

// Adds delta to every own-level reference.
void SQLShiftColumnRefs(SQLRSSCSearchCond* condition, int32_t delta);
void SQLShiftColumnRefs(SQLRSSCValueExpr* expression, int32_t delta);

// Sets every own-level reference to mapping[id]; an id outside the mapping
// stays.
void SQLMapColumnRefs(SQLRSSCSearchCond* condition, const std::vector<int32_t>& mapping);
void SQLMapColumnRefs(SQLRSSCValueExpr* expression, const std::vector<int32_t>& mapping);

// Where the own-level references of refs lie against [low, high): bit 1 some
// inside, bit 2 some outside; 0 when there are none.
enum : int { SQL_REFS_INSIDE = 1, SQL_REFS_OUTSIDE = 2 };
int SQLColumnRefsRange(List<SQLRSSCColumnRef*>& refs, int32_t low, int32_t high);

// The plain own-level column reference that e is, or NULL.
SQLRSSCColumnRef* SQLAsOwnColumnRef(SQLRSSCValueExpr* e);

// A single condition, or an And of the list's conditions (the list is
// emptied); NULL for an empty list.
SQLRSSCSearchCond* SQLConjunction(pSQLRSSCSearchCondList& list);
