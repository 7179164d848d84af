// The row sources' native subqueries (createNatSubquery): one function per
// operator over its parts; each takes over the child statements it is
// given and returns the merged statement (the caller's) or none.
#pragma once

#include "sql/native/sqlnatstatement.h"

SQLRSNatStatement* NatSubqueryFilter(SQLRSNatStatement* child, SQLRSSCSearchCond* condition, SQLNatTranslation& k);
SQLRSNatStatement* NatSubqueryProject(SQLRSNatStatement* child, SQLRSSCValueExprRefPtrList& list, int distinct,
                                      SQLNatTranslation& k);
SQLRSNatStatement* NatSubqueryGroup(SQLRSNatStatement* child, SQLGroupColumns& columns, SQLGroupSpecList& specs);
SQLRSNatStatement* NatSubqueryUnion(SQLRSNatStatement* left, SQLRSNatStatement* right, int all);
SQLRSNatStatement* NatSubqueryJoin(SQLRSNatStatement* left, SQLRSNatStatement* right, int type,
                                   SQLRSSCSearchCond* condition, SQLNatTranslation& k);
// A refusal inside the merge reaches the caller.
SQLRSNatStatement* NatSubqueryConstLeftOuterJoin(SQLRSNatStatement* child, SQLRSSCSearchCond* condition,
                                                 SQLNatTranslation& k);
