// A file in memory behind stream callbacks, with writers that behave badly
// on request and counters of the callback calls.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/stream/stream.h"

namespace st {

// fail makes a write return -1 and no_progress makes it return 0. The pair writer heeds only fail,
// and reads ignore the setting.
enum class Writer { normal, one_byte, fail, no_progress };

// Reads, writes and seeks share the one position, and neither opening nor closing a stream rewinds
// it. The streams hold this object's address as their cookie, so it must outlive them. The
// counters include failed calls.
struct FakeFile {
    std::string data;
    int64_t pos = 0;
    Writer writer = Writer::normal;
    int32_t read_limit = 0;  // most bytes per read call; 0 = no limit
    int close_result = 0;
    int reads = 0, writes = 0, seeks = 0, closes = 0, pairs = 0;
    std::vector<int32_t> pair_lengths;  // of each pair write: the first block's, the second's
};

inline FakeFile& fake(intptr_t cookie) { return *reinterpret_cast<FakeFile*>(cookie); }

inline int32_t fake_read(intptr_t cookie, void* buffer, int32_t length) {
    FakeFile& f = fake(cookie);
    ++f.reads;
    int64_t k = static_cast<int64_t>(f.data.size()) - f.pos;
    // Also covers a position beyond the end, where k is negative. With 100 bytes, position 98 and
    // length 16, k is 2 and the read comes back short.
    if (k <= 0) return 0;
    if (k > length) k = length;
    if (f.read_limit && k > f.read_limit) k = f.read_limit;
    memcpy(buffer, f.data.data() + f.pos, static_cast<size_t>(k));
    f.pos += k;
    return static_cast<int32_t>(k);
}

inline int32_t fake_write(intptr_t cookie, const void* buffer, int32_t length) {
    FakeFile& f = fake(cookie);
    ++f.writes;
    if (f.writer == Writer::fail) return -1;
    if (f.writer == Writer::no_progress) return 0;
    int32_t k = f.writer == Writer::one_byte && length > 1 ? 1 : length;
    // Grows the file only as far as needed, filling a gap left by a seek with null bytes. Bytes
    // behind the written block stay.
    if (static_cast<int64_t>(f.data.size()) < f.pos + k) f.data.resize(static_cast<size_t>(f.pos + k));
    memcpy(f.data.data() + f.pos, buffer, static_cast<size_t>(k));
    f.pos += k;
    return k;
}

// Both blocks as one call, whole or failed (-1).
inline int32_t fake_write_pair(intptr_t cookie, const void* first, int32_t first_length, const void* second,
                               int32_t second_length) {
    FakeFile& f = fake(cookie);
    ++f.pairs;
    f.pair_lengths.push_back(first_length);
    f.pair_lengths.push_back(second_length);
    if (f.writer == Writer::fail) return -1;
    // Unlike fake_write this cuts off whatever follows the position, so it suits writing at the
    // end. A position beyond the end would make replace throw.
    f.data.replace(static_cast<size_t>(f.pos), std::string::npos, static_cast<const char*>(first),
                   static_cast<size_t>(first_length));
    f.data.append(static_cast<const char*>(second), static_cast<size_t>(second_length));
    f.pos += first_length + second_length;
    return first_length + second_length;
}

inline int64_t fake_seek(intptr_t cookie, int64_t offset, int whence) {
    FakeFile& f = fake(cookie);
    ++f.seeks;
    int64_t base = whence == 0 ? 0 : whence == 1 ? f.pos : static_cast<int64_t>(f.data.size());
    // A bad whence has taken the end as its base above and is refused here. A failed seek leaves
    // the position alone; one past the end is allowed.
    if (whence < 0 || whence > 2 || base + offset < 0) return -1;
    return f.pos = base + offset;
}

inline int fake_close(intptr_t cookie) {
    ++fake(cookie).closes;
    return fake(cookie).close_result;
}

inline al_stream* open_fake(FakeFile& f, int32_t buffer_size, const char* mode) {
    return stream_create(buffer_size, reinterpret_cast<intptr_t>(&f), mode, 0, fake_read, fake_write, fake_seek,
                         fake_close, nullptr);
}

// Bytes 0, 1, 2 ... as text of length n.
inline std::string pattern(size_t n) {
    std::string s(n, '\0');
    // Gives a, h, o and so on. The i / 251 term shifts the letters by one more every 251 bytes, so
    // the text does not simply repeat every 26 and a misplaced block is likelier to show.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

}  // namespace st
