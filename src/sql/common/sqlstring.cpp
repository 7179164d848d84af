// String construction, assignment, joining and comparison. A new buffer is
// allocated before the old one is freed, so an out-of-memory exception
// leaves the String as it was.
#include "sql/common/sqlstring.h"

#include <cassert>
#include <cstring>

#include "sql/common/sqlcrc32.h"

namespace {
// One of these bytes holds the NUL, so even an empty String has capacity above its length.
const int32_t kSlack = 10;  // bytes beyond the text in every allocation
}

void String::Init(const char* text, int32_t len, int32_t cap) {
    assert(len >= 0 && cap > len);
    buf = new char[cap];
    capacity = cap;
    length = len;
    // The empty constructors pass a null text, which memcpy must not get even for zero bytes.
    if (len > 0) memcpy(buf, text, len);
    buf[len] = 0;
}

String::String() { Init(nullptr, 0, kSlack); }

// A negative reserve counts as 0, which keeps the assertion in Init true.
String::String(int32_t reserve) { Init(nullptr, 0, (reserve > 0 ? reserve : 0) + kSlack); }

String::String(const char* text) {
    int32_t len = text ? static_cast<int32_t>(strlen(text)) : 0;
    Init(text, len, len + kSlack);
}

String::String(char c) { Init(&c, 1, 1 + kSlack); }

String::String(const String& other) { Init(other.buf, other.length, other.length + kSlack); }

String::String(const String& a, const String& b, Joined) {
    // Init gets room for both texts but copies only a; b follows below. With lengths 3 and 4 the
    // capacity is 17, and length goes from 3 to 7.
    Init(a.buf, a.length, a.length + b.length + kSlack);
    memcpy(buf + a.length, b.buf, b.length);
    length = a.length + b.length;
    buf[length] = 0;
}

String::~String() {
    if (capacity != 0) delete[] buf;
}

String& String::operator=(const String& source) {
    if (&source == this) return *this;
    // Equal is already too small because of the NUL: a source of length 10 with capacity 10 gets a
    // new buffer of 20. A shorter source reuses the buffer, so assignment never shrinks the
    // capacity.
    if (source.length >= capacity) {
        char* fresh = new char[source.length + kSlack];
        if (capacity != 0) delete[] buf;
        buf = fresh;
        capacity = source.length + kSlack;
    }
    // The extra byte takes the source's NUL along.
    memcpy(buf, source.buf, source.length + 1);
    length = source.length;
    return *this;
}

String& String::operator+=(const String& tail) {
    int32_t tail_len = tail.length;  // tail may be this String
    int32_t total = length + tail_len;
    if (total >= capacity) {
        char* fresh = new char[total + kSlack];
        memcpy(fresh, buf, length);
        // Both parts are copied before the old buffer is freed, since tail.buf is that same buffer
        // when a String is appended to itself.
        memcpy(fresh + length, tail.buf, tail_len);
        if (capacity != 0) delete[] buf;
        buf = fresh;
        capacity = total + kSlack;
    } else {
        memmove(buf + length, tail.buf, tail_len);
    }
    length = total;
    buf[length] = 0;
    return *this;
}

void String::CopyTo(char* destination, int32_t size) const {
    if (size <= 0) return;
    int32_t n = length < size - 1 ? length : size - 1;
    memcpy(destination, buf, n);
    destination[n] = 0;
    // The last byte is set even after a short text, so destination must really have size bytes.
    // Length 3 with size 8 writes NULs at 3 and 7 and leaves bytes 4 to 6 as they were.
    destination[size - 1] = 0;
}

uint32_t String::Hash() const { return SQLCrc32(buf, length); }

String operator+(const String& a, const String& b) { return String(a, b, String::Joined{}); }

bool operator==(const String& a, const String& b) {
    // Equal lengths are checked first, so memcmp stays inside both buffers. NUL bytes within the
    // text count like others.
    return a.length == b.length && memcmp(a.buf, b.buf, a.length) == 0;
}
