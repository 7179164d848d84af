// The join rewrites' hooks into the sort keys, the nullify and the cloner.
#include "sql/optimize/sqljoinhooks.h"

#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlrsnullify.h"
#include "sql/rowsource/sqlsortspec.h"

// Tests and shifts sort keys for the join rewrites and builds the nullify and cloner nodes they
// need. A shifted key list is a separate copy, so the join can offer it to a child and, if
// refused, delete it and still have the original.
bool SQLSortKeysWithin(SQLSortSpecList* specs, int32_t low, int32_t high) {
    for (int more = specs->First(); more; more = specs->Next()) {
        int32_t c = specs->Current()->columnId;
        if (c < low || c >= high) return false;
    }
    return true;
}

SQLSortSpecList* SQLSortSpecsShifted(SQLSortSpecList* specs, int32_t delta) {
    SQLSortSpecList* shifted = specs->Copy();
    // Only the copy is changed: with delta -3, column 4 becomes 1.
    for (int more = shifted->First(); more; more = shifted->Next()) shifted->Current()->columnId += delta;
    return shifted;
}

void SQLDeleteSortSpecs(SQLSortSpecList* specs) { delete specs; }

SQLRowSourcePtr SQLJoinNewNullify(SQLRowSourcePtr child, intList* columns, SQLSearchCondPtr condition) {
    return SQLRowSourcePtr(new SQLRSNullify(std::move(child), columns, std::move(condition)));
}

SQLRowSourcePtr SQLCompnrJoinWrapRight(List<SQLParameter*>& parameters, SQLRowSourcePtr right, int32_t* setting) {
    return SQLRowSourcePtr(new SQLRSCloner(&parameters, std::move(right), setting));
}
