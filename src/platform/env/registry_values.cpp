// Registry values: reading texts, numbers and lists of the installation
// keys, and writing them under the write root key.
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/env/registry_internal.h"
#include "platform/text/snprintf.h"

namespace {

// Expands %NAME% references from the process environment; an undefined
// name stays as written.
void expand_env_strings(const std::string& text, std::string* out) {
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        // Two adjacent percent signs enclose no name, so the first is copied as a plain character
        // and the second may still open a reference: in %%TEMP% the name looked up is TEMP.
        if (close != std::string::npos && close > i + 1) {
            const char* value = getenv(text.substr(i + 1, close - i - 1).c_str());
            if (value) {
                // The value is appended without being scanned, so percent signs inside it are not
                // expanded again.
                out->append(value);
                i = close + 1;
                continue;
            }
            // The closing percent sign is consumed with the undefined reference; otherwise it
            // would be taken as the start of the next one.
            out->append(text, i, close - i + 1);
            i = close + 1;
            continue;
        }
        out->push_back(text[i++]);
    }
}

// Puts a value read from the store into the caller's buffer as
// reg_get_value hands it out; 1, or 0 (ERANGE) when it does not fit.
int value_to_buffer(uint32_t type, const std::string& data, char* buf, int size) {
    size_t room = static_cast<size_t>(size);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Stored text may come with or without a terminator; the length ends at the first zero
        // byte or at the end of the data.
        size_t len = strnlen(data.data(), data.size());
        std::string text(data.data(), len);
        // REG_SZ is expanded here just like REG_EXPAND_SZ. The size check has to follow, because
        // expansion can lengthen the text.
        if (text.find('%') != std::string::npos) {
            std::string expanded;
            expand_env_strings(text, &expanded);
            text.swap(expanded);
        }
        if (text.size() + 1 > room) return reg_fail(ERANGE);
        memcpy(buf, text.c_str(), text.size() + 1);
        return 1;
    }
    // A four-byte REG_DWORD is handed out as decimal text, not as its bytes.
    if (type == REG_DWORD && data.size() == 4) {
        uint32_t v;
        memcpy(&v, data.data(), 4);
        if (al_snprintf(buf, room, "%u", v) < 0) return reg_fail(ERANGE);
        return 1;
    }
    // Other types, and a REG_DWORD of another length, go out as raw bytes. No terminator is added
    // and the length is not reported.
    if (data.size() > room) return reg_fail(ERANGE);
    memcpy(buf, data.data(), data.size());
    return 1;
}

int get_value_path(const char* installation, const char* key, char* path) {
    return reg_build_path(path, REG_KEY_PATH_SIZE, installation, key);
}

// Common end of the setters that take an installation. They write under the single root from
// reg_write_root, whereas the getters go through reg_read_roots; a null name is passed on as "".
int set_value(const char* installation, const char* key, const char* name, uint32_t type,
              const void* data, int length, int flags) {
    char path[REG_KEY_PATH_SIZE];
    if (!get_value_path(installation, key, path)) return 0;
    return reg_write_value(path, name ? name : "", reg_write_root(), flags, data, length, type);
}

}  // namespace

// Builds the key path and lets reg_read_roots deliver the value to the lambda, where
// value_to_buffer converts it into buf. The conversion's result, 1 or a failure, is what the
// lambda answers.
int reg_get_value(char* buf, const char* installation, const char* key, const char* name, int size,
                  int flags) {
    assert(buf);
    if (size < 1) return reg_fail(EINVAL);
    char path[REG_KEY_PATH_SIZE];
    if (!get_value_path(installation, key, path)) return 0;
    // The conversion builds std::string copies that can throw; callers get the ENOMEM failure
    // instead of an exception.
    try {
        return reg_read_roots(path, name, flags, [&](uint32_t type, const std::string& data) {
            return value_to_buffer(type, data, buf, size);
        });
    } catch (const std::bad_alloc&) {
        return reg_fail(ENOMEM);
    }
}

// There is no size parameter: buf must have room for 512 bytes, the size passed on below.
int reg_get_current_value(char* buf, const char* key, const char* name) {
    const char* inst = reg_current_installation();
    if (!inst) return 0;
    return reg_get_value(buf, inst, key, name, 512, reg_default_flags() | REG_FLAG_USER_FIRST);
}

// Reads with REG_FLAG_USER_FIRST alone; unlike reg_get_current_value it does not add the default
// flags.
int reg_get_value_std(char* buf, const char* installation, const char* key, const char* name,
                      int size) {
    return reg_get_value(buf, installation, key, name, size, REG_FLAG_USER_FIRST);
}

// Copies the stored bytes without looking at the type; only the length counts. A 4-byte value can
// be read into an 8-byte out, but an 8-byte value read with size 4 fails with ERANGE.
int reg_get_number(const char* installation, const char* key, const char* name, void* out,
                   int size, int flags) {
    assert(out);
    if (size < 1 || size > 8) return reg_fail(EINVAL);
    char path[REG_KEY_PATH_SIZE];
    if (!get_value_path(installation, key, path)) return 0;
    return reg_read_roots(path, name, flags, [&](uint32_t, const std::string& data) {
        // Checked before out is cleared, so a value that is too long leaves the caller's number
        // untouched.
        if (data.size() > static_cast<size_t>(size)) return reg_fail(ERANGE);
        // A shorter value fills the low bytes; the rest is cleared.
        memset(out, 0, static_cast<size_t>(size));
        memcpy(out, data.data(), data.size());
        return 1;
    });
}

namespace {
// Without a current installation this returns 0 before out is touched, so a number the caller has
// preset survives.
int get_current_number(const char* key, const char* name, void* out, int size, int flags) {
    const char* inst = reg_current_installation();
    if (!inst) return 0;
    return reg_get_number(inst, key, name, out, size, flags);
}
}  // namespace

int reg_get_dword(const char* key, const char* name, uint32_t* out) {
    return get_current_number(key, name, out, 4, reg_default_flags() | REG_FLAG_USER_FIRST);
}

int reg_get_qword(const char* key, const char* name, uint64_t* out) {
    return get_current_number(key, name, out, 8, reg_default_flags() | REG_FLAG_USER_FIRST);
}

// The installation variants pass only REG_FLAG_USER_FIRST, whereas reg_get_dword combines it with
// the default flags.
int reg_get_inst_dword(const char* installation, const char* key, const char* name, uint32_t* out) {
    return reg_get_number(installation, key, name, out, 4, REG_FLAG_USER_FIRST);
}

int reg_get_inst_qword(const char* installation, const char* key, const char* name, uint64_t* out) {
    return reg_get_number(installation, key, name, out, 8, REG_FLAG_USER_FIRST);
}

int reg_get_dword_flags(const char* installation, const char* key, const char* name, uint32_t* out,
                        int flags) {
    return reg_get_number(installation, key, name, out, 4, flags);
}

// Clears out first, so a caller that ignores the result reads 0 when there is no value. It uses
// the default flags without adding REG_FLAG_USER_FIRST, which reg_get_dword does add.
int reg_get_dword_cleared(const char* key, const char* name, uint32_t* out) {
    assert(out);
    *out = 0;
    return get_current_number(key, name, out, 4, reg_default_flags());
}

// The size alone picks the stored type: 4 gives REG_DWORD, 8 gives REG_QWORD. This is stricter
// than reg_get_number, which takes 1 to 8.
int reg_set_number(const char* installation, const char* key, const char* name, const void* value,
                   int size, int flags) {
    assert(value);
    if (size != 4 && size != 8) return reg_fail(EINVAL);
    return set_value(installation, key, name, size == 4 ? REG_DWORD : REG_QWORD, value, size, flags);
}

namespace {
int set_current_number(const char* key, const char* name, const void* value, int size) {
    const char* inst = reg_current_installation();
    if (!inst) return 0;
    return reg_set_number(inst, key, name, value, size, reg_default_flags());
}
}  // namespace

int reg_set_dword(const char* key, const char* name, uint32_t value) {
    return set_current_number(key, name, &value, 4);
}

int reg_set_qword(const char* key, const char* name, uint64_t value) {
    return set_current_number(key, name, &value, 8);
}

int reg_set_inst_dword(const char* installation, const char* key, const char* name, uint32_t value) {
    return reg_set_number(installation, key, name, &value, 4, reg_default_flags());
}

int reg_set_inst_qword(const char* installation, const char* key, const char* name, uint64_t value) {
    return reg_set_number(installation, key, name, &value, 8, reg_default_flags());
}

// The length includes the terminator, so "abc" is written as 4 bytes. A null text is passed on as
// a null pointer with length 0, which differs from "" with length 1.
int reg_set_string(const char* installation, const char* key, const char* name, const char* text) {
    int length = text ? static_cast<int>(strlen(text)) + 1 : 0;
    return set_value(installation, key, name, REG_SZ, text, length, reg_default_flags());
}

// The caller supplies the root and the complete path, so neither reg_build_path nor reg_write_root
// is involved.
int reg_set_string_at(const reg_key* root, const char* path, const char* name, const char* text) {
    assert(root && path);
    int length = text ? static_cast<int>(strlen(text)) + 1 : 0;
    return reg_write_value(path, name ? name : "", root, reg_default_flags(), text, length, REG_SZ);
}

// Packs the texts one after another, each with its terminator, and closes the list with one more
// zero byte: "a" and "bc" take 2 + 3 + 1 = 6 bytes. An empty text would end the list early for
// reg_get_multi_string.
int reg_set_multi_string(const char* installation, const char* key, const char* name,
                         const char* const* texts, int count) {
    assert(count >= 0 && (texts || count == 0));
    char list[REG_MULTI_MAX];
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        size_t len = strlen(texts[i]) + 1;
        // The extra byte is kept free for the closing zero written after the loop.
        if (used + len + 1 > sizeof list) return reg_fail(E2BIG);
        memcpy(list + used, texts[i], len);
        used += len;
    }
    list[used++] = 0;
    return set_value(installation, key, name, REG_MULTI_SZ, list, static_cast<int>(used),
                     reg_default_flags());
}

// On entry *count is the capacity of array, on return the number of entries filled. The entries
// point into buf, so they are valid only as long as buf is kept unchanged.
int reg_get_multi_string(const char* name, char* buf, int size, int* count, const char** array,
                         const char* installation, const char* key) {
    assert(buf && count && array && *count >= 0);
    if (size < 1) return reg_fail(EINVAL);
    char path[REG_KEY_PATH_SIZE];
    if (!get_value_path(installation, key, path)) return 0;
    size_t length = 0;
    int found = reg_read_roots(path, name, REG_FLAG_USER_FIRST, [&](uint32_t, const std::string& data) {
        bool closed = !data.empty() && data.back() == '\0';
        // Data without a final zero gets one, and that byte counts against size: 5 unterminated
        // bytes need a buffer of 6.
        if (data.size() + (closed ? 0 : 1) > static_cast<size_t>(size)) return reg_fail(ERANGE);
        memcpy(buf, data.data(), data.size());
        if (!closed) buf[data.size()] = 0;
        length = data.size() + (closed ? 0 : 1);
        return 1;
    });
    // The capacity is saved before the count is cleared, so a value that cannot be read leaves a
    // count of 0.
    int room = *count;
    *count = 0;
    if (!found) return 0;
    size_t pos = 0;
    // An empty string ends the list, but data with just one final zero has none; there the length
    // stops the loop before it reads past the data.
    while (pos < length && buf[pos]) {
        // When array is full the entries already stored stay valid and *count equals the capacity.
        if (*count == room) return reg_fail(E2BIG);
        array[(*count)++] = buf + pos;
        pos += strlen(buf + pos) + 1;
    }
    return 1;
}
