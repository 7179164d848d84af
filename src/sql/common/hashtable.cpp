// The prime table of hash-table bucket counts.
#include "sql/common/hashtable.h"

namespace {
// Supplies HashTable's bucket counts from ascending primes, each roughly double the last, with 0
// as the end mark.
const int32_t primes[] = {13,        23,        47,        97,       193,      383,      769,
                          1531,      3067,      6143,      12289,    24571,    49157,    98299,
                          196613,    393209,    786433,    1572869,  3145721,  6291449,  12582917,
                          25165813,  50331653,  100663291, 201326611, 402653189, 805306357, 0};
}

int32_t HashTableBucketCount(int32_t wanted) {
    int i = 0;
    // The last prime is returned untested when the loop runs out; wanted 14 gives 23, 0 gives 13.
    for (; primes[i + 1] != 0; i++)
        if (primes[i] >= wanted) return primes[i];
    return primes[i];
}
