// SQLTokenString: construction, growth, writers, patchers and readers.
#include "sqlnet/sqltokenstring.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sqlnet/sqlnetprotocol.h"
#include "sqlnet/sqlnwtokentype.h"

// Implements the growing byte buffer behind requests and replies. Writers make room, then write a
// tag and its data at the length; patchers overwrite items already written; readers go through
// Take, which checks the bounds and moves the read position. Growth replaces the buffer, so
// pointers obtained from it earlier become invalid. The mapping writers and readers use the token
// maps and turn their -1 into an internal error when writing and a protocol error when reading.
#define TS_FILE "sqltokenstring"

namespace {

// Shifts instead of copying memory, so the result does not depend on the machine's byte order:
// 0x0102 in two bytes becomes 02 01.
void PutLE(unsigned char* at, uint64_t v, int n) {
    for (int i = 0; i < n; i++) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Starts at the highest byte and returns an unsigned value; readers of signed items cast it to the
// item's width to get the sign back.
uint64_t GetLE(const unsigned char* at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | at[i];
    return v;
}

}  // namespace

SQLTokenString::SQLTokenString() : buffer(new unsigned char[20]), capacity(20), length(0), readPos(0) {}

SQLTokenString::SQLTokenString(int32_t n, const void* bytes) : buffer(nullptr), capacity(0), length(0), readPos(0) {
    SetFromBuffer(n, bytes);
}

SQLTokenString::~SQLTokenString() { delete[] buffer; }

// The copy is made before the old buffer is deleted. For n = 0 one byte is allocated but the
// capacity is 0, a case GrownCapacity provides for.
void SQLTokenString::SetFromBuffer(int32_t n, const void* bytes) {
    assert(n >= 0);
    unsigned char* fresh = new unsigned char[n > 0 ? n : 1];
    if (n > 0) memcpy(fresh, bytes, static_cast<size_t>(n));
    delete[] buffer;
    buffer = fresh;
    capacity = length = n;
    readPos = 0;
}

void SQLTokenString::Assign(int32_t n, const void* bytes) {
    assert(n >= 0);
    if (capacity < n) {
        // The source may lie in this buffer: keep it until it is copied.
        int32_t c = GrownCapacity(capacity, static_cast<int64_t>(capacity) + n);
        unsigned char* fresh = new unsigned char[c];
        memcpy(fresh, bytes, static_cast<size_t>(n));
        delete[] buffer;
        buffer = fresh;
        capacity = c;
    } else if (n > 0) {
        // Source and target may overlap when bytes lies in this buffer, so memcpy would not do.
        memmove(buffer, bytes, static_cast<size_t>(n));
    }
    length = n;
}

void SQLTokenString::SetLength(int32_t n) {
    assert(n >= 0 && n <= length);
    length = n;
}

// Only the lower bound is checked here; at a position past the length AtEnd is true and Take
// raises the protocol error.
void SQLTokenString::SetReadPos(int32_t pos) {
    assert(pos >= 0);
    readPos = pos;
}

int SQLTokenString::PeekTag() const {
    if (readPos < 0 || readPos >= length)
        SQLNetProtocolError(TS_FILE, __LINE__, "Token string ends before an item at position %d", readPos);
    return static_cast<signed char>(buffer[readPos]);
}

// --- growth ---

int32_t SQLTokenString::GrownCapacity(int32_t c, int64_t target) {
    // An empty buffer (a string copied from 0 bytes) starts over from 20.
    double d = c > 0 ? c : 20;
    // Without this an empty buffer with a target below 20 would skip the loop anyway; the loop
    // handles targets of 20 and more.
    if (c <= 0 && d > target) return 20;
    // The factor is large for small buffers and falls towards 1.3 for large ones. From 20 with
    // target 25, e is about 4.33, the factor about 3.12, and the new capacity 62.
    while (d <= static_cast<double>(target)) {
        double e = 1.0 + 1.0 / ((d + 10.0) / 100.0);
        d = std::trunc(d * std::pow(1.3, e));
        // Checked on the double, before the cast to int32_t could overflow.
        if (d > 2147483647.0) throw std::bad_alloc();
    }
    return static_cast<int32_t>(d);
}

// The target is the capacity plus k, not the length plus k; as the length is at most the capacity,
// k more bytes then surely fit.
void SQLTokenString::Grow(int32_t k) {
    int32_t c = GrownCapacity(capacity, static_cast<int64_t>(capacity) + k);
    unsigned char* fresh = new unsigned char[c];
    if (length > 0) memcpy(fresh, buffer, static_cast<size_t>(length));
    delete[] buffer;
    buffer = fresh;
    capacity = c;
}

// Does not grow: the caller must have called Need for n bytes.
void SQLTokenString::Put(const void* bytes, int32_t n) {
    assert(length + n <= capacity);
    if (n > 0) memcpy(buffer + length, bytes, static_cast<size_t>(n));
    length += n;
}

// --- writers ---

void SQLTokenString::AppendToken(int token) { AppendNumber(SQLNWTToken, static_cast<uint16_t>(token), 2); }
// Keeps the low 8 bits, so -1 is stored as FF and ReadBs1 returns it as -1.
void SQLTokenString::AppendBs1(int v) { AppendNumber(SQLNWTbs1, static_cast<uint8_t>(v), 1); }
void SQLTokenString::AppendBs2(int v) { AppendNumber(SQLNWTbs2, static_cast<uint16_t>(v), 2); }

void SQLTokenString::RefuseMemory() { throw SQLExDEStringDataRightTruncation(); }

void SQLTokenString::AppendTokenString(const SQLTokenString& other) {
    assert(&other != this);
    Need(other.length);
    Put(other.buffer, other.length);
}

// The present contents move up before the other bytes are copied to the front. Neither the read
// position nor positions kept for patching are adjusted; they would have to move by other.length.
void SQLTokenString::PrependTokenString(const SQLTokenString& other) {
    assert(&other != this);
    Need(other.length);
    if (length > 0) memmove(buffer + other.length, buffer, static_cast<size_t>(length));
    if (other.length > 0) memcpy(buffer, other.buffer, static_cast<size_t>(other.length));
    length += other.length;
}

// The type is checked before anything is appended, so a refused one leaves the string unchanged.
void SQLTokenString::SQLTypeToToken(int type) {
    int token = SQLTokenOfValueType(type);
    if (token < 0) sql_internal_error(TS_FILE, __LINE__, "Unexpected type %d", type);
    AppendToken(token);
}

void SQLTokenString::SQLJoinTypeToToken(int joinType) {
    if (joinType < 0 || joinType > 3) sql_internal_error(TS_FILE, __LINE__, "Unexpected join type %d", joinType);
    AppendToken(SQLNWTJoinTypeInner + joinType);
}

void SQLTokenString::SQLDateTimeFieldToToken(int field) {
    if (field < 0 || field > 5) sql_internal_error(TS_FILE, __LINE__, "Unexpected date time field %d", field);
    AppendToken(SQLNWTDateTimeYear + field);
}

// --- patchers ---

void SQLTokenString::PatchLength(int32_t pos, int32_t v) {
    // The item must have been appended before, all 5 bytes of it (tag and number); patching never
    // extends the string.
    assert(pos >= 0 && pos + 5 <= length);
    buffer[pos] = SQLNWTbs4;
    PutLE(buffer + pos + 1, static_cast<uint32_t>(v), 4);
}

void SQLTokenString::PatchBs2(int32_t pos, int v) {
    assert(pos >= 0 && pos + 3 <= length);
    buffer[pos] = SQLNWTbs2;
    PutLE(buffer + pos + 1, static_cast<uint16_t>(v), 2);
}


// --- readers ---

const unsigned char* SQLTokenString::Take(int32_t n) {
    // Comparing with the remainder avoids the overflow that readPos + n could have. On an error
    // the read position has not moved.
    if (readPos < 0 || n > length - readPos)
        SQLNetProtocolError(TS_FILE, __LINE__, "Token string ends inside an item at position %d", readPos);
    const unsigned char* at = buffer + readPos;
    readPos += n;
    return at;
}

int SQLTokenString::ReadToken() { return static_cast<int>(GetLE(Take(3) + 1, 2)); }

// Reads normally and puts the position back; a cut item is a protocol error here too.
int SQLTokenString::PeekToken() {
    int32_t at = readPos;
    int token = ReadToken();
    readPos = at;
    return token;
}

int SQLTokenString::ReadBs1() { return static_cast<signed char>(Take(2)[1]); }

// The cast restores the sign: bytes FF FF give -1 here, but 65535 in ReadToken.
int SQLTokenString::ReadBs2() { return static_cast<int16_t>(GetLE(Take(3) + 1, 2)); }

int32_t SQLTokenString::ReadBs4() { return static_cast<int32_t>(GetLE(Take(5) + 1, 4)); }

int64_t SQLTokenString::ReadBs8() { return static_cast<int64_t>(GetLE(Take(9) + 1, 8)); }

double SQLTokenString::ReadDouble() {
    uint64_t bits = GetLE(Take(9) + 1, 8);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// Takes the length and the body separately, so when the body is cut, the reported position is the
// one after the length.
void SQLTokenString::ReadMemory(const unsigned char** bytes, int32_t* n) {
    int32_t m = static_cast<int32_t>(GetLE(Take(3) + 1, 2));
    *bytes = Take(m);
    *n = m;
}

// The token is already consumed when an unmapped one is refused.
int SQLTokenString::SQLTokenToType() {
    int token = ReadToken();
    int type = SQLValueTypeOfToken(token);
    if (type < 0) SQLNetProtocolError(TS_FILE, __LINE__, "Unexpected token %d", token);
    return type;
}

int SQLTokenString::SQLTokenToJoinType() {
    int token = ReadToken();
    int joinType = SQLJoinTypeOfToken(token);
    if (joinType < 0) SQLNetProtocolError(TS_FILE, __LINE__, "Unexpected token %d", token);
    return joinType;
}

int SQLTokenString::SQLTokenToDateTimeField() {
    int token = ReadToken();
    int field = SQLDateTimeFieldOfToken(token);
    if (field < 0) SQLNetProtocolError(TS_FILE, __LINE__, "Unexpected token %d", token);
    return field;
}
