// SQLSortSpec dump, list copy and the sort-key comparator.
#include "sql/rowsource/sqlsortspec.h"

#include "sql/common/sqllogger.h"
#include "sql/value/sqlvalueorder.h"

void SQLSortSpec::Print() const {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SortSpec(") << static_cast<int>(columnId) << String(",");
    if (language >= 0) log << String("language=") << static_cast<int>(language) << String(",");
    log << String(direction == 1 ? "DESCENDING" : "ASCENDING") << String(")");
}

SQLSortSpecList* SQLSortSpecList::Copy() {
    SQLSortSpecList* copy = new SQLSortSpecList();
    for (int more = First(); more; more = Next()) copy->Append(*Current());
    return copy;
}

namespace {

// The value a key reads: an array's element at the language (NULL when it
// has none there), else the value itself.
const SQLValueStore* KeyValue(const SQLValueStore* v, int32_t language, bool& null) {
    if (v->GetType() != ZSQL_ARRAY) {
        null = v->IsNull();
        return v;
    }
    if (language < 0 || static_cast<uint32_t>(language) >= v->GetLength()) {
        null = true;
        return v;
    }
    const SQLValueStore* e = &v->GetElement(static_cast<uint32_t>(language));
    null = e->IsNull();
    return e;
}

}  // namespace

int SQLSortKeyCompare(SQLValueStore* const* a, SQLValueStore* const* b, int32_t n, const SQLSortKey* keys,
                      int nullsAfter) {
    for (int32_t k = 0; k < n; k++) {
        bool an, bn;
        const SQLValueStore* x = KeyValue(a[k], keys[k].language, an);
        const SQLValueStore* y = KeyValue(b[k], keys[k].language, bn);
        int r;
        if (an && bn) r = 0;
        else if (bn) r = nullsAfter ? -1 : 1;
        else if (an) r = nullsAfter ? 1 : -1;
        else r = SQLValueOrder(*x, *y);
        if (r != 0) return keys[k].direction == 1 ? -r : r;
    }
    return 0;
}
