// SQLTokenString: the typed byte stream of the SQL network protocol. A
// request, a reply, a row set and the pending-packet store are each one
// token string: items follow one another, each a one-byte tag
// (SQLNWTItemType) and its data, integers low byte first, doubles as their
// IEEE bit pattern low byte first. Writers append whole items at the
// length; readers take the item at the read position without looking at
// its tag, so both sides keep to the grammars exactly.
//
// Every read is bounded by the length: an item that runs past it is a
// protocol error (SQLExNetProtocol), never a read outside the buffer.
//
// Invariants: 0 <= length <= capacity; the buffer is owned, never shared.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/mem/mem_bytes.h"
#include "sqlnet/sqlnwtokentype.h"

class SQLTokenString {
public:
    SQLTokenString();                                // empty, capacity 20
    SQLTokenString(int32_t n, const void* bytes);    // exactly n bytes, copied
    SQLTokenString(const SQLTokenString&) = delete;
    SQLTokenString& operator=(const SQLTokenString&) = delete;
    ~SQLTokenString();

    // --- state ---
    // Replaces the buffer by exactly n copied bytes; read position 0.
    void SetFromBuffer(int32_t n, const void* bytes);
    void Clear() { length = 0, readPos = 0; }
    // n bytes as the whole contents (the read position stays); bytes may lie
    // further on in this same buffer.
    void Assign(int32_t n, const void* bytes);
    void GetBuffer(const unsigned char** bytes, int32_t* n) const { *bytes = buffer, *n = length; }
    const unsigned char* Bytes() const { return buffer; }
    int32_t GetLength() const { return length; }
    void SetLength(int32_t n);  // truncates
    int32_t GetCapacity() const { return capacity; }
    int32_t GetReadPos() const { return readPos; }
    void SetReadPos(int32_t pos);
    bool AtEnd() const { return readPos >= length; }
    int PeekTag() const;  // signed; a protocol error at the end

    // --- writers ---
    void AppendToken(int token);
    void AppendBs1(int v);
    void AppendBool(bool flag) { AppendBs1(flag ? 1 : 0); }
    void AppendBs2(int v);
    void AppendBs4(int32_t v) { AppendNumber(SQLNWTbs4, static_cast<uint32_t>(v), 4); }
    void AppendBs8(int64_t v) { AppendNumber(SQLNWTbs8, static_cast<uint64_t>(v), 8); }
    void AppendDouble(double v) {
        uint64_t bits;
        memcpy(&bits, &v, sizeof bits);
        AppendNumber(SQLNWTdouble, bits, 8);
    }
    // n at most 65535, else SQLExDEStringDataRightTruncation (22001).
    void AppendMemory(int32_t n, const void* bytes) {
        // A longer value would reach the peer cut short: refused instead.
        if (n < 0 || n > 65535) RefuseMemory();
        Need(n + 4);
        unsigned char* at = buffer + length;
        at[0] = SQLNWTmemory;
        at[1] = static_cast<unsigned char>(n);
        at[2] = static_cast<unsigned char>(n >> 8);
        al_move_bytes(at + 3, bytes, static_cast<size_t>(n));
        length += 3 + n;
    }
    // Room for n more bytes at the length, for items written in place
    // (valid until the string changes); SetEnd then takes the length to
    // the end of what was written there.
    unsigned char* Room(int32_t n) {
        Need(n);
        return buffer + length;
    }
    void SetEnd(const unsigned char* end) {
        assert(end >= buffer + length && end <= buffer + capacity);
        length = static_cast<int32_t>(end - buffer);
    }
    void AppendTokenString(const SQLTokenString& other);
    void PrependTokenString(const SQLTokenString& other);
    // The maps to tokens; a value outside its table is an internal error.
    void SQLTypeToToken(int type);
    void SQLJoinTypeToToken(int joinType);
    void SQLDateTimeFieldToToken(int field);

    // --- patchers: a whole item at an earlier position ---
    void PatchLength(int32_t pos, int32_t v);  // a bs4 item
    void PatchBs2(int32_t pos, int v);
    // a memory item of n bytes
    void PatchMemory(int32_t pos, int32_t n, const void* bytes) {
        assert(pos >= 0 && n >= 0 && pos + 3 + n <= length && buffer[pos] == SQLNWTmemory);
        assert((buffer[pos + 1] | buffer[pos + 2] << 8) == n);
        al_move_bytes(buffer + pos + 3, bytes, static_cast<size_t>(n));
    }

    // --- readers ---
    int ReadToken();
    int PeekToken();
    int ReadBs1();  // signed
    bool ReadBool() { return ReadBs1() != 0; }
    int ReadBs2();  // signed
    int32_t ReadBs4();
    int64_t ReadBs8();
    double ReadDouble();
    // Points into this buffer (valid until it changes); n unsigned 16-bit.
    void ReadMemory(const unsigned char** bytes, int32_t* n);
    // The maps from tokens; a token outside its table is the protocol error
    // "Unexpected token %d".
    int SQLTokenToType();
    int SQLTokenToJoinType();
    int SQLTokenToDateTimeField();

    // --- whole string ---
    // Converts every item in place between the peer's and this machine's
    // order (swap) and float format; direction 0 received, 1 to be sent.
    void ConvertByteOrder(bool swap, int fromFormat, int toFormat, int direction);
    // The trace dump, one line on the SQL logger while its flags are on.
    void Log() const;

    // The capacity after growing from c to more than target.
    static int32_t GrownCapacity(int32_t c, int64_t target);

private:
    // grows when the item does not fit
    void Need(int32_t space) {
        if (capacity - space < length) Grow(space);
    }
    void Grow(int32_t k);
    [[noreturn]] static void RefuseMemory();
    // The read position after taking n bytes; a protocol error past the end.
    const unsigned char* Take(int32_t n);
    void Put(const void* bytes, int32_t n);
    // tag, n bytes low first; inline, as rows are made of these
    void AppendNumber(int tag, uint64_t v, int n) {
        Need(1 + n);
        unsigned char* at = buffer + length;
        at[0] = static_cast<unsigned char>(tag);
        for (int i = 0; i < n; i++) at[1 + i] = static_cast<unsigned char>(v >> (8 * i));
        length += 1 + n;
    }

    unsigned char* buffer;  // owned, capacity bytes
    int32_t capacity;
    int32_t length;   // bytes written
    int32_t readPos;  // next item to read
};
