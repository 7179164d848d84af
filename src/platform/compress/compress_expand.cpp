// Expanding the .Z format (decompress_stream) and the code reader it shares
// with the debug code printer. Each code's string is written backwards
// straight into the output by following its prefixes; its length is kept
// with the code.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/compress/compress_internal.h"
#include "platform/log/log.h"

// Turns packed codes back into bytes. compress_reader_bytes gathers bytes across input chunks,
// compress_reader_refill takes one group of codes and settles its width, and decompress_stream
// unpacks the codes, defines their strings and fills an output buffer that is flushed when the
// next string does not fit. The reader cannot see the table, so its callers pass the count of
// entries with each read and set clear after a clear code. The chunk buffer belongs to the caller
// and must outlive the reader.
void compress_reader_init(compress_code_reader* r, al_stream* in, unsigned char* chunk, int32_t max_bits,
                          bool debug) {
    *r = compress_code_reader{};
    r->in = in;
    r->chunk = chunk;
    r->n_bits = COMPRESS_MIN_BITS;
    r->max_bits = max_bits;
    r->max_code = COMPRESS_INIT_MAX_CODE;
    r->debug = debug;
}

int32_t compress_reader_bytes(compress_code_reader* r, unsigned char* dst, int32_t n) {
    int32_t got = 0;
    while (got < n) {
        if (r->chunk_pos == r->chunk_len) {
            r->chunk_pos = 0;
            r->chunk_len = sread(r->in, r->chunk, COMPRESS_IO_CHUNK);
            if (r->chunk_len <= 0) {
                // The caller sees only a short count, so failed is what tells a read error from
                // the end of the input.
                if (r->in->flags & AL_S_ERR) r->failed = true;
                r->chunk_len = 0;
                break;
            }
        }
        int32_t k = r->chunk_len - r->chunk_pos;
        if (k > n - got) k = n - got;
        memcpy(dst + got, r->chunk + r->chunk_pos, (size_t)k);
        r->chunk_pos += k;
        got += k;
    }
    return got;
}

// A new group: the width change or clear first, then up to n_bits bytes.
int32_t compress_reader_refill(compress_code_reader* r, int32_t free_ent) {
    // A pending clear goes before growth: the width falls back to 9 bits whatever free_ent says.
    if (free_ent > r->max_code && !r->clear) {
        ++r->n_bits;
        r->max_code = compress_max_code(r->n_bits, r->max_bits);
        if (r->debug) fprintf(stderr, "\nChange to %d bits\n", r->n_bits);
    }
    if (r->clear) {
        r->n_bits = COMPRESS_MIN_BITS;
        r->max_code = COMPRESS_INIT_MAX_CODE;
        r->clear = false;
        if (r->debug) fprintf(stderr, "\nChange to %d bits\n", r->n_bits);
    }
    assert(r->n_bits <= COMPRESS_MAX_BITS);
    int32_t size = compress_reader_bytes(r, r->group, r->n_bits);
    // Keeps bytes of an earlier group out of a short one. Unpacking reads three bytes at a time,
    // and at 16 bits the eighth code starts at byte 14 and touches byte 16, so the array must be
    // longer than 16 bytes.
    memset(r->group + size, 0, sizeof r->group - (size_t)size);
    r->offset = 0;
    // The limit below which a code lies whole in the group: 9 bytes of 9-bit codes give 72 - 8 =
    // 64, so offsets 0 to 63 yield 8 codes; 3 bytes give 16, so only offsets 0 and 9 count.
    r->size_bits = size * 8 - (r->n_bits - 1);
    return size <= 0 ? -1 : size;
}

int decompress_stream(int32_t flags, al_stream* output, al_stream* input) {
    bool owned = false;
    compress_work* work = compress_work_begin(flags, &owned);
    if (!work) {
        log_mesg(__FILE__, __LINE__, "decompress_stream", 0, "Not enough memory to decompress\n");
        return COMPRESS_E_OUTPUT;
    }
    const int32_t max_bits = compress_flag_bits(flags);
    const int32_t max_max_code = 1 << max_bits;
    const bool block = flags & COMPRESS_BLOCK;
    // Each code's last byte, prefix code and string length; a string is
    // written straight into the output, from its end back to its start.
    unsigned char* suffix = reinterpret_cast<unsigned char*>(work->htab);
    uint16_t* length = reinterpret_cast<uint16_t*>(suffix + COMPRESS_STACK_START);
    static_assert(COMPRESS_STACK_START + 65536 * 2 <= COMPRESS_HTAB_BYTES, "the lengths fit behind the suffixes");
    uint16_t* prefix = work->codetab;
    for (int32_t c = 0; c < 256; ++c) {
        suffix[c] = (unsigned char)c;
        prefix[c] = 0;
        length[c] = 1;
    }

    compress_code_reader r;
    compress_reader_init(&r, input, work->in_buf, max_bits, false);
    unsigned char* out = work->out_buf;
    int32_t pos = 0;
    bool write_failed = false;
    auto flush = [&] {
        if (pos > 0 && !write_failed && swrite(output, out, pos) != pos) write_failed = true;
        pos = 0;
    };
    // The reader's position in locals, so that the stores into the output
    // need not reload it.
    int32_t offset = r.offset, size_bits = r.size_bits, n_bits = r.n_bits, max_code = r.max_code;
    auto next_code = [&](int32_t free_ent) -> int32_t {
        if (__builtin_expect(r.clear || offset >= size_bits || free_ent > max_code, 0)) {
            r.offset = offset;
            int32_t got = compress_reader_refill(&r, free_ent);
            offset = r.offset;
            size_bits = r.size_bits;
            n_bits = r.n_bits;
            max_code = r.max_code;
            if (got <= 0) return -1;
        }
        const unsigned char* g = r.group + (offset >> 3);
        uint32_t word = (uint32_t)g[0] | (uint32_t)g[1] << 8 | (uint32_t)g[2] << 16;
        // At most 7 bits of shift and 16 of code make 23, so three bytes are enough.
        int32_t code = (int32_t)((word >> (offset & 7)) & ((1u << n_bits) - 1));
        offset += n_bits;
        return code;
    };

    int result = COMPRESS_OK;
    int32_t free_ent = block ? COMPRESS_FIRST : 256;
    int32_t old_code = next_code(free_ent);
    // A clear code is refused here too; -1 from an empty input passes and gives an empty output.
    if (old_code >= 256) result = COMPRESS_E_CODE;  // the first code must be a byte
    if (old_code >= 0 && result == COMPRESS_OK) {
        int32_t fin_char = old_code;
        out[pos++] = (unsigned char)fin_char;
        for (;;) {
            int32_t code = next_code(free_ent);
            if (code < 0) break;
            if (code == COMPRESS_CLEAR && block) {
                r.clear = true;
                // The next code still makes an entry from the string before the clear; starting
                // one lower puts it below COMPRESS_FIRST and brings free_ent back to that value.
                free_ent = COMPRESS_FIRST - 1;
                code = next_code(free_ent);
                if (code < 0) break;
            }
            const int32_t in_code = code;
            int32_t n;
            bool repeat = code >= free_ent;  // the string being defined: the previous one and its first byte
            if (repeat) {
                if (code > free_ent) {
                    result = COMPRESS_E_CODE;
                    break;
                }
                // Example: code 97 followed by free_ent itself gives "a" and then "aa": the last
                // byte is fin_char, the rest is the chain of old_code.
                code = old_code;
                n = length[code] + 1;
            } else {
                n = length[code];
            }
            // A string is written in one piece from its end, so it cannot be split over two
            // flushes.
            if (pos + n > COMPRESS_IO_CHUNK) {
                flush();
                if (write_failed) break;
            }
            assert(n <= COMPRESS_IO_CHUNK);
            unsigned char* p = out + pos + n - 1;
            if (repeat) *p-- = (unsigned char)fin_char;
            // A chain that ends early or late is corrupt input.
            for (int32_t i = length[code]; i > 1 && code >= 256; --i) {
                *p-- = suffix[code];
                code = prefix[code];
            }
            // The walk must end on a byte exactly at the string's start: a three-byte string takes
            // two suffixes in the loop and its first byte after it.
            if (code >= 256 || p != out + pos) {
                result = COMPRESS_E_CODE;
                break;
            }
            *p = (unsigned char)(fin_char = code);
            pos += n;
            if (free_ent < max_max_code) {
                int32_t len = length[old_code] + 1;
                if (len > 0xffff) {
                    result = COMPRESS_E_CODE;
                    break;
                }
                prefix[free_ent] = (uint16_t)old_code;
                suffix[free_ent] = (unsigned char)fin_char;
                length[free_ent] = (uint16_t)len;
                ++free_ent;
            }
            // code has been walked down to a byte by now, so the code as read is kept for the next
            // entry.
            old_code = in_code;
        }
    }
    // Reached after a corrupt code too, so the strings before it are still written out.
    flush();
    if (!write_failed && sflush(output) != 0) write_failed = true;
    compress_work_end(work, owned);
    if (result == COMPRESS_E_CODE) {
        log_mesg(__FILE__, __LINE__, "decompress_stream", 0, "Corrupt input: a code beyond the string table\n");
        return result;
    }
    if (r.failed) {
        log_mesg(__FILE__, __LINE__, "decompress_stream", 0, "Error in reading the compressed input\n");
        return COMPRESS_E_FORMAT;
    }
    if (write_failed) {
        logerr();
        return COMPRESS_E_OUTPUT;
    }
    return COMPRESS_OK;
}
