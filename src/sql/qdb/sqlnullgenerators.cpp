// The NULL generators of an expression.
#include "sql/qdb/sqlnullgenerators.h"

#include "sql/expr/sqlcase.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlscalarsubquery.h"
#include "sql/expr/sqlstringops.h"

// Collects the parts of an expression that can make it NULL, appending pointers to them, which it
// does not own, to one list in the order the visitor reaches them.
void SQLGetNullGeneratorsVisitor::Visit(SQLRSSCIndexing* e) { generators.Append(e); }
void SQLGetNullGeneratorsVisitor::Visit(SQLRSSCColumnRef* e) {
    ColumnDescriptor d;
    e->GetColumnDescriptor(d);
    // A reference to a column of any other depth is left out.
    if (d.depth == 1) generators.Append(e);
}
void SQLGetNullGeneratorsVisitor::Visit(SQLRSSCParameterRef* e) { generators.Append(e); }
void SQLGetNullGeneratorsVisitor::Visit(SQLRSSCScalarSubquery* e) { generators.Append(e); }
void SQLGetNullGeneratorsVisitor::Visit(SQLRSSCCase* e) { generators.Append(e); }
