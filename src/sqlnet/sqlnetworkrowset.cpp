// SQLNetworkRowSet: column states, repeated-value compression and the value
// encoding by type.
#include "sqlnet/sqlnetworkrowset.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"

#define RS_FILE "sqlnetworkrowset"

SQLNetworkRowSet::SQLNetworkRowSet(int32_t n)
    : columnCount(n), firstRow(1), out(&rows), stateBytes(new unsigned char[(n + 3) / 4 + 1]()),
      previousRow(new SQLValueStore[n > 0 ? n : 1]), last(new Last[n > 0 ? n : 1]),
      blockColumns(new BlockColumn[n > 0 ? n : 1]) {
    assert(n >= 0);
}

namespace {

// n bytes alike; the short encodings of numbers and small texts are
// compared as two overlapping words each (memcmp costs a call and a
// branch per length).
inline bool SameBytes(const unsigned char* a, const unsigned char* b, int32_t n) {
    if (n > 16) return memcmp(a, b, static_cast<size_t>(n)) == 0;
    if (n >= 8) {
        uint64_t x, y, u, w;
        memcpy(&x, a, 8), memcpy(&y, b, 8);
        memcpy(&u, a + n - 8, 8), memcpy(&w, b + n - 8, 8);
        return ((x ^ y) | (u ^ w)) == 0;
    }
    if (n >= 4) {
        uint32_t x, y, u, w;
        memcpy(&x, a, 4), memcpy(&y, b, 4);
        memcpy(&u, a + n - 4, 4), memcpy(&w, b + n - 4, 4);
        return ((x ^ y) | (u ^ w)) == 0;
    }
    for (int32_t i = 0; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

void SQLNetworkRowSet::Last::Widen(int32_t k) {
    large.reset(new unsigned char[static_cast<size_t>(k)]);
    capacity = k;
}

SQLNetworkRowSet::~SQLNetworkRowSet() {}

void SQLNetworkRowSet::Reset() {
    rows.Clear();
    out = &rows;
    firstRow = 1;
}

void SQLNetworkRowSet::Reset(SQLTokenString& target) {
    out = &target;
    firstRow = 1;
}

bool SQLNetArrayIsNull(const SQLValueStore& v) {
    assert(v.GetType() == ZSQL_ARRAY);
    if (v.GetLength() == 0) return false;
    const SQLValueStore& first = v.GetElement(0);
    return first.GetType() != ZSQL_ARRAY && first.IsNull();
}

bool SQLNetSameValue(const SQLValueStore& a, const SQLValueStore& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    if (a.GetType() != b.GetType()) return false;
    switch (a.GetType()) {
    case ZSQL_INTEGER:
    case ZSQL_DATE:
    case ZSQL_INTERVAL_DAYS: return a.GetInteger() == b.GetInteger();
    case ZSQL_TIMESTAMP:
    case ZSQL_INTERVAL_SECONDS: return a.GetTimestamp() == b.GetTimestamp();
    case ZSQL_REAL: {
        double x = a.GetReal(), y = b.GetReal();
        return memcmp(&x, &y, sizeof x) == 0;
    }
    case ZSQL_STRING:
    case ZSQL_RAW:
    case ZSQL_BLOB:
        return a.GetLength() == b.GetLength() && memcmp(a.GetBytes(), b.GetBytes(), a.GetLength()) == 0;
    case ZSQL_ML_STRING:
        return a.GetLength() == b.GetLength() && memcmp(a.GetMLLanguage(), b.GetMLLanguage(), 5) == 0 &&
               memcmp(a.GetMLText(), b.GetMLText(), a.GetLength()) == 0;
    case ZSQL_ARRAY:
        if (a.GetLength() != b.GetLength()) return false;
        for (uint32_t i = 0; i < a.GetLength(); i++)
            if (!SQLNetSameValue(a.GetElement(i), b.GetElement(i))) return false;
        return true;
    default: return false;
    }
}

namespace {

// The length of a text or byte value as a memory item's: over 65535 is
// refused (22001), never cut.
int32_t MemoryLength(const SQLValueStore& v) {
    if (v.GetLength() > 65535) throw SQLExDEStringDataRightTruncation();
    return static_cast<int32_t>(v.GetLength());
}

}  // namespace

void SQLNetworkRowSet::AppendValue(SQLTokenString& out, const SQLValueStore& v) {
    switch (v.GetType()) {
    case ZSQL_INTEGER:
    case ZSQL_DATE:
    case ZSQL_INTERVAL_DAYS: out.AppendBs4(v.GetInteger()); break;
    case ZSQL_TIMESTAMP:
    case ZSQL_INTERVAL_SECONDS: out.AppendBs8(v.GetTimestamp()); break;
    case ZSQL_REAL: out.AppendDouble(v.GetReal()); break;
    case ZSQL_STRING:
    case ZSQL_RAW:
    case ZSQL_BLOB: out.AppendMemory(MemoryLength(v), v.GetBytes()); break;
    case ZSQL_ML_STRING:
        MemoryLength(v);  // before the language item
        out.AppendMemory(5, v.GetMLLanguage());
        out.AppendMemory(MemoryLength(v), v.GetMLText());
        break;
    case ZSQL_ARRAY:
        for (uint32_t i = 0; i < v.GetLength(); i++) AppendValue(out, v.GetElement(i));
        break;
    default: sql_internal_error(RS_FILE, __LINE__, "Unexpected type %d", v.GetType());
    }
}

namespace {

// What SQLNetSameValue compares of a value other than an array, beside its
// type: a number, and bytes.
struct ValueKey {
    uint64_t number;
    const unsigned char* bytes;
    int32_t size;
};

inline bool KeyOf(const SQLValueStore& v, ValueKey& k) {
    switch (v.GetType()) {
    case ZSQL_INTEGER:
    case ZSQL_DATE:
    case ZSQL_INTERVAL_DAYS: k = {static_cast<uint32_t>(v.GetInteger()), nullptr, 0}; return true;
    case ZSQL_TIMESTAMP:
    case ZSQL_INTERVAL_SECONDS: k = {static_cast<uint64_t>(v.GetTimestamp()), nullptr, 0}; return true;
    case ZSQL_REAL: {
        const double d = v.GetReal();
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        k = {bits, nullptr, 0};
        return true;
    }
    case ZSQL_STRING:
    case ZSQL_RAW:
    case ZSQL_BLOB: k = {0, v.GetBytes(), static_cast<int32_t>(v.GetLength())}; return true;
    case ZSQL_ML_STRING: {
        uint64_t code = 0;
        memcpy(&code, v.GetMLLanguage(), 5);
        k = {code, reinterpret_cast<const unsigned char*>(v.GetMLText()), static_cast<int32_t>(v.GetLength())};
        return true;
    }
    default: return false;
    }
}

}  // namespace

// The types (one bit each) of the inline roads, told apart by a mask test
// apiece rather than a jump through a table.
constexpr int kFourByteTypes = ZSQL_INTEGER | ZSQL_DATE | ZSQL_INTERVAL_DAYS;
constexpr int kByteTypes = ZSQL_STRING | ZSQL_RAW | ZSQL_BLOB;

// A four-byte number, a double or a text of type t in the column that
// keeps l: 3 when it repeats what the column keeps of the row before (the comparison of
// SQLNetSameValue: type, then number or bytes), else 2 with the value sent
// and kept.
inline int SQLNetworkRowSet::AddFour(SQLTokenString& to, bool first, Last& l, int t, int32_t x) {
    const uint64_t n = static_cast<uint32_t>(x);
    if (!first && l.size == 0 && l.type == t && l.number == n) return 3;
    to.AppendBs4(x);
    l.KeepNumber(t, n);
    return 2;
}

inline int SQLNetworkRowSet::AddReal(SQLTokenString& to, bool first, Last& l, double d) {
    uint64_t n;
    memcpy(&n, &d, sizeof n);
    if (!first && l.size == 0 && l.type == ZSQL_REAL && l.number == n) return 3;
    to.AppendDouble(d);
    l.KeepNumber(ZSQL_REAL, n);
    return 2;
}

inline int SQLNetworkRowSet::AddBytes(SQLTokenString& to, bool first, Last& l, int t, const unsigned char* b,
                                      uint32_t length) {
    if (length > 65535) throw SQLExDEStringDataRightTruncation();
    const int32_t n = static_cast<int32_t>(length);
    if (!first && l.size == n && l.type == t && l.number == 0 && SameBytes(l.bytes(), b, n)) return 3;
    to.AppendMemory(n, b);
    l.Keep(t, 0, b, n);
    return 2;
}

// One row: the state item, the values behind it (state(to, first, i, l)
// sends column i's, l what the column keeps, and gives its state), the
// states filled in after them; a value refused takes the whole row back.
template <class State>
inline void SQLNetworkRowSet::Encode(State&& state) {
    // in locals: the row's bytes may alias the members
    const int32_t n = columnCount;
    unsigned char* const sb = stateBytes.get();
    Last* const ls = last.get();
    const int32_t stateCount = (n + 3) / 4;
    SQLTokenString& to = *out;
    const int32_t at = to.GetLength();
    to.AppendMemory(stateCount, sb);
    const bool first = firstRow != 0;
    unsigned states = 0;  // of the columns since the last full state byte
    try {
        for (int32_t i = 0; i < n; i++) {
            states = states << 2 | static_cast<unsigned>(state(to, first, i, ls[i]));
            if (i % 4 == 3) {
                sb[i / 4] = static_cast<unsigned char>(states);
                states = 0;
            }
        }
    } catch (...) {
        to.SetLength(at);
        throw;
    }
    if (n % 4) sb[stateCount - 1] = static_cast<unsigned char>(states << (2 * (4 - n % 4)));
    to.PatchMemory(at, stateCount, sb);
    firstRow = 0;
}

// Numbers and texts take the inline roads; an array is compared with its
// copy, as element NULL flags are not encoded; every other value takes
// the general road.
void SQLNetworkRowSet::AddRow(SQLValueStore* const* columns) {
    Encode([&](SQLTokenString& to, bool first, int32_t i, Last& l) {
        const SQLValueStore& v = *columns[i];
        const int t = v.GetType();
        if (v.isNull && t != ZSQL_ARRAY) {
            // a NULL is never the same as the value after it
            l.size = -1;
            l.kept = 0;
            return 1;
        }
        if (t & kFourByteTypes) return AddFour(to, first, l, t, v.value.i);
        if (t == ZSQL_REAL) return AddReal(to, first, l, v.value.d);
        if (t & kByteTypes) return AddBytes(to, first, l, t, v.GetBytes(), v.GetLength());
        return AddOther(i, v);
    });
}

namespace {

// n bytes of v at at, low byte first
template <int n, class T>
void PutLow(unsigned char* at, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(at, &v, n);
    } else {
        for (int i = 0; i < n; i++) at[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// A number item of n bytes at w, after which w moves on, unless the value
// repeats: the state.
template <int n>
unsigned PutNumber(unsigned char*& w, bool repeat, unsigned char tag, uint64_t x) {
    if (repeat) return 3;
    w[0] = tag;
    PutLow<n>(w + 1, x);
    w += 1 + n;
    return 2;
}

// the bytes a block's rows are written into at a time, at most
constexpr int64_t kBlockRoom = 65536;

}  // namespace

// The values as Load would put them into the block's stores (an integer, a
// real or a text), with AddRow's states and bytes. A column's value in the
// row before is the block's own (the column's Last before the first row),
// kept into Last after the last row; a block's rows are written in place
// into room taken for as many rows as fit kBlockRoom. A block's text fits
// a memory item (no value is refused).
void SQLNetworkRowSet::AddBlockRows(const SQLRSBlock& block, int32_t k) {
    if (k <= 0) return;  // the block may be empty
    assert(block.typedColumns && block.columns == columnCount);
    const int32_t n = columnCount;
    const int32_t stateCount = (n + 3) / 4;
    BlockColumn* const bc = blockColumns.get();
    Last* const ls = last.get();
    const bool first = firstRow != 0;
    int64_t rowBytes = 3 + stateCount;  // a row's bytes at most
    for (int32_t i = 0; i < n; i++) {
        const SQLRSBlockColumn& c = block.typedColumns[i];
        BlockColumn& b = bc[i];
        Last& l = ls[i];
        b.at = c.base + block.first * c.step;
        b.step = c.step;
        b.size = c.size;
        b.kind = c.kind;
        switch (c.kind) {
        case SQLRSBlockColumn::INTEGER: b.type = ZSQL_INTEGER, rowBytes += 5; break;
        case SQLRSBlockColumn::TEXT:
            assert(c.size >= 0 && c.size <= 65535);
            b.type = ZSQL_STRING, rowBytes += 3 + c.size;
            break;
        default: b.type = ZSQL_REAL, rowBytes += 9;
        }
        b.valid = !first && l.type == b.type &&
                  (c.kind == SQLRSBlockColumn::TEXT ? l.size >= 0 && l.number == 0 : l.size == 0);
        b.number = l.number;
        b.length = static_cast<uint32_t>(l.size);
        b.bytes = l.bytes();
    }
    const int32_t chunk = static_cast<int32_t>(std::clamp<int64_t>(kBlockRoom / rowBytes, 1, k));
    SQLTokenString& to = *out;
    for (int32_t j = 0; j < k;) {
        const int32_t m = std::min(chunk, k - j);
        unsigned char* w = to.Room(static_cast<int32_t>(m * rowBytes));
        for (const int32_t e = j + m; j < e; j++) {
            unsigned char* const s = w;
            s[0] = SQLNWTmemory;
            PutLow<2>(s + 1, static_cast<uint16_t>(stateCount));
            w += 3 + stateCount;
            unsigned states = 0;  // of the columns since the last full state byte
            for (int32_t i = 0; i < n; i++) {
                BlockColumn& b = bc[i];
                const char* const p = b.at;
                b.at += b.step;
                unsigned state = 3;
                if (b.kind == SQLRSBlockColumn::TEXT) {
                    const auto* t = reinterpret_cast<const unsigned char*>(p);
                    const auto length = static_cast<uint32_t>(al_strnlen(p, static_cast<size_t>(b.size)));
                    if (!b.valid || b.length != length || !SameBytes(b.bytes, t, static_cast<int32_t>(length))) {
                        w[0] = SQLNWTmemory;
                        PutLow<2>(w + 1, static_cast<uint16_t>(length));
                        al_move_bytes(w + 3, t, length);
                        w += 3 + length;
                        b.length = length;
                        state = 2;
                    }
                    b.bytes = t;  // the same bytes as before when repeated
                } else if (b.kind == SQLRSBlockColumn::INTEGER) {
                    const auto x = static_cast<uint32_t>(SQLRSBlock::IntegerAt(p));
                    state = PutNumber<4>(w, b.valid && b.number == x, SQLNWTbs4, x);
                    b.number = x;
                } else {
                    const double d = SQLRSBlock::RealAt(b.kind, p);
                    uint64_t bits;
                    memcpy(&bits, &d, sizeof bits);
                    state = PutNumber<8>(w, b.valid && b.number == bits, SQLNWTdouble, bits);
                    b.number = bits;
                }
                b.valid = true;
                states = states << 2 | state;
                if (i % 4 == 3) {
                    s[3 + i / 4] = static_cast<unsigned char>(states);
                    states = 0;
                }
            }
            if (n % 4) s[3 + stateCount - 1] = static_cast<unsigned char>(states << (2 * (4 - n % 4)));
        }
        to.SetEnd(w);
    }
    for (int32_t i = 0; i < n; i++) {
        const BlockColumn& b = bc[i];
        if (b.kind == SQLRSBlockColumn::TEXT) ls[i].Keep(ZSQL_STRING, 0, b.bytes, static_cast<int32_t>(b.length));
        else ls[i].KeepNumber(b.type, b.number);
    }
    firstRow = 0;
}

// An array, a multi-language text, a timestamp or an interval of seconds,
// or a type without an encoding (an internal error): its state.
int SQLNetworkRowSet::AddOther(int32_t i, const SQLValueStore& v) {
    Last& l = last[i];
    ValueKey k;
    if (SQLNetValueIsNull(v)) {
        l.size = -1;
        l.kept = 0;
        return 1;
    }
    if (v.GetType() == ZSQL_ARRAY) {
        if (!firstRow && l.kept && SQLNetSameValue(v, previousRow[i])) return 3;
        AppendValue(*out, v);
        previousRow[i].Copy(v);
        l.size = -1;
        l.kept = 1;
        return 2;
    }
    if (!KeyOf(v, k)) {
        AppendValue(*out, v);  // an internal error
        return 2;
    }
    if (!firstRow && l.size == k.size && l.type == v.GetType() && l.number == k.number &&
        SameBytes(l.bytes(), k.bytes, k.size))
        return 3;
    AppendValue(*out, v);
    l.Keep(v.GetType(), k.number, k.bytes, k.size);
    return 2;
}
