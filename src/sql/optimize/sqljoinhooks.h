// The rewrites' uses of operators that live in other files of the layer:
// the sort keys, the nullify node that carries an outer join's NULL
// extension once the join is handed to a fetch, and the cloner that stands
// on the right of a company-number join. Each is one function so that the
// join code does not depend on those classes' headers.
#pragma once

#include <memory>

#include "sql/exectree/sqlrowsource.h"

class SQLParameter;

// The sort keys as a join reads them: whether every key's column lies in
// [low, high); a new list of the same keys with the columns moved by delta;
// freeing a list.
bool SQLSortKeysWithin(SQLSortSpecList* specs, int32_t low, int32_t high);
SQLSortSpecList* SQLSortSpecsShifted(SQLSortSpecList* specs, int32_t delta);
void SQLDeleteSortSpecs(SQLSortSpecList* specs);

// A nullify node over child that sets the columns to NULL where the
// condition is not TRUE; takes columns (a new'd list) and the condition.
SQLRowSourcePtr SQLJoinNewNullify(SQLRowSourcePtr child, intList* columns, SQLSearchCondPtr condition);

// The right side of a company-number join: the subtree wrapped in a cloner
// keyed by the parameters' values and the setting.
SQLRowSourcePtr SQLCompnrJoinWrapRight(List<SQLParameter*>& parameters, SQLRowSourcePtr right, int32_t* setting);
