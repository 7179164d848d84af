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
// has none there), else the value itself. A NULL element sorts as a NULL
// value does (NULLs equal, placed by the setting): compared as a string its
// comparisons are never TRUE, which would put it after every value and
// after itself, in both orders of the two rows: no order at all.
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

// One key: NULLs, then the strict weak order, negated when descending.
inline int CompareKey(const SQLValueStore* a, const SQLValueStore* b, const SQLSortKey& key, int nullsAfter) {
    bool an, bn;
    const SQLValueStore* x = KeyValue(a, key.language, an);
    const SQLValueStore* y = KeyValue(b, key.language, bn);
    int r;
    if (an && bn) r = 0;
    else if (bn) r = nullsAfter ? -1 : 1;
    else if (an) r = nullsAfter ? 1 : -1;
    else if (x->GetType() == ZSQL_INTEGER && y->GetType() == ZSQL_INTEGER)
        r = x->GetInteger() < y->GetInteger() ? -1 : (x->GetInteger() > y->GetInteger() ? 1 : 0);
    else r = SQLValueOrder(*x, *y);
    return key.direction == 1 ? -r : r;
}

int SQLSortKeyCompare(SQLValueStore* const* a, SQLValueStore* const* b, int32_t n, const SQLSortKey* keys,
                      int nullsAfter) {
    for (int32_t k = 0; k < n; k++) {
        int r = CompareKey(a[k], b[k], keys[k], nullsAfter);
        if (r != 0) return r;
    }
    return 0;
}

int SQLSortKeyCompare(const SQLValueStore* a, const SQLValueStore* b, int32_t n, const SQLSortKey* keys,
                      int nullsAfter) {
    for (int32_t k = 0; k < n; k++) {
        int r = CompareKey(&a[k], &b[k], keys[k], nullsAfter);
        if (r != 0) return r;
    }
    return 0;
}
