// SQLGetNullGeneratorsVisitor: the sub-expressions whose NULL makes an
// expression NULL (indexing expressions, column references of depth 1,
// parameter references, scalar subqueries, CASE and COALESCE), in visiting
// order. The IS NULL translations use the list; the operands of CASE and
// subqueries are not entered.
#pragma once

#include "sql/common/list.h"
#include "sql/common/sqlvisitor.h"

class SQLRSSCValueExpr;

class SQLGetNullGeneratorsVisitor : public SQLVisitor {
public:
    List<SQLRSSCValueExpr*> generators;  // not owned

    int VisitCaseOperands() override { return 0; }
    int SkipSubqueries() override { return 1; }
    using SQLVisitor::Visit;
    void Visit(SQLRSSCExists*) override {}
    void Visit(SQLRSSCInSubquery*) override {}
    void Visit(SQLRSSCIndexing* e) override;
    void Visit(SQLRSSCColumnRef* e) override;
    void Visit(SQLRSSCParameterRef* e) override;
    void Visit(SQLRSSCScalarSubquery* e) override;
    void Visit(SQLRSSCCase* e) override;
};
