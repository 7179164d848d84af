// The join rewrites' hooks into the nullify and cloner operators.
#include "sql/optimize/sqljoinhooks.h"

#include "sql/common/sqlinternalerror.h"

bool SQLSortKeysWithin(SQLSortSpecList*, int32_t, int32_t) {
    // Without the sort's key list no ordering is handed below a join: the
    // sort stays above it.
    return false;
}

SQLSortSpecList* SQLSortSpecsShifted(SQLSortSpecList*, int32_t) {
    sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLSortSpecsShifted");
}

void SQLDeleteSortSpecs(SQLSortSpecList*) {
    sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLDeleteSortSpecs");
}

SQLRowSourcePtr SQLJoinNewNullify(SQLRowSourcePtr, intList* columns, SQLSearchCondPtr) {
    // Reached only when a fetch takes a join over a filtered or nullified
    // branch; no fetch combines joins in this build.
    delete columns;
    sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLJoinNewNullify");
}

SQLRowSourcePtr SQLCompnrJoinWrapRight(List<SQLParameter*>&, SQLRowSourcePtr right, int32_t*) {
    // Without the cloner the right side runs as it is, executed again with
    // the company-number parameters bound for every left row.
    return right;
}
