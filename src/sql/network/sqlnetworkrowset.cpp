// SQLNetworkRowSet: column states, repeated-value compression and the value
// encoding by type.
#include "sql/network/sqlnetworkrowset.h"

#include <cassert>
#include <cstring>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"

// Encodes result rows into one growing token string. Each row is a state item with two bits per
// column, followed by the values that have to be sent: state 1 is NULL, 2 a value that follows, 3
// a repeat of the column's value in the row before. AddRow decides the states by comparing with
// previousRow, and AppendValue writes the values by type. Reset starts a new block, whose first
// row uses no repeats.
#define RS_FILE "sqlnetworkrowset"

// Four states fit in a byte, rounded up, plus one spare byte: 5 columns need 2 and get 3. The
// spare byte and the minimum of one stored value keep both arrays non-empty for zero columns.
SQLNetworkRowSet::SQLNetworkRowSet(int32_t n)
    : columnCount(n), firstRow(1), stateBytes(new unsigned char[(n + 3) / 4 + 1]),
      previousRow(new SQLValueStore[n > 0 ? n : 1]) {
    assert(n >= 0);
}

SQLNetworkRowSet::~SQLNetworkRowSet() {}

void SQLNetworkRowSet::Reset() {
    rows.Clear();
    // Old values stay in previousRow but are not compared while this flag is set, so a block can
    // be read without the one before it.
    firstRow = 1;
}

// An array counts as NULL when its first element is a NULL that is not itself an array; an empty
// array does not.
bool SQLNetValueIsNull(const SQLValueStore& v) {
    if (v.GetType() != ZSQL_ARRAY) return v.IsNull();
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
        // Reals are compared by their bytes: 0.0 and -0.0 differ and are sent again, while a NaN
        // equals one with the same bits.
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

void SQLNetworkRowSet::AddRow(SQLValueStore* const* columns) {
    int32_t stateCount = (columnCount + 3) / 4;
    memset(stateBytes.get(), 0, static_cast<size_t>(stateCount));
    // The values go straight behind the state item, which is filled in
    // after them; a value refused takes the whole row back.
    const int32_t at = rows.GetLength();
    rows.AppendMemory(stateCount, stateBytes.get());
    try {
        for (int32_t i = 0; i < columnCount; i++) {
            const SQLValueStore& v = *columns[i];
            int state;
            if (SQLNetValueIsNull(v)) state = 1;
            else if (!firstRow && SQLNetSameValue(v, previousRow[i])) state = 3;
            else {
                AppendValue(rows, v);
                state = 2;
            }
            // NULL is remembered too, so 7, NULL, 7 in one column gives the states 2, 1, 2 and the
            // second 7 is sent in full.
            if (state != 3) previousRow[i].Copy(v);
            // The first column of a byte takes its top two bits: states 2, 3, 1 give 0x80, 0x30
            // and 0x04, together 0xB4. Column 5 goes to byte 1 with a shift of 4.
            stateBytes[i / 4] = static_cast<unsigned char>(stateBytes[i / 4] | (state << (6 - 2 * (i % 4))));
        }
    } catch (...) {
        rows.SetLength(at);
        throw;
    }
    rows.PatchMemory(at, stateCount, stateBytes.get());
    firstRow = 0;
}
