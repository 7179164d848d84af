// SQLNetworkRowSet: the encoder of one query statement's fetched rows for
// the result-rows reply. Each row is a memory item of 2-bit column states
// (1 NULL, 2 the value follows, 3 the same value as this column in the row
// before, within one reply), then the values of the state-2 columns, typed
// by the column (the peer knows the types from its statement).
#pragma once

#include <cstdint>
#include <memory>

#include "sql/exectree/sqlrsblock.h"
#include "sql/value/sqlvaluestore.h"
#include "sqlnet/sqltokenstring.h"

class SQLNetworkRowSet {
public:
    explicit SQLNetworkRowSet(int32_t n);
    SQLNetworkRowSet(const SQLNetworkRowSet&) = delete;
    SQLNetworkRowSet& operator=(const SQLNetworkRowSet&) = delete;
    ~SQLNetworkRowSet();

    // Empties the rows; the next row is the first of a reply.
    void Reset();
    // The same, the rows going on at the end of target (a reply) from now
    // on, until the next Reset.
    void Reset(SQLTokenString& target);
    // Encodes one row from n pointers to the tree's output stores.
    void AddRow(SQLValueStore* const* columns);
    // The same from the first k rows of a typed block of the tree's n
    // columns.
    void AddBlockRows(const SQLRSBlock& block, int32_t k);
    // The value encoding of v (types without an encoding are an internal
    // error; a text or byte value over 65535 bytes is refused, 22001).
    static void AppendValue(SQLTokenString& out, const SQLValueStore& v);
    SQLTokenString& GetTokenString() { return rows; }
    void Log() const { rows.Log(); }

    int32_t ColumnCount() const { return columnCount; }

private:
    // What column i holds from the row before: a value other than an array
    // as its type, its number (the integer, the double's bits, a language
    // code) and its bytes (a text's); an array as its copy in previousRow.
    // Up to 16 bytes stay in place.
    struct Last {
        int32_t size = -1;  // bytes kept; -1 none (NULL, an array)
        int32_t type = 0;
        int32_t kept = 0;   // 1 when previousRow[i] holds the array sent last
        int32_t capacity = 16;
        uint64_t number = 0;
        unsigned char small[16];
        std::unique_ptr<unsigned char[]> large;  // when capacity > 16
        unsigned char* bytes() { return capacity > 16 ? large.get() : small; }
        void Keep(int32_t t, uint64_t n, const unsigned char* b, int32_t k) {
            if (k > capacity) Widen(k);
            al_move_bytes(bytes(), b, static_cast<size_t>(k));
            size = k;
            type = t;
            number = n;
            kept = 0;
        }
        void KeepNumber(int32_t t, uint64_t n) {
            size = 0;
            type = t;
            number = n;
            kept = 0;
        }
        void Widen(int32_t k);
    };
    int AddFour(SQLTokenString& to, bool first, Last& l, int t, int32_t x);
    int AddReal(SQLTokenString& to, bool first, Last& l, double d);
    int AddBytes(SQLTokenString& to, bool first, Last& l, int t, const unsigned char* b, uint32_t length);
    int AddOther(int32_t i, const SQLValueStore& v);
    // A typed block's column while the block's rows are encoded: where its
    // next row's value lies, and its value in the row before (once valid),
    // as Last keeps it: the number, or the text's bytes in place.
    struct BlockColumn {
        const char* at;
        int64_t step;
        int32_t size;
        int32_t type;
        SQLRSBlockColumn::Kind kind;
        bool valid;
        uint32_t length;
        uint64_t number;
        const unsigned char* bytes;
    };
    template <class State>
    void Encode(State&& state);

    int32_t columnCount;
    int32_t firstRow;  // 1 until a row is added after Reset
    SQLTokenString rows;
    SQLTokenString* out;  // where rows go: rows, or the reply of Reset(target)
    std::unique_ptr<unsigned char[]> stateBytes;   // (n + 3) / 4
    std::unique_ptr<SQLValueStore[]> previousRow;  // the arrays of the last row
    std::unique_ptr<Last[]> last;                  // n
    std::unique_ptr<BlockColumn[]> blockColumns;   // n
};

// A value counts as NULL on the wire: its flag, or an array whose first
// element is a non-array NULL.
bool SQLNetArrayIsNull(const SQLValueStore& v);
inline bool SQLNetValueIsNull(const SQLValueStore& v) {
    return v.GetType() != ZSQL_ARRAY ? v.IsNull() : SQLNetArrayIsNull(v);
}
// The same value exactly: type, length and bytes (no blank padding, so a
// repeated state never changes what the peer receives).
bool SQLNetSameValue(const SQLValueStore& a, const SQLValueStore& b);
