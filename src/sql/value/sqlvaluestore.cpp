// The value store's payload management: type changes by buffer family,
// setters with exact-size growth, the editing operations and the text
// conversions from the native code page and UTF-16.
#include "sql/value/sqlvaluestore.h"

#include <cassert>
#include <cstring>

#include "platform/vmc/convert.h"
#include "platform/vmc/uni_bridge.h"
#include "sql/common/sqlexception.h"

namespace {

// Types of one family share a buffer layout well enough to hand the buffer over; 0 means the type
// owns no character buffer.
int Family(int type) {
    if (type & ZSQL_STRING_FAMILY) return ZSQL_STRING_FAMILY;
    if (type & ZSQL_BYTES_FAMILY) return ZSQL_BYTES_FAMILY;
    return 0;
}

// "Conversion to Vmc failed" with the reason of a negative result.
[[noreturn]] void ConversionFailed(int code) {
    // Any other negative code still throws, only without a reason.
    const char* reason = code == -1 ? "; Illegal sequence" : code == -2 ? "; Buffer overflow"
                         : code == -3 ? "; Replacement character used" : "";
    throw SQLException("22001", 205, String("Conversion to Vmc failed") + String(reason));
}

// The bytes a successful conversion wrote: the record's count of units
// produced (the result itself counts characters), bounded by the capacity.
int ProducedBytes(const int32_t* record, int result, int capacity) {
    int n = result > 0 ? record[VMC_REC_PRODUCED] : 0;
    return n < 0 ? 0 : (n > capacity ? capacity : n);
}

}  // namespace

SQLValueStore::~SQLValueStore() { Release(); }

// The buffer must be deleted as the type it was allocated with, since data holds an element array
// as a char pointer too. Type and counts are left stale, so the caller has to reset them or be
// destroying the store.
void SQLValueStore::Release() {
    if (Family(type) != 0) delete[] data;
    else if (type == ZSQL_ARRAY) delete[] Elements();
    else return;
    data = nullptr;
}

void SQLValueStore::SetType(int newType) {
    if (newType == type) return;
    int from = Family(type);
    int to = Family(newType);
    // Within a family the buffer and its capacity are kept for reuse, but the old length and bytes
    // do not describe a value of the new type until a setter has written them.
    if (from != 0 && from == to) {
        type = newType;
        return;
    }
    Release();
    type = newType;
    if (to != 0 || newType == ZSQL_ARRAY) {
        // Zero capacity forces the next setter to allocate; whatever scalar the store held must
        // not be read as a length.
        value.buffer = {0, 0};
        data = nullptr;
    }
}

SQLValueStore& SQLValueStore::GetElement(uint32_t i) const {
    assert(type == ZSQL_ARRAY && i < value.buffer.length);
    return Elements()[i];
}

// Makes room without keeping the content, unlike Grow. Allocating before deleting leaves the store
// intact if the allocation fails.
void SQLValueStore::Reserve(uint32_t size) {
    if (value.buffer.capacity >= size) return;
    char* fresh = new char[size];
    delete[] data;
    data = fresh;
    value.buffer.capacity = size;
}

// A multi-language value begins with five language bytes and a NUL, which the length does not
// count: a text of 10 bytes occupies 16, plus its closing NUL.
uint32_t SQLValueStore::PayloadBytes() const {
    return value.buffer.length + (type == ZSQL_ML_STRING ? 6 : 0);
}

void SQLValueStore::Grow(uint32_t size) {
    if (value.buffer.capacity >= size) return;
    char* fresh = new char[size];
    // The closing NUL is not carried over, so callers growing a text must write it again.
    if (data) memcpy(fresh, data, PayloadBytes());
    delete[] data;
    data = fresh;
    value.buffer.capacity = size;
}

void SQLValueStore::SetStringGrown(uint32_t length, const char* bytes) {
    SetType(ZSQL_STRING);
    isNull = 0;
    // One byte more than the length is needed for the NUL, so length 5 in a capacity of 5
    // reallocates to 6. A store without a buffer allocates even for an empty text, which keeps
    // data[0] valid.
    if (length >= value.buffer.capacity) {
        char* fresh = new char[length + 1];  // the source may lie in the old buffer
        if (length) memcpy(fresh, bytes, length);
        delete[] data;
        data = fresh;
        value.buffer.capacity = length + 1;
    } else if (length) {
        // The source may be part of this very text, so the ranges can overlap.
        memmove(data, bytes, length);
    }
    data[length] = '\0';
    value.buffer.length = length;
}

void SQLValueStore::SetStringFilled(uint32_t length, char c) {
    SetType(ZSQL_STRING);
    isNull = 0;
    if (length >= value.buffer.capacity) {
        delete[] data;
        data = new char[length + 1];
        value.buffer.capacity = length + 1;
    }
    memset(data, c, length);
    data[length] = '\0';
    value.buffer.length = length;
}

// Converts units of source text with fn into the store's buffer, with room
// for 4 bytes a unit (a unit above 255 becomes 4 bytes of Vmc text; the
// UTF-16 form given 2 a unit would refuse most text outside Latin-1 as an
// overflow). The bytes written; a failure throws.
int SQLValueStore::ConvertInto(VmcConvertFn fn, const char* source, int32_t units, int32_t options) {
    assert(units >= 0);
    SetType(ZSQL_STRING);
    isNull = 0;
    // Reserve may drop the old buffer, so source must not lie in this store. Ten units reserve 41
    // bytes while the converter is told 40, which leaves room for the caller's NUL.
    Reserve(4u * static_cast<uint32_t>(units) + 1);
    int32_t record[VMC_REC_SIZE] = {units, -1, 4 * units, options, 0, 0, 0};
    int n = units > 0 ? fn(source, data, record) : 0;
    if (n < 0) ConversionFailed(n);
    return ProducedBytes(record, n, 4 * units);
}

// k limits the converted bytes, and a negative k means no limit. Only blanks may be cut: "ab   "
// with k = 3 becomes "ab ", while "abcd" with k = 3 throws as an overflow.
void SQLValueStore::SetStringFromNative(const char* text, int32_t m, int32_t k) {
    int n = ConvertInto(VmcConvertNativeToVmc, text, m, 0);
    if (k >= 0 && n > k) {
        for (int i = k; i < n; i++)
            if (data[i] != ' ') ConversionFailed(-2);
        n = k;
    }
    value.buffer.length = static_cast<uint32_t>(n);
    data[n] = '\0';
}

void SQLValueStore::SetStringFromUtf16(const char* bytes, int32_t u) {
    // The caller passes u as the unit count; ConvertInto sets neither the length nor the NUL, so
    // both follow here.
    int n = ConvertInto(VmcConvertUtf16BytesToVmc, bytes, u, 4);
    value.buffer.length = static_cast<uint32_t>(n);
    data[n] = '\0';
}

void SQLValueStore::SetMLString(const char* language, const char* bytes, uint32_t length) {
    SetType(ZSQL_ML_STRING);
    isNull = 0;
    // The 7 extra bytes are the five language bytes, the NUL after them and the closing NUL.
    if (value.buffer.capacity < length + 7) {
        char* fresh = new char[length + 7];
        if (length) memcpy(fresh + 6, bytes, length);
        delete[] data;
        data = fresh;
        value.buffer.capacity = length + 7;
    } else if (length) {
        // The text moves before the language is written. If bytes is the start of this buffer, as
        // when a plain string is retagged in place, the reverse order would overwrite its first
        // characters.
        memmove(data + 6, bytes, length);
    }
    memmove(data, language, 5);
    data[5] = '\0';
    data[6 + length] = '\0';
    value.buffer.length = length;
}

void SQLValueStore::SetMLStringFilled(const char* language, char c, uint32_t length) {
    SetType(ZSQL_ML_STRING);
    isNull = 0;
    if (value.buffer.capacity < length + 7) {
        delete[] data;
        data = new char[length + 7];
        value.buffer.capacity = length + 7;
    }
    memcpy(data, language, 5);
    data[5] = '\0';
    memset(data + 6, c, length);
    data[6 + length] = '\0';
    value.buffer.length = length;
}

void SQLValueStore::SetRaw(uint32_t length, const void* bytes) {
    SetType(ZSQL_RAW);
    isNull = 0;
    // Raw values have no closing NUL, so a capacity equal to the length is enough, and an empty
    // value may leave data null.
    if (value.buffer.capacity < length) {
        char* fresh = new char[length];
        memcpy(fresh, bytes, length);
        delete[] data;
        data = fresh;
        value.buffer.capacity = length;
    } else if (length) {
        memmove(data, bytes, length);
    }
    value.buffer.length = length;
}

void SQLValueStore::SetRawFilled(uint32_t length, unsigned char byte) {
    SetType(ZSQL_RAW);
    isNull = 0;
    Reserve(length);
    if (length) memset(data, byte, length);
    value.buffer.length = length;
}

void SQLValueStore::SetBlob(uint32_t length, const void* bytes) {
    SetRaw(length, bytes);
    // SetRaw has already filled the buffer, so only the tag changes; going through SetType is not
    // needed.
    type = ZSQL_BLOB;
}

void SQLValueStore::SetArray(uint32_t n) {
    SetType(ZSQL_ARRAY);
    isNull = 0;
    // Capacity counts elements here, not bytes. Growing discards the old elements, while a smaller
    // or equal n keeps them with their earlier values, so the caller must set each element it
    // uses.
    if (value.buffer.capacity < n) {
        delete[] Elements();
        data = reinterpret_cast<char*>(new SQLValueStore[n]);
        value.buffer.capacity = n;
    }
    value.buffer.length = n;
}

void SQLValueStore::SetLength(uint32_t n) {
    // n must stay below the capacity because the NUL goes to data[n].
    assert(type == ZSQL_STRING && n < value.buffer.capacity);
    value.buffer.length = n;
    data[n] = '\0';
}

void SQLValueStore::AppendBytes(const char* bytes, uint32_t n) {
    assert(type & ZSQL_STRING_FAMILY);
    // Counting the language prefix makes one routine serve both string types. Appending 4 bytes to
    // a multi-language text of 10 writes at offset 16, needs a capacity of 21 and leaves the
    // length at 14.
    uint32_t at = PayloadBytes();
    if (value.buffer.capacity < at + n + 1) {
        char* fresh = new char[at + n + 1];  // bytes may lie in the old buffer
        if (data) memcpy(fresh, data, at);
        memcpy(fresh + at, bytes, n);
        delete[] data;
        data = fresh;
        value.buffer.capacity = at + n + 1;
    } else {
        memmove(data + at, bytes, n);
    }
    value.buffer.length += n;
    data[at + n] = '\0';
}

void SQLValueStore::PadWithBlanks(uint32_t n) {
    assert(type & ZSQL_STRING_FAMILY);
    uint32_t at = PayloadBytes();
    // Grow keeps the existing payload, and the extra byte is for the NUL written last.
    Grow(at + n + 1);
    memset(data + at, ' ', n);
    value.buffer.length += n;
    data[at + n] = '\0';
}

void SQLValueStore::PadMLWithBlanks(uint32_t n) {
    assert(type == ZSQL_ML_STRING);
    PadWithBlanks(n);
}

uint32_t SQLValueStore::DisplayWidth() const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(type == ZSQL_ML_STRING ? data + 6 : data);
    uint32_t n = value.buffer.length;
    uint32_t width = 0;
    for (uint32_t i = 0; i < n;) {
        // Byte 155 leads a four-byte character, whose second byte decides between one column and
        // two. An "A" followed by such a character with second byte 0xC1 has length 5 and width 3.
        if (p[i] == 155 && i + 3 < n) {
            width += p[i + 1] >= 0xC0 ? 2 : 1;
            i += 4;
        } else {  // a plain byte, or a character cut at the end of the text
            width++;
            i++;
        }
    }
    return width;
}

void SQLValueStore::PadToWidth(uint32_t n) {
    uint32_t width = DisplayWidth();
    // Each blank is one column wide, so the missing columns equal the blanks to add. A single
    // two-column character padded to 5 gets 3 blanks and ends at 7 bytes; a text already wide
    // enough is not cut.
    if (n > width) PadWithBlanks(n - width);
}

void SQLValueStore::TrimTrailingBlanks() {
    assert(type == ZSQL_STRING);
    uint32_t n = value.buffer.length;
    while (n > 0 && data[n - 1] == ' ') n--;
    value.buffer.length = n;
    // A store that never received a buffer has length 0 and no byte to terminate.
    if (data) data[n] = '\0';
}

void SQLValueStore::AppendZeros(uint32_t n) {
    assert(type & ZSQL_BYTES_FAMILY);
    uint32_t at = PayloadBytes();
    // No extra byte is asked for, as raw values carry no NUL. With n = 0 data may still be null,
    // hence the test before memset.
    Grow(at + n);
    if (n) memset(data + at, 0, n);
    value.buffer.length += n;
}

void SQLValueStore::ToUpper() {
    assert(type == ZSQL_STRING);
    // Converts in place under the unchanged length; the last argument selects upper case with 1
    // and lower case with 0. An empty text is skipped because it may have no buffer.
    if (value.buffer.length) VmcStringConvertCase(static_cast<int>(value.buffer.length), data, 1);
}

void SQLValueStore::ToLower() {
    assert(type == ZSQL_STRING);
    if (value.buffer.length) VmcStringConvertCase(static_cast<int>(value.buffer.length), data, 0);
}

// An empty value passes, since no byte fails the test.
bool SQLValueStore::IsPrintableAscii() const {
    for (uint32_t i = 0; i < value.buffer.length; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c > 0x7F) return false;
    }
    return true;
}
