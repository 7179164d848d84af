// SQLValueOrder: the strict weak order over values shared by the sort,
// grouping and duplicate-removal comparators.
#include "sql/value/sqlvalueorder.h"

#include <cmath>
#include <cstring>

#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/vmc_init.h"

namespace {

template <typename T>
int ThreeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int RealOrder(double a, double b) {
    bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
    return ThreeWay(a, b);
}

// Bytes of the common length, then the rest of the longer text against
// blanks: 0 exactly when mem_eq_blankpad holds.
int PaddedBytes(const char* s, uint32_t m, const char* t, uint32_t n) {
    uint32_t common = m < n ? m : n;
    int r = common ? memcmp(s, t, common) : 0;
    if (r != 0) return r < 0 ? -1 : 1;
    const unsigned char* rest = reinterpret_cast<const unsigned char*>(m > n ? s : t);
    for (uint32_t i = common, end = m > n ? m : n; i < end; i++)
        if (rest[i] != ' ') return (rest[i] < ' ') == (m > n) ? -1 : 1;
    return 0;
}

// The classic collation of two texts padded with blanks, walked byte by
// byte while both hold one-byte characters (a byte below 256 other than NUL,
// which ends a text, and the lead byte of a wide character): equal bytes
// are skipped, the first differing pair is weighed. 2 when a NUL or a wide
// character comes first: the caller takes the general walk.
int OneBytePadCmp(const char* s, uint32_t m, const char* t, uint32_t n) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(s);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(t);
    for (uint32_t i = 0, end = m > n ? m : n; i < end; i++) {
        unsigned x = i < m ? a[i] : ' ', y = i < n ? b[i] : ' ';
        if (x == 0 || x == 0x9B || y == 0 || y == 0x9B) return 2;
        if (x == y) continue;
        uint32_t wx = VmcCollWeight(x), wy = VmcCollWeight(y);
        if (wx != wy) return wx > wy ? 1 : -1;
    }
    return 0;
}

int TextOrder(const char* s, uint32_t m, const char* t, uint32_t n) {
    if (VMCget_store_mode() != VMC_STORE_UTFT) {  // the classic collation, without decoding
        int r = OneBytePadCmp(s, m, t, n);
        if (r != 2) return r != 0 ? r : PaddedBytes(s, m, t, n);
    }
    int r = VmcMbsPadCmp(s, static_cast<int>(m), t, static_cast<int>(n));
    if (r != 0) return r < 0 ? -1 : 1;
    return PaddedBytes(s, m, t, n);
}

int BytesOrder(const SQLValueStore& a, const SQLValueStore& b) {
    uint32_t m = a.GetLength(), n = b.GetLength();
    uint32_t common = m < n ? m : n;
    int r = common ? memcmp(a.GetBytes(), b.GetBytes(), common) : 0;
    if (r != 0) return r < 0 ? -1 : 1;
    return ThreeWay(m, n);
}

bool IsText(int t) { return t == ZSQL_STRING || t == ZSQL_ML_STRING; }

const char* Text(const SQLValueStore& v) { return v.GetType() == ZSQL_ML_STRING ? v.GetMLText() : v.GetString(); }

}  // namespace

int SQLValueOrder(const SQLValueStore& a, const SQLValueStore& b) {
    int ta = a.GetType(), tb = b.GetType();
    if (ta == tb) {
        switch (ta) {
        case ZSQL_INTEGER:
        case ZSQL_DATE:
        case ZSQL_INTERVAL_DAYS: return ThreeWay(a.GetInteger(), b.GetInteger());
        case ZSQL_REAL: return RealOrder(a.GetReal(), b.GetReal());
        case ZSQL_TIMESTAMP:
        case ZSQL_INTERVAL_SECONDS: return ThreeWay(a.GetTimestamp(), b.GetTimestamp());
        case ZSQL_STRING: return TextOrder(a.GetString(), a.GetLength(), b.GetString(), b.GetLength());
        case ZSQL_ML_STRING: {
            int r = TextOrder(a.GetMLText(), a.GetLength(), b.GetMLText(), b.GetLength());
            if (r != 0) return r;
            r = memcmp(a.GetMLLanguage(), b.GetMLLanguage(), 5);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        case ZSQL_RAW:
        case ZSQL_BLOB: return BytesOrder(a, b);
        default: return 0;
        }
    }
    if ((ta | tb) == (ZSQL_INTEGER | ZSQL_REAL)) return RealOrder(a.GetReal(), b.GetReal());
    if (IsText(ta) && IsText(tb)) return TextOrder(Text(a), a.GetLength(), Text(b), b.GetLength());
    return ThreeWay(ta, tb);
}

int SQLValueOrderNulls(const SQLValueStore& a, const SQLValueStore& b, int nullsAfter) {
    bool an = a.IsNull(), bn = b.IsNull();
    if (an && bn) return 0;
    if (bn) return nullsAfter ? -1 : 1;
    if (an) return nullsAfter ? 1 : -1;
    return SQLValueOrder(a, b);
}
