// String: the SQL layer's own text value, an owning NUL-terminated byte
// buffer with a length. Bytes are opaque (multibyte text is compared byte by
// byte). Every allocation leaves room for the text plus 10 bytes; there is
// no doubling. Copies are deep: nothing is shared between Strings.
#pragma once

#include <cstdint>

class String {
public:
    String();                            // empty, capacity 10
    explicit String(int32_t reserve);    // empty, capacity reserve + 10
    String(const char* text);            // copy up to the NUL (NULL: empty)
    explicit String(char c);             // one character, capacity 11
    String(const String& other);         // capacity other.length + 10
    ~String();

    String& operator=(const String& source);
    String& operator+=(const String& tail);

    const char* c_str() const { return buf; }
    int32_t Length() const { return length; }
    int32_t Capacity() const { return capacity; }
    // Copies at most size - 1 bytes and always writes a NUL at size - 1
    // (or after the text when it is shorter); nothing when size <= 0.
    void CopyTo(char* destination, int32_t size) const;
    // SQLCrc32 over the text bytes.
    uint32_t Hash() const;

    friend String operator+(const String& a, const String& b);
    friend bool operator==(const String& a, const String& b);

private:
    struct Joined {};
    String(const String& a, const String& b, Joined);
    void Init(const char* text, int32_t len, int32_t cap);

    // Invariant: buf is owned, capacity > length >= 0 and buf[length] == 0.
    char* buf;
    int32_t capacity;
    int32_t length;
};
