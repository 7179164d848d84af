// The declining answers of the row sources to optimizer messages.
#include "sql/rowsource/sqlrsrefuse.h"

#include "sql/expr/sqlexprleaf.h"

// Each function hands self back and sets the out-parameters so that the asking node sees nothing
// given or taken over: an emptied condition, a null column list, a zero flag, or the whole offered
// filter returned.
SQLRowSourcePtr SQLRSPullNoFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    condition.reset();
    return self;
}

SQLRowSourcePtr SQLRSPullNoNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    columns = nullptr;
    condition.reset();
    return self;
}

SQLRowSourcePtr SQLRSDeclineFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) {
    rest = std::move(condition);
    return self;
}

SQLRowSourcePtr SQLRSDeclineGroup(SQLRowSourcePtr self, int& accepted) {
    accepted = 0;
    return self;
}

SQLRowSourcePtr SQLRSDeclineProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    // The offer leaves the list before the refill, so a caller that still needs those expressions
    // must hold its own references.
    list.Clear();
    for (int32_t i = 0; i < self->GetNumCols(); i++)
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*self->GetColumnDescriptor(i), i, 0)));
    distinct = 0;
    return self;
}

SQLRowSourcePtr SQLRSDeclineJoin(SQLRowSourcePtr self, int& combined) {
    combined = 0;
    return self;
}
