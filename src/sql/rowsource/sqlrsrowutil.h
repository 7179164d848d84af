// Small helpers of the materialising operators (sort, union, group): a row
// of owned value stores with its pointer array, and a row buffer over
// copies of given column descriptors.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/common/sortedlist.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/value/sqlvsbuffer.h"

// n owned stores and the array of their addresses (the form the buffers and
// comparators take).
struct SQLRSRow {
    void Init(int32_t n);
    SQLValueStore& operator[](int32_t i) { return values[i]; }
    SQLValueStore* const* Stores() const { return pointers.get(); }

    std::unique_ptr<SQLValueStore[]> values;
    std::unique_ptr<SQLValueStore*[]> pointers;
};

// A new buffer over copies of the n descriptors.
SQLVSBuffer* SQLRSNewBuffer(int32_t n, const ColumnDescriptor* const* descriptors);

#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlsearchcond.h"

// The conjuncts joined into one condition (moved out of the list): NULL
// for none, the single one, else a new And of them in list order.
SQLRSSCSearchCond* SQLRSJoinConjuncts(pSQLRSSCSearchCondList& conjuncts);
// Deletes the conditions of the list and empties it.
void SQLRSDeleteConjuncts(pSQLRSSCSearchCondList& conjuncts);

// A join offered to a node that may turn into one fetch (a projection, a
// union): the node runs its own push-down first; when another node took its
// place, the offer goes to that node (offer(node, owner)), else created := 0.
template <class Offer>
SQLRowSourcePtr SQLRSOfferAfterPushDown(SQLRowSourcePtr self, int& created, Offer offer) {
    SQLRowSource* me = self.get();
    SQLRowSourcePtr r = me->PushDownFilters(std::move(self), nullptr, nullptr);
    if (r.get() != me) {
        SQLRowSource* x = r.get();
        return offer(x, std::move(r));
    }
    created = 0;
    return r;
}

// Key row a (a key of the index: the stores, or a buffered row's position)
// against the buffered row at b, over n columns: NULLs equal to each other
// and after every value when nullsAfter is 1; arrays element by element;
// column i negated when keys[i] is descending (keys may be NULL).
int SQLRSCompareKeyRows(const void* a, const SortedListEntry* b, SQLVSBuffer* buffer, int32_t n,
                        const SQLSortKey* keys, int nullsAfter);
