// The wire codec of the driver protocol.
#include "dbsbase/wire/dbs_wire.h"

#include <cstdlib>
#include <cstring>

#include "platform/mem/mem.h"
#include "platform/stream/stream.h"

// Reads and writes protocol fields on a platform stream, integers with the most significant byte
// first. The readers share a dbs_wire_in whose eof, refused and lost marks are set here but never
// cleared, so a caller can read a run of fields and check the marks once afterwards. Integers and
// strings come byte by byte through get, blocks through sread, and after eof neither touches the
// stream again. dbs_wire_grow handles blocks of variable length on top of dbs_wire_bytes and
// dbs_wire_skip. The writers keep no state and report no result.
int32_t dbs_wire_max = DBS_WIRE_MAX_DEFAULT;

namespace {

// The end of input yields 0, the same as a real zero byte; only in->eof tells them apart.
int get(dbs_wire_in* in) {
    if (in->eof) return 0;
    int c = sgetc(in->s);
    if (c < 0) {
        in->eof = 1;
        in->lost = 1;
        return 0;
    }
    return c;
}

}  // namespace

int32_t dbs_wire_i8(dbs_wire_in* in) { return get(in); }

int32_t dbs_wire_u16(dbs_wire_in* in) {
    // The high byte is read in a statement of its own because the language does not fix which
    // operand of | is evaluated first.
    int32_t hi = get(in);
    return (hi << 8) | get(in);
}

// The bytes FF FE give 65534, which the cast turns into -2.
int32_t dbs_wire_i16(dbs_wire_in* in) { return static_cast<int16_t>(dbs_wire_u16(in)); }

int32_t dbs_wire_i32(dbs_wire_in* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(get(in));
    return static_cast<int32_t>(v);
}

int dbs_wire_string(dbs_wire_in* in, char* buffer, int size) {
    int n = 0;
    for (;;) {
        int c = get(in);
        if (in->eof || c == 0) break;
        // One byte is kept back for the NUL: with size 4, "abcdef" is stored as "abc", 3 is
        // returned and the field is refused.
        if (n < size - 1) buffer[n++] = static_cast<char>(c);
        else in->refused = 1;
    }
    if (size > 0) buffer[n] = 0;
    return n;
}

void dbs_wire_skip(dbs_wire_in* in, int64_t n) {
    char scratch[512];
    while (n > 0 && !in->eof) {
        int32_t k = n > static_cast<int64_t>(sizeof scratch) ? static_cast<int32_t>(sizeof scratch) : static_cast<int32_t>(n);
        // A short read is taken as the end of input; it is not retried.
        int32_t got = sread(in->s, scratch, k);
        if (got != k) {
            in->eof = 1;
            in->lost = 1;
            return;
        }
        n -= k;
    }
}

int dbs_wire_bytes(dbs_wire_in* in, void* buffer, int32_t n, int32_t room) {
    if (n < 0) {
        in->refused = 1;
        return -1;
    }
    int32_t keep = n < room ? n : room;
    if (keep > 0 && !in->eof) {
        if (sread(in->s, buffer, keep) != keep) {
            in->eof = 1;
            in->lost = 1;
            return -1;
        }
    }
    // With n 100 and room 64, 64 bytes are stored and 36 dropped. The return is still 0, so a
    // caller that cares about the cut must look at refused.
    if (n > keep) {
        in->refused = 1;
        dbs_wire_skip(in, n - keep);
    }
    return in->eof ? -1 : 0;
}

namespace {

// Room for size bytes, the first keep of the old buffer kept. 0, or -1.
int grow_to(char** buffer, int32_t* capacity, int32_t size, int32_t keep) {
    // A larger buffer from an earlier request is reused as it is. Otherwise the new one is
    // allocated before the old is freed, so a failure leaves buffer and capacity valid.
    if (*buffer && size <= *capacity) return 0;
    // An empty block still gets one byte, so the buffer is not null after success.
    if (size < 1) size = 1;
    char* grown = static_cast<char*>(mal_alloc(size, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!grown) return -1;
    if (*buffer) {
        if (keep > 0) memcpy(grown, *buffer, static_cast<size_t>(keep));
        mal_free(*buffer);
    }
    *buffer = grown;
    *capacity = size;
    return 0;
}

// The first step of a buffer that grows as its bytes arrive.
constexpr int32_t GROW_STEP = 64 * 1024;

}  // namespace

int dbs_wire_grow(dbs_wire_in* in, char** buffer, int32_t* capacity, int32_t n) {
    if (n < 0) {
        in->refused = 1;
        return -1;
    }
    if (n > dbs_wire_max) {
        in->refused = 1;
        in->too_long = n;
        // Both branches consume all n bytes, so the stream stays in step even when no memory is
        // left for the head.
        if (grow_to(buffer, capacity, DBS_WIRE_HEAD, 0) != 0) dbs_wire_skip(in, n);
        else dbs_wire_bytes(in, *buffer, n, DBS_WIRE_HEAD);
        return -1;
    }
    if (grow_to(buffer, capacity, n < GROW_STEP ? n : GROW_STEP, 0) != 0) {
        in->refused = 1;
        dbs_wire_skip(in, n);
        return -1;
    }
    int32_t at = 0;
    while (at < n) {
        // For n = 200000 a fresh buffer goes 65536, 131072, 200000. Comparing with n / 2 means the
        // doubling cannot overflow.
        if (at == *capacity) {
            // doubled, up to n
            const int32_t size = *capacity > n / 2 ? n : *capacity * 2;
            if (grow_to(buffer, capacity, size, at) != 0) {
                in->refused = 1;
                dbs_wire_skip(in, n - at);
                return -1;
            }
        }
        // Limited by n as well, since a reused buffer may be larger than this block; it is then
        // filled in one read.
        const int32_t k = (n < *capacity ? n : *capacity) - at;
        if (dbs_wire_bytes(in, *buffer + at, k, k) != 0) return -1;
        at += k;
    }
    return 0;
}

void dbs_wire_put_i8(al_stream* s, int32_t v) { sputc(s, v & 0xff); }

void dbs_wire_put_i16(al_stream* s, int32_t v) {
    sputc(s, (v >> 8) & 0xff);
    sputc(s, v & 0xff);
}

void dbs_wire_put_i32(al_stream* s, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    unsigned char b[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                          static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    swrite(s, b, 4);
}

// The + 1 sends the NUL that the reader stops at; a null text goes out as that single byte.
void dbs_wire_put_string(al_stream* s, const char* text) {
    if (!text) text = "";
    swrite(s, text, static_cast<int32_t>(strlen(text)) + 1);
}

void dbs_wire_put_bytes(al_stream* s, const void* data, int32_t n) {
    if (n > 0) swrite(s, data, n);
}

void dbs_wire_put_missing(al_stream* s, const char* name, int32_t compnr) {
    char padded[8] = {};
    // strncpy fills short names with NULs and adds none to a name of 8 or more, which suits a
    // field of fixed width.
    strncpy(padded, name ? name : "", sizeof padded);
    swrite(s, padded, 8);
    dbs_wire_put_i16(s, compnr);
}
