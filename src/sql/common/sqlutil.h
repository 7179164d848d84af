// Small shared pieces of the SQL layer: the column descriptor with its trace
// dump, the texts of the layer's enumerations and cast targets, number and
// byte texts, readers of the driver's stored numbers, and bit tests.
#pragma once

#include <cstdint>

// One output column of a row source, fetch or schema (copied by value).
struct ColumnDescriptor {
    char* name;        // owned when ownsName is 1, else borrowed
    int32_t type;      // a ZSQL type
    uint32_t length;   // declared length of a string, raw or blob column
    int32_t depth;     // 1 scalar, else elements (data languages for ML)
    uint8_t ownsName;  // 1: name is a private heap copy
    uint8_t multiByte; // 1: multibyte text, traced "(MB)"
    uint8_t nullable;  // TruthValue bits: 2 may be NULL
    uint8_t lengthKind;  // 1 default, 2 fixed at execution, 3 variable

    ColumnDescriptor();
    ColumnDescriptor(const ColumnDescriptor& other);
    ColumnDescriptor& operator=(const ColumnDescriptor& other);
    ~ColumnDescriptor();

    void Init(const char* name, int32_t type, uint32_t length, int multiByte, int lengthKind, int nullable,
              int32_t depth);
    void Init(const char* name, int32_t type, int32_t depth, int nullable);
    void Init(const char* name, int32_t type, int32_t depth, int nullable, int ownsName);
    void Init(const char* name, int32_t type, uint32_t length, int multiByte, int lengthKind, int nullable,
              int32_t depth, int ownsName);
    // The trace form, through the SQL logger while its flags are on.
    void Dump() const;

private:
    void CopyFrom(const ColumnDescriptor& other);
    void Release();
};

// The type of a CAST: value type, declared length, fixed-length flag.
struct SQLCastTarget {
    int32_t type;
    int32_t length;
    int32_t fixed;
};

// Names of enumerations; a value outside the table stops the process, except
// for SQLExtractFieldName and TruthValueName ("<?>").
const char* SQLTypeName(int type);
const char* SQLJoinTypeName(int joinType);
const char* SQLTrimSpecName(int spec);
const char* SQLExtractFieldName(int field);
const char* TruthValueName(int value);
// Into a buffer that the next call overwrites.
const char* SQLCastTargetText(const SQLCastTarget& target);
const char* SQLCastTargetNativeText(const SQLCastTarget& target);
void SQLCastTargetPrint(const SQLCastTarget& target);

// Number and byte texts, in buffers of their own that the next call
// overwrites.
const char* Int64ToText(int64_t value);
const char* IntToHexText(uint32_t value);
const char* BytesToHexText(const void* bytes, int32_t n);  // at most 5000 bytes
// 0 without writing when a character is no hexadecimal digit; else 1.
int HexTextToBytes(const char* text, int32_t n, unsigned char* out);

// The driver's stored numbers: size code 1 byte, 2 int16 and 3 int32 high
// byte first; type code 4 float and 5 double low byte first.
int32_t ReadNetInt(int sizeCode, const void* bytes);
double ReadNetReal(const void* bytes, int typeCode);

// True when mask has a bit set other than bit.
inline bool ColumnMaskHasOtherBits(uint64_t bit, uint64_t mask) { return (mask & ~bit) != 0; }

// Bit sets of 32 bits.
inline void SQLBitSetClear(uint32_t& set) { set = 0; }
inline void SQLBitSetAdd(uint32_t& set, uint32_t a) { set |= a; }
inline void SQLBitSetAdd(uint32_t& set, uint32_t a, uint32_t b) { set |= a | b; }
inline void SQLBitSetAdd(uint32_t& set, uint32_t a, uint32_t b, uint32_t c) { set |= a | b | c; }
inline bool SQLBitSetTest(uint32_t set, uint32_t bits) { return (set & bits) != 0; }
