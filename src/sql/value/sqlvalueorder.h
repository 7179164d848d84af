// The one strict weak order of the sort, index and grouping comparators:
// values that compare EQUAL are equivalent, and every other pair is ordered
// the same way whichever side asks. Strings order by collation, then by
// their bytes with the shorter taken as padded with blanks, so a collation
// tie never splits a group while blank-padded equal texts stay one key.
#pragma once

#include "sql/value/sqlvaluestore.h"

// -1, 0 or 1 for two values that are not NULL and not arrays. Integer and
// real mix as numbers, a plain string against a multi-language one by
// text; NaN sorts after every number; other type pairs by type code.
int SQLValueOrder(const SQLValueStore& a, const SQLValueStore& b);

// As SQLValueOrder, with NULL (not an array) equal to NULL and after every
// value when nullsAfter is 1, before every value when it is 0.
int SQLValueOrderNulls(const SQLValueStore& a, const SQLValueStore& b, int nullsAfter);
