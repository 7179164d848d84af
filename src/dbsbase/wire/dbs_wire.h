// The driver protocol's wire codec: big-endian integers, NUL-ended strings
// and raw bytes on a platform stream. Every receive function reads through
// these. A reader always consumes the whole field, also when it refuses it
// (a string longer than its field, a length beyond its ceiling), so the
// stream keeps step; only the end of input leaves a request unread.
#pragma once

#include <cstdint>

struct al_stream;

// The ceiling of every variable length a request carries (SQL packet, key
// row, blob data, alter data); a process setting with the resource
// "dbs_wire_max" behind it. A longer block is read and dropped, so the
// stream keeps step, and the request is refused.
extern int32_t dbs_wire_max;
enum : int32_t { DBS_WIRE_MAX_DEFAULT = 16 * 1024 * 1024 };
// What a refused block keeps of its first bytes.
enum : int32_t { DBS_WIRE_HEAD = 64 };

// Reader state of one request.
struct dbs_wire_in {
    al_stream* s;
    int eof;       // the input ended inside the request
    int refused;   // a field broke its bound (read and dropped)
    int lost;      // the request cannot be read whole: the stream is out of step
    int32_t too_long;  // a block length beyond dbs_wire_max (refused), else 0
};

int32_t dbs_wire_i8(dbs_wire_in* in);    // 0..255
int32_t dbs_wire_i16(dbs_wire_in* in);   // sign-extended
int32_t dbs_wire_u16(dbs_wire_in* in);   // 0..65535
int32_t dbs_wire_i32(dbs_wire_in* in);
// Reads a string to its NUL into buffer (size bytes, NUL included). A longer
// one is read on to its NUL, stored cut and marked refused. The length kept.
int dbs_wire_string(dbs_wire_in* in, char* buffer, int size);
// Reads n bytes, storing the first room of them (the rest is dropped and
// marks the field refused). A negative n is refused and reads nothing.
int dbs_wire_bytes(dbs_wire_in* in, void* buffer, int32_t n, int32_t room);
// Reads a length-n block into a buffer kept by the caller across requests,
// which grows as the bytes arrive, to the largest n seen: a length claimed
// ahead of its bytes commits no memory for them. n above dbs_wire_max is
// refused (too_long): its first DBS_WIRE_HEAD bytes are kept, the rest read
// and dropped. A negative n is refused. 0, or -1.
int dbs_wire_grow(dbs_wire_in* in, char** buffer, int32_t* capacity, int32_t n);
// Drops n bytes.
void dbs_wire_skip(dbs_wire_in* in, int64_t n);

void dbs_wire_put_i8(al_stream* s, int32_t v);
void dbs_wire_put_i16(al_stream* s, int32_t v);
void dbs_wire_put_i32(al_stream* s, int32_t v);
void dbs_wire_put_string(al_stream* s, const char* text);
void dbs_wire_put_bytes(al_stream* s, const void* data, int32_t n);
// A missing-dictionary entry: 8 bytes of name (NUL-padded) and an int16.
void dbs_wire_put_missing(al_stream* s, const char* name, int32_t compnr);
