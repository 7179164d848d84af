// Byte comparisons of Vmc strings: unsigned bytes, the first text's byte
// minus the second's at the first difference; some map bytes through the
// lower-case table or the run-time library's case rules first.
#include <strings.h>

#include <cassert>
#include <cctype>
#include <cstring>

#include "platform/vmc/vmc.h"

namespace {

inline int ub(const VmcString* s, long i) { return static_cast<unsigned char>(s[i]); }

inline int same(int b) { return b; }
inline int lower(int b) { return VMCtolower_int(b); }

// s1 (m bytes, or to its NUL) against s2 (n bytes), each byte mapped first.
template <int (*Map)(int)>
int len_compare(const VmcString* s1, int m, const VmcString* s2, int n) {
    assert(s1 && s2);
    int j = 0;
    for (int i = 0; i < m && s1[i]; ++i) {
        int a = Map(ub(s1, i));
        if (j >= n) return a;  // s1 is longer
        int d = a - Map(ub(s2, j++));
        if (d) return d;
    }
    return j < n ? -Map(ub(s2, j)) : 0;
}

}  // namespace

int mb_strncmp(int n, const VmcString* s1, const VmcString* s2) {
    assert(n <= 0 || (s1 && s2));
    for (int i = 0; i < n; ++i) {
        int d = ub(s1, i) - ub(s2, i);
        if (d || s1[i] == 0) return d;
    }
    return 0;
}

int mb_lencmp(const VmcString* s1, int m, const VmcString* s2, int n) {
    return len_compare<same>(s1, m, s2, n);
}

int mb_lencmp_lower(const VmcString* s1, int m, const VmcString* s2, int n) {
    return len_compare<lower>(s1, m, s2, n);
}

int VMCbytecmp(const VmcString* s1, const VmcString* s2) {
    assert(s1 && s2);
    for (long i = 0;; ++i) {
        int d = ub(s1, i) - ub(s2, i);
        if (d || s1[i] == 0) return d;
    }
}

int VMCstrcmp_lower(const VmcString* s1, const VmcString* s2) {
    assert(s1 && s2);
    for (long i = 0;; ++i) {
        int d = lower(ub(s1, i)) - tolower(ub(s2, i));
        if (d || s1[i] == 0) return d;
    }
}

int VMCstricmp_pad(const VmcString* s1, const VmcString* s2) {
    assert(s1 && s2);
    size_t l1 = strlen(s1), l2 = strlen(s2);
    size_t common = l1 < l2 ? l1 : l2;
    if (int r = strncasecmp(s1, s2, common)) return r;
    if (l1 == l2) return 0;
    const VmcString* rest = (l1 > l2 ? s1 : s2) + common;
    for (; *rest; ++rest) {
        if (*rest == ' ') continue;
        int d = static_cast<signed char>(*rest) - 32;
        return l1 > l2 ? d : -d;
    }
    return 0;
}
