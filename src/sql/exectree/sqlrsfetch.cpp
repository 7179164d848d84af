// The walk of a fetch leaf.
#include "sql/exectree/sqlrsfetch.h"

#include "sql/common/sqlvisitor.h"

void SQLRSFetch::AcceptChildren(SQLVisitor& visitor) {
    visitor.Visit(this);
    visitor.Push(this);
}
