// SQLValueStore: the one typed value of the SQL layer. Every expression holds
// one for its current result, a buffered row is a sequence of them, and
// parameters and fetched columns are copied into and out of them.
//
// Invariants: the store owns its buffer (STRING and ML_STRING share one
// family, RAW and BLOB another; a type change inside a family keeps the
// buffer) or its element array (ARRAY). STRING text is followed by a NUL
// (capacity >= length + 1), ML_STRING holds a 6-byte language field, the
// text and a NUL (capacity >= length + 7). The NULL flag is independent of
// type and payload; an ARRAY is never NULL.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/mem/mem_bytes.h"
#include "sql/value/sqlvaluetype.h"

class SQLLogger;

class SQLValueStore {
public:
    SQLValueStore() : isNull(0), type(ZSQL_UNDEFINED), data(nullptr) { value.buffer = {0, 0}; }
    SQLValueStore(const SQLValueStore&) = delete;
    SQLValueStore& operator=(const SQLValueStore&) = delete;
    virtual ~SQLValueStore();

    // --- getters (the caller knows the type) ---
    bool IsNull() const { return type != ZSQL_ARRAY && isNull != 0; }
    int GetType() const { return type; }
    int32_t GetInteger() const { return value.i; }
    int32_t GetDate() const { return value.i; }
    int32_t GetIntervalDays() const { return value.i; }
    double GetReal() const { return type == ZSQL_REAL ? value.d : static_cast<double>(value.i); }
    int64_t GetTimestamp() const { return value.l; }
    int64_t GetIntervalSeconds() const { return value.l; }
    uint32_t GetLength() const { return value.buffer.length; }
    const char* GetString() const { return data; }
    const char* GetMLLanguage() const { return data; }
    const char* GetMLText() const { return data + 6; }
    const unsigned char* GetBytes() const { return reinterpret_cast<const unsigned char*>(data); }
    SQLValueStore& GetElement(uint32_t i) const;

    // --- setters (each clears the NULL flag) ---
    void SetNull() { isNull = 1; }
    void SetType(int newType);
    void SetInteger(int32_t v) { SetScalar(ZSQL_INTEGER), value.i = v; }
    // The NULL flag and the type as one word (isNull low, type high), read
    // and written at once by the per-row loops: a word read over both waits
    // when only one of them was just stored.
    static constexpr uint64_t kIntegerWord = static_cast<uint64_t>(ZSQL_INTEGER) << 32;
    uint64_t FlagWord() const {
        uint64_t w;
        memcpy(&w, &isNull, sizeof w);
        return w;
    }
    // SetInteger on a store without a buffer (an integer or another number,
    // a date, an interval, undefined): flag and type stored as one word.
    void SetIntegerInPlace(int32_t v) {
        memcpy(&isNull, &kIntegerWord, sizeof kIntegerWord);
        value.i = v;
    }
    void SetDate(int32_t v) { SetScalar(ZSQL_DATE), value.i = v; }
    void SetIntervalDays(int32_t v) { SetScalar(ZSQL_INTERVAL_DAYS), value.i = v; }
    void SetReal(double v) { SetScalar(ZSQL_REAL), value.d = v; }
    void SetTimestamp(int64_t v) { SetScalar(ZSQL_TIMESTAMP), value.l = v; }
    void SetIntervalSeconds(int64_t v) { SetScalar(ZSQL_INTERVAL_SECONDS), value.l = v; }
    void SetString(uint32_t length, const char* bytes) {
        // a text into a text's buffer that holds it: the common case of rows
        if (type == ZSQL_STRING && length < value.buffer.capacity) {
            isNull = 0;
            al_move_bytes(data, bytes, length);
            data[length] = '\0';
            value.buffer.length = length;
            return;
        }
        SetStringGrown(length, bytes);
    }
    void SetStringFilled(uint32_t length, char c);
    // Native code-page text of m bytes converted to Vmc; beyond k bytes only
    // blanks may follow (they are cut). Failures throw SQLSTATE 22001.
    void SetStringFromNative(const char* text, int32_t m, int32_t k);
    // u UTF-16 units (little-endian bytes) converted to Vmc.
    void SetStringFromUtf16(const char* bytes, int32_t u);
    void SetMLString(const char* language, const char* bytes, uint32_t length);
    void SetMLStringFilled(const char* language, char c, uint32_t length);
    void SetRaw(uint32_t length, const void* bytes);
    void SetRawFilled(uint32_t length, unsigned char byte);
    void SetBlob(uint32_t length, const void* bytes);
    void SetArray(uint32_t n);

    // --- editing (type and NULL flag unchanged) ---
    void SetLength(uint32_t n);
    void AppendBytes(const char* bytes, uint32_t n);
    void PadWithBlanks(uint32_t n);
    void PadMLWithBlanks(uint32_t n);
    void PadToWidth(uint32_t n);
    void TrimTrailingBlanks();
    void AppendZeros(uint32_t n);
    void ToUpper();
    void ToLower();
    bool IsPrintableAscii() const;
    // Display columns of the text (a wide Vmc character counts two).
    uint32_t DisplayWidth() const;

    // --- value operations ---
    void Copy(const SQLValueStore& source) {
        // a NULL, or an integer into an integer: the common cases of rows
        if (source.IsNull()) {
            isNull = 1;
        } else if (source.FlagWord() == kIntegerWord && type == ZSQL_INTEGER) {
            isNull = 0;
            value.i = source.value.i;
        } else {
            CopyValue(source);
        }
    }
    void CopyAndCast(const SQLValueStore& source, int target);
    static int CommonType(int a, int b);
    TruthValue Compare(const SQLValueStore& other, int op) const;
    bool IsEqual(const SQLValueStore& other) const;
    static void Concatenate(const SQLValueStore& left, const SQLValueStore& right, SQLValueStore& result);
    static void Add(const SQLValueStore& left, const SQLValueStore& right, SQLValueStore& result);
    void Print() const;
    static SQLLogger& TypeName(SQLLogger& logger, int type);

    int isNull;  // 1 when NULL; with type the two halves of FlagWord
    int type;    // ZSQL type
    union {
        int32_t i;  // INTEGER, DATE, INTERVAL_DAYS
        double d;   // REAL
        int64_t l;  // TIMESTAMP, INTERVAL_SECONDS
        struct {
            uint32_t length;    // payload bytes, or ARRAY elements
            uint32_t capacity;  // bytes allocated, or elements allocated
        } buffer;
    } value;
    char* data;  // owned buffer, or an SQLValueStore* element array

private:
    typedef int (*VmcConvertFn)(const char* source, char* destination, int32_t* record);
    int ConvertInto(VmcConvertFn fn, const char* source, int32_t units, int32_t options);
    void SetStringGrown(uint32_t length, const char* bytes);  // any other SetString
    void CopyValue(const SQLValueStore& source);              // Copy of a value that is not NULL
    void SetScalar(int newType) {
        if (newType != type) SetType(newType);
        isNull = 0;
    }
    void Release();                      // frees the payload of the current type
    void Reserve(uint32_t size);         // a fresh buffer of exactly size when capacity is below
    void Grow(uint32_t size);            // same, keeping the old payload
    uint32_t PayloadBytes() const;       // bytes in the buffer, language field and text
    SQLValueStore* Elements() const { return reinterpret_cast<SQLValueStore*>(data); }
};
