// SQLSortSpec: one ORDER BY key (a child column, the data language a
// multi-language column is sorted by, the direction); SQLSortSpecList the
// keys of a sort, most significant first. SQLSortKeyCompare is the key
// comparator of the sort and of the union's merge.
#pragma once

#include <cstdint>

#include "sql/common/list.h"
#include "sql/value/sqlvaluestore.h"

struct SQLSortSpec {
    SQLSortSpec() : columnId(0), language(-1), direction(0) {}
    SQLSortSpec(int32_t columnId, int32_t language, int32_t direction)
        : columnId(columnId), language(language), direction(direction) {}
    // "SortSpec(" id "," ["language=" n ","] ASCENDING|DESCENDING ")".
    void Print() const;

    int32_t columnId;   // a column of the sorted child
    int32_t language;   // data-language index of a multi-language column, -1 none
    int32_t direction;  // 0 ascending, 1 descending
};

class SQLSortSpecList : public List<SQLSortSpec> {
public:
    // A new list with copies of the specs.
    SQLSortSpecList* Copy();
};

// One key as the comparator reads it.
struct SQLSortKey {
    int32_t language;
    int32_t direction;
};

// -1 (a first), 0 or 1 over n keys: NULLs equal to each other and after
// every value when nullsAfter is 1 (before it when 0), an array value by
// its element at the key's language, a descending key negated.
int SQLSortKeyCompare(SQLValueStore* const* a, SQLValueStore* const* b, int32_t n, const SQLSortKey* keys,
                      int nullsAfter);
// The same over keys that lie side by side (a[0] to a[n - 1]).
int SQLSortKeyCompare(const SQLValueStore* a, const SQLValueStore* b, int32_t n, const SQLSortKey* keys,
                      int nullsAfter);
