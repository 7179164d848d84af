// The walk of a subquery.
#include "sql/exectree/sqlsubqueryaccept.h"

#include "sql/exectree/sqlrowsource.h"

void SQLAcceptSubquery(SQLRowSource* source, SQLVisitor& visitor) {
    visitor.IncDepth();
    source->Accept(visitor);
    visitor.DecDepth();
    visitor.Pop();
}
