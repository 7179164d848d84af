// The work memory of one compress run and the code reader that expanding
// and the debug code printer share.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/compress/compress.h"
#include "platform/stream/stream.h"

enum {
    COMPRESS_CLEAR = 256,        // the clear code of block mode
    COMPRESS_FIRST = 257,        // first free code in block mode
    COMPRESS_CHECK_GAP = 10000,  // input bytes between two ratio checks
    COMPRESS_HTAB_BYTES = COMPRESS_HSIZE * 4,
    COMPRESS_STACK_START = 65536,  // expanding: where the string lengths lie in the hash table's bytes
    COMPRESS_DEBUG_BYTES = 262144,
    COMPRESS_IO_CHUNK = 65536,   // bytes moved between a stream and the codec at a time
    COMPRESS_IO_BUF = COMPRESS_IO_CHUNK + 2 * COMPRESS_MAX_BITS,  // a chunk and the codes that pass it
};

// Work memory, from the allocator. Compressing: the hash table (keys, -1
// empty) and the code of each slot. Expanding: the hash table's bytes are
// the suffix of each code (0..65535) and, from COMPRESS_STACK_START, the
// 16-bit length of each code's string; the code table holds each code's prefix.
struct compress_work {
    int32_t* htab;         // COMPRESS_HSIZE entries
    uint16_t* codetab;     // COMPRESS_HSIZE entries
    int32_t* debug_tab;    // COMPRESS_DEBUG_BYTES, only with debug output
    unsigned char* in_buf;   // COMPRESS_IO_BUF bytes read from the input
    unsigned char* out_buf;  // COMPRESS_IO_BUF bytes for the output
    // What the last compression left, for the debug dump.
    int32_t hash_size;
    int32_t free_ent;
    int32_t max_bits;
    int32_t block;
};

// The run's work memory: the one process_compress_filelist allocated, else
// a new one that compress_work_end frees again. null when out of memory.
compress_work* compress_work_begin(int32_t flags, bool* owned);
void compress_work_end(compress_work* w, bool owned);
// The work memory of the run in progress, or null.
compress_work* compress_work_current(void);
// Allocates the work memory of a file-list run (null when out of memory);
// compress_work_end with owned true frees it.
compress_work* compress_work_start_run(int32_t flags);

// The largest code width of flags, limited to 9..16.
inline int32_t compress_flag_bits(int32_t flags) {
    int32_t b = flags & COMPRESS_BITS_MASK;
    return b < COMPRESS_MIN_BITS ? COMPRESS_MIN_BITS : b > COMPRESS_MAX_BITS ? COMPRESS_MAX_BITS : b;
}
// The largest code of a width that the width grew to: at the largest width
// the code limit itself, so that it grows no further. The 9-bit width at the
// start and after a clear always has 511, so that a 9-bit table still grows
// to 10-bit codes as the classic format does.
inline int32_t compress_max_code(int32_t n_bits, int32_t max_bits) {
    return n_bits == max_bits ? (1 << max_bits) : (1 << n_bits) - 1;
}
enum { COMPRESS_INIT_MAX_CODE = (1 << COMPRESS_MIN_BITS) - 1 };

// Reads codes as the format groups them: n_bits bytes (8 codes) at a time,
// a new group at each width change or clear.
struct compress_code_reader {
    al_stream* in;
    unsigned char* chunk;  // COMPRESS_IO_CHUNK bytes of the input
    int32_t chunk_pos, chunk_len;
    unsigned char group[COMPRESS_MAX_BITS + 4];  // one group and zero padding for 3-byte loads
    int32_t offset, size_bits;  // bit position in the group, bits that can start a code
    int32_t n_bits, max_code, max_bits;
    bool clear;     // the next code starts a group of 9 bits
    bool failed;    // reading failed
    bool debug;     // print every width change
};

void compress_reader_init(compress_code_reader* r, al_stream* in, unsigned char* chunk, int32_t max_bits, bool debug);
// Bytes of the input read into dst (at most n): what is left in the chunk first.
int32_t compress_reader_bytes(compress_code_reader* r, unsigned char* dst, int32_t n);

// The next code given the decoder's next free code, or -1 at the end.
inline int32_t compress_read_code(compress_code_reader* r, int32_t free_ent);
int32_t compress_reader_refill(compress_code_reader* r, int32_t free_ent);

inline int32_t compress_read_code(compress_code_reader* r, int32_t free_ent) {
    if (__builtin_expect(r->clear || r->offset >= r->size_bits || free_ent > r->max_code, 0)) {
        if (compress_reader_refill(r, free_ent) <= 0) return -1;
    }
    const unsigned char* g = r->group + (r->offset >> 3);
    uint32_t word = (uint32_t)g[0] | (uint32_t)g[1] << 8 | (uint32_t)g[2] << 16;
    int32_t code = (int32_t)((word >> (r->offset & 7)) & ((1u << r->n_bits) - 1));
    r->offset += r->n_bits;
    return code;
}
